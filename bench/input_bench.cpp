// The per-frame input update for 4 players with 16 buttons each and 2
// controllers: the update alone (devices and buttons, no events) and the whole
// pump with an empty queue, beside SDL alone doing what the pump cannot avoid:
// pumping its events, and the controller reads the update makes.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "talvo/core/chunk.h"
#include "talvo/core/state.h"
#include "talvo/display/window.h"
#include "talvo/gfx/gfx.h"
#include "talvo/input/controllers.h"
#include "talvo/input/input.h"
#include "talvo/input/players.h"
#include "talvo/platform/seams.h"

namespace {

// Sixteen buttons of a player with a controller: keys and the controller's
// names, sticks and triggers among them.
constexpr const char* kPadControls =
    "left>k:left,c:dpad:left,c:lstick:left\nright>k:right,c:dpad:right,c:lstick:right\n"
    "up>k:up,c:dpad:up,c:lstick:up\ndown>k:down,c:dpad:down,c:lstick:down\n"
    "a>k:z,c:a\nb>k:x,c:b\nx>k:c,c:x\ny>k:v,c:y\nl>k:q,c:lshoulder\nr>k:e,c:rshoulder\n"
    "lt>k:1,c:ltrigger\nrt>k:3,c:rtrigger\nstart>k:return,c:start\nback>k:escape,c:back\n"
    "look_l>k:j,c:rstick:left\nlook_r>k:l,c:rstick:right";
// Sixteen buttons of a player on keyboard and mouse.
constexpr const char* kDeskControls =
    "left>k:a,k:left\nright>k:d,k:right\nup>k:w,k:up\ndown>k:s,k:down\nfire>m:lb,k:space\n"
    "alt>m:rb,k:lctrl\nx>m:x\ny>m:y\ndx>m:dx\ndy>m:dy\nzoom_in>m:scroll:up\nzoom_out>m:scroll:down\n"
    "menu>k:escape\nmap>k:m\ninv>k:i,k:tab\nany>k:anypress";

int attach_pad(uint16_t product) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.vendor_id = 0x1234;
    desc.product_id = product;
    desc.name = "Bench pad";
    return SDL_JoystickAttachVirtualEx(&desc);
}

// The engine as far as input needs it, on the dummy video driver, with one
// window, two virtual controllers and four players; keys and pointer from the
// test seam, a few keys down.
void start_input() {
    static const bool started = [] {
        unsetenv("DISPLAY");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        if (!g_state) state_create();
        if (!chk_find("_talvo_")) chk_create(1, "_talvo_");
        gfx_init();
        seam_set_splash_seconds(0);
        win_create("bench", 320, 180, 1, "fixed", "fixed", -1, false);
        seam_fake_input(true);
        seam_fake_key(SDL_SCANCODE_LEFT, true);
        seam_fake_key(SDL_SCANCODE_SPACE, true);
        seam_fake_mouse(40, 30, 1);
        inp_init();
        for (int p = 0; p < 4; ++p) inp_player(p);
        attach_pad(1);
        attach_pad(2);
        inp_pump();  // opens both, for players 0 and 1
        inp_define_controls(kPadControls, 0);
        inp_define_controls(kPadControls, 1);
        inp_define_controls(kDeskControls, 2);
        inp_define_controls(kDeskControls, 3);
        return true;
    }();
    (void)started;
}

void BM_InputUpdate_4Players16Buttons2Controllers(benchmark::State& state) {
    start_input();
    for (auto _ : state) inp_update();
    state.SetItemsProcessed(state.iterations());
}

void BM_InputPump_EmptyQueue(benchmark::State& state) {
    start_input();
    for (auto _ : state) inp_pump();
    state.SetItemsProcessed(state.iterations());
}

void BM_SdlAlone_PumpEmptyQueue(benchmark::State& state) {
    start_input();
    SDL_Event event;
    for (auto _ : state)
        while (SDL_PollEvent(&event)) benchmark::DoNotOptimize(event);
    state.SetItemsProcessed(state.iterations());
}

// The controller reads of one update: per controller player, 12 buttons and
// 10 axes (the dpad names resolve to buttons on these pads).
void BM_SdlAlone_ControllerReads(benchmark::State& state) {
    start_input();
    SDL_Joystick* pads[2] = {SDL_JoystickFromInstanceID(inp_get_player_controller(0)),
                             SDL_JoystickFromInstanceID(inp_get_player_controller(1))};
    SDL_GameController* controllers[2] = {SDL_GameControllerFromInstanceID(inp_get_player_controller(0)),
                                          SDL_GameControllerFromInstanceID(inp_get_player_controller(1))};
    for (auto _ : state)
        for (int p = 0; p < 2; ++p) {
            for (int b = 0; b < 12; ++b) benchmark::DoNotOptimize(SDL_JoystickGetButton(pads[p], b));
            for (int a = 0; a < 10; ++a)
                benchmark::DoNotOptimize(SDL_GameControllerGetAxis(controllers[p], static_cast<SDL_GameControllerAxis>(a % 6)));
        }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_InputUpdate_4Players16Buttons2Controllers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InputPump_EmptyQueue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlAlone_PumpEmptyQueue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdlAlone_ControllerReads)->Unit(benchmark::kMicrosecond);

}  // namespace
