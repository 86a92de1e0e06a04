#pragma once
// Input on top of the window fixture: the input system started, SDL's joystick
// parts on for virtual controllers, and the keyboard, the pointer and window
// focus stood in for by the test seam, so that tests set what is down frame
// by frame. Every window has focus unless a test takes it away.
#include <SDL.h>

#include <vector>

#include "display_support.h"
#include "talvo/input/codes.h"
#include "talvo/input/controllers.h"
#include "talvo/input/input.h"
#include "talvo/input/mouse.h"
#include "talvo/input/players.h"

class InputTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // Windows never have focus on the dummy driver, and SDL ignores
        // controller presses while no window of the program has it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        seam_fake_input(true);
        inp_init();
        inp_clear_players();
        inp_set_default_threshold(0.5);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    void TearDown() override {
        inp_shutdown();
        for (int index = SDL_NumJoysticks() - 1; index >= 0; --index)
            if (SDL_JoystickIsVirtual(index)) SDL_JoystickDetachVirtual(index);
        seam_fake_input(false);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
        SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
        DisplayTest::TearDown();
    }

    // Starts a script that records what it is told in the global "calls",
    // with the extra code given.
    void start_recording(const std::string& code) {
        start_script();
        run("calls = '' " + code);
    }
    std::string calls() { return values("calls"); }

    // One frame of input.
    static void frame() { inp_pump(); }
    static void key(SDL_Scancode scancode, bool down) { seam_fake_key(scancode, down); }

    // A virtual game controller (SDL's automatic mapping: buttons a, b, x, y,
    // back, guide, start, the stick buttons, the shoulders and the dpad as
    // joystick buttons 0-14; the sticks and triggers as axes 0-5). Returns
    // its device index; the pump opens it.
    int attach_pad(uint16_t vendor = 0x1234, uint16_t product = 0x5678, const char* name = "Pad",
                   int buttons = 15) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = 1;
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = name;
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<InputTest*>(self)->rumbles.push_back({low, high});
            return 0;
        };
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    // The joystick of an open controller, for setting its virtual state.
    static SDL_Joystick* pad(int32_t number) { return SDL_JoystickFromInstanceID(number); }
    static int32_t number_of(int index) { return SDL_JoystickGetDeviceInstanceID(index); }

    struct Rumble {
        Uint16 low, high;
        bool operator==(const Rumble&) const = default;
    };
    std::vector<Rumble> rumbles;
};
