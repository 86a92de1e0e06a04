#pragma once
// Graphics start-up, the reset before every script run, and shut-down.

void gfx_init();
void gfx_reset();
void gfx_shutdown();
