#pragma once
// Steam and Discord stay off until a script starts them.

void stm_dispatch();
void dsc_run_callbacks();
void stm_shutdown();
void dsc_shutdown();
