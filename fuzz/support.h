#pragma once
// What every fuzz target shares: the engine as start-up leaves it, without an
// error window and with a quiet log, in a game folder of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Every target's LLVMFuzzerInitialize (support.cpp): error windows off, the
// log's standard output gone, a temporary game folder made, then
// fuzz_start_engine(). The log stays quiet unless TALVO_FUZZ_LOG=1. Each
// target defines LLVMFuzzerTestOneInput.

// Unless a target defines its own (support.cpp's is weak): the game folder
// as the working folder, an empty packed project loaded, a State, the engine
// chunk and graphics started, a small surface targeted for drawing, SDL's
// video on the dummy driver and input started.
void fuzz_start_engine();

// The temporary game folder, ending with '/'; removed at exit.
const std::string& fuzz_game_folder();

// Writes the bytes to a file of the game folder; returns its name.
const std::string& fuzz_put_file(const std::string& name, std::string_view bytes);

// The input as a text.
inline std::string_view fuzz_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A chunk "fuzz", current for the scope's life: whatever an input makes lives
// in it and goes with it (its owners delete every resource), so no run sees
// another's leftovers and memory stays bounded.
class FuzzChunk {
public:
    FuzzChunk();
    ~FuzzChunk();
    FuzzChunk(const FuzzChunk&) = delete;
    FuzzChunk& operator=(const FuzzChunk&) = delete;
};

// Draws the text with the current font into the target, in both text families
// and in a box, and measures it.
void fuzz_print(std::string_view text);

struct Sound;
// Plays the decoded sound on a channel for a few thousand frames at two
// speeds, as an effect and as looping music, then frees it.
void fuzz_play_and_free(Sound& sound);
