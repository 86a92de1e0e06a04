// This runtime never starts the developer console.
#include "talvo/tools/console.h"

void con_print(std::string_view, const char*) {}
void con_update() {}
void con_focus() {}
void con_shutdown() {}
bool con_store_size(const Window*, int32_t, int32_t) { return false; }
void con_store_position(const Window*, int32_t, int32_t) {}
void con_text_input(std::string_view) {}
