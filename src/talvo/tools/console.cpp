// This runtime never starts the developer console.
#include "talvo/tools/console.h"

void con_print(std::string_view, const char*) {}
void con_update() {}
void con_focus() {}
void con_shutdown() {}
