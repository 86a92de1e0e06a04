// Steam and Discord are started only by a script; until then every frame and
// shut-down call has nothing to do.
#include "talvo/online/online.h"

void stm_dispatch() {}
void dsc_run_callbacks() {}
void stm_shutdown() {}
void dsc_shutdown() {}
