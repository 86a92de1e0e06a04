#include "talvo/core/app.h"

#include <SDL.h>
#include <luajit.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "talvo/audio/audio.h"
#include "talvo/core/chunk.h"
#include "talvo/core/clock.h"
#include "talvo/core/log.h"
#include "talvo/core/rng.h"
#include "talvo/core/script.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/files/async_write.h"
#include "talvo/files/folders.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"
#include "talvo/gfx/bank.h"
#include "talvo/gfx/gfx.h"
#include "talvo/input/input.h"
#include "talvo/online/discord.h"
#include "talvo/online/steam.h"
#include "talvo/platform/process.h"
#include "talvo/tools/console.h"
#include "talvo/tools/manual.h"

namespace {

bool input_devices_started = false;

void start_sdl_part(Uint32 flag) { SDL_InitSubSystem(flag); }

void log_ran_for() {
    char text[64];
    std::snprintf(text, sizeof text, "%f", time_now());
    log_info(std::string("Application ran for ") + text + " seconds.");
}

// Shut-down runs each step once: a re-entry (an abort inside "_shutdown", a
// failure exit during start-up) carries on from the step after the one in
// progress. Every subsystem's own shut-down does nothing when it never started.
using Step = void (*)();
constexpr Step kShutdownSteps[] = {
    [] {
        log_info("");
        log_info("Initiating shutdown.");
    },
    scr_close,
    stm_shutdown,
    dsc_shutdown,
    con_shutdown,
    man_clear,
    gfx_shutdown,
    inp_shutdown,
    aud_shutdown,
    chk_delete_all,
    prj_unload,
    file_flush_writes,
    log_ran_for,
    SDL_Quit,
    [] { log_info("All systems shut down."); },
    log_close,
};
size_t next_shutdown_step = 0;

}  // namespace

int app_main(int argc, char** argv) {
    app_init(argc, argv);
    do {
        app_frame();
    } while (!inp_is_quitting());
    log_info("main loop exit");
    app_shutdown();
    return 0;
}

void app_init(int argc, char** argv) {
    // A closed standard output, or a write past the file-size limit, must
    // never end the game: the write fails and is reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    const std::string folder = path_init(plat_executable_path());
    const std::string main_path = prj_load("data.tvo");
    log_open("log.txt");
    prj_report();
    path_get_pref();

    SDL_version sdl;
    SDL_GetVersion(&sdl);
    log_info(std::string("Initializing TALVO ") + kTalvoVersion + ".");
    log_info(argc > 0 && argv[0] ? argv[0] : "");
    log_info("Running from: " + folder);
    log_info(std::string("Running on ") + SDL_GetPlatform() + ".");
    log_info("Using SDL " + std::to_string(sdl.major) + "." + std::to_string(sdl.minor) + "." +
             std::to_string(sdl.patch));
    log_info("Using " LUAJIT_VERSION);
    log_info("Using Lua 5.1.4");

    // One part at a time: a machine without a display keeps timer, audio and events.
    start_sdl_part(SDL_INIT_TIMER);
    start_sdl_part(SDL_INIT_AUDIO);
    start_sdl_part(SDL_INIT_VIDEO);
    start_sdl_part(SDL_INIT_EVENTS);
    input_devices_started = false;
    shd_init();
    SDL_SetHint("SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS", "0");
    state_create();
    chk_create(1, "_talvo_");
    gfx_init();
    SDL_CaptureMouse(SDL_TRUE);
    time_init();
    inp_init();
    aud_init(1.0, 1.0);
    rng_seed_from_clock();
    scr_set_args(argc, argv);
    scr_open();
    log_info("All systems initialized.");
    log_info("");
    scr_set_main(main_path);
    scr_run();
}

void app_frame() {
    scr_frame();
    win_present_all();
    file_poll_writes(time_frame_left());
    time_limit_frame();
    stm_dispatch();
    dsc_run_callbacks();
    inp_pump();
    con_update();
    if (!input_devices_started) {
        start_sdl_part(SDL_INIT_JOYSTICK);
        start_sdl_part(SDL_INIT_GAMECONTROLLER);
        start_sdl_part(SDL_INIT_HAPTIC);
        input_devices_started = true;
    }
}

void app_reset() {
    time_reset();
    aud_stop_all();
    gfx_reset();
    bnk_delete_all();
    inp_reset();
    scr_reset();
    file_flush_writes();
}

void app_shutdown() {
    while (next_shutdown_step < std::size(kShutdownSteps)) kShutdownSteps[next_shutdown_step++]();
}

void app_exit_failure() {
    app_shutdown();
    std::exit(1);
}
