#pragma once
// The per-window OpenGL shader stage, as far as the window code needs it.
#include <cstdint>
#include <string>

struct Window;

// newwin with a fragment shader: true when a window of that name exists and
// is registered afterwards, on either path.
bool win_create_shader(const std::string& name, int64_t w, int64_t h, double scale, const std::string& window_mode,
                       const std::string& screen_mode, const std::string& shader, int32_t address, bool system);
// Deletes the window's stage; nothing when it has none.
void shd_destroy(Window* window);
