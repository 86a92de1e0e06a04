// Least form of the banks until they are built: no bank exists to delete.
#include "talvo/gfx/bank.h"

void bnk_delete_all() {}
