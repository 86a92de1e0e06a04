/*
 * Prepares one process for fuzzing and gives the targets helpers for files, chunks, text and
 * sound. LLVMFuzzerInitialize makes a temporary folder, stores its name in game_folder and only
 * then calls fuzz_start_engine, which builds its paths from that name. The folder and the engine
 * outlive a single input, so a target wraps its work in a FuzzChunk or frees what it made. A
 * failed set-up step aborts the process instead of letting inputs run on a half-started engine.
 */
#include "support.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "talvo/audio/mixer.h"
#include "talvo/audio/sound.h"
#include "talvo/core/chunk.h"
#include "talvo/core/state.h"
#include "talvo/core/utf.h"
#include "talvo/files/file_io.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"
#include "talvo/gfx/gfx.h"
#include "talvo/gfx/surface.h"
#include "talvo/gfx/text.h"
#include "talvo/input/input.h"
#include "talvo/platform/seams.h"

namespace {

std::string game_folder;  // ends with '/'

void remove_game_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(game_folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    seam_disable_error_box();
    // Every log line also goes to standard output; libFuzzer reports on standard
    // error. TALVO_FUZZ_LOG=1 keeps the lines, to follow one input.
    const char* keep_log = std::getenv("TALVO_FUZZ_LOG");
    if (!(keep_log && *keep_log == '1') && !std::freopen("/dev/null", "w", stdout)) std::abort();

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/talvo-fuzz-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name from
    // here on.
    if (!::mkdtemp(pattern.data())) std::abort();
    game_folder = pattern + "/";
    std::atexit(remove_game_folder);
    // Input names keys through SDL's keyboard layout: video on the dummy driver.
    unsetenv("DISPLAY");
    // Set before fuzz_start_engine because SDL reads the hint when video starts; it thus holds for
    // a target's own start as well.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    fuzz_start_engine();
    return 0;
}

// A target with an engine start of its own defines this function again.
__attribute__((weak)) void fuzz_start_engine() {
    path_init(game_folder + "talvo");
    std::string packed, error;
    // The project is packed and loaded from memory; the load is tried only if packing succeeded.
    if (!prj_write({"Fuzz", "Fuzz", "main.lua"}, {{"main.lua", ""}}, "fuzz", &packed, &error) ||
        !prj_load_bytes(packed, "data.tvo", &error))
        std::abort();

    state_create();
    chk_create(1, "_talvo_");
    gfx_init();
    int32_t address = -1;
    if (!srf_create(96, 48, "canvas", address)) std::abort();
    srf_set_target("canvas");

    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) std::abort();
    inp_init();
}

const std::string& fuzz_game_folder() { return game_folder; }

// Returns the argument itself, so a result from a temporary name must not be kept past the full
// expression.
const std::string& fuzz_put_file(const std::string& name, std::string_view bytes) {
    if (file_write_atomic(game_folder + name, bytes) != 0) std::abort();
    return name;
}

FuzzChunk::FuzzChunk() { chk_create(0, "fuzz"); }

FuzzChunk::~FuzzChunk() {
    chk_delete("fuzz");
    // Makes the engine's chunk current again, so a target's own fuzz_start_engine has to create
    // "_talvo_" too.
    chk_select("_talvo_");
}

void fuzz_print(std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    fnt_measure8(text);
    fnt_measure16(wide);
    // The negative coordinates start the text beyond the left edge here and beyond the top edge in
    // the next call.
    fnt_print8(text, -3, 2);
    fnt_print16(wide, 5, -4);
    fnt_print_box16(wide, 1, 1, 40);
}

// Mixes 4 blocks of 1024 frames, 4096 in all, with two int16_t per frame. The second channel runs
// 2.5 times as fast as the first (0x28000 / 0x10000). Both channels point at the sound, so it is
// freed only after the last block.
void fuzz_play_and_free(Sound& sound) {
    Channel channels[kChannelCount] = {};
    channels[0].sound = &sound;
    channels[0].speed = 0x10000;
    channels[0].volume = 128;
    channels[1].sound = &sound;
    channels[1].is_music = 1;
    channels[1].loop = 1;
    channels[1].speed = 0x28000;
    channels[1].volume = 100;
    channels[1].pan = -60;
    int16_t out[2 * 1024];
    for (int i = 0; i < 4; ++i) aud_mix_frames(channels, MixLevels{}, out, 1024, [] { return uint32_t{0}; });
    aud_free_sound(sound);
}
