#pragma once
// Shared by the console's two halves: the record, and the console screen as
// the console's own State sees it.
#include <cstdint>
#include <string>

#include "talvo/tools/console.h"

Console& con_data();

// True while the console runs and still has its window to draw on.
bool con_can_draw();

// The current target's bytes (the console screen while the console's State is
// current) as a range of its chunk, and the current window's screen size.
struct ConsoleScreen {
    int32_t address = 0;
    uint32_t size = 0;
    std::string chunk;
    int32_t w = 0, h = 0;
};
ConsoleScreen con_screen();
