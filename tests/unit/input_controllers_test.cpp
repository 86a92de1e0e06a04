// Controllers on SDL's virtual joystick: connection and removal with their
// hooks, assignment to players, reading buttons, axes and hats, calibration,
// resolving game-controller names, rumble, and ctrlr()'s forms.
#include "input_support.h"

namespace {

class ControllerTest : public InputTest {
protected:
    // The hooks append to the script's calls string, so one comparison checks both which hooks ran
    // and in what order.
    void SetUp() override {
        InputTest::SetUp();
        start_recording(R"lua(
            function _ctrlr_connect(n) calls = calls .. 'connect ' .. n .. ';' end
            function _ctrlr_disconnect(n) calls = calls .. 'disconnect ' .. n .. ';' end
        )lua");
    }

    // Setting a virtual button only stores the state. SDL_JoystickUpdate passes it on to the
    // joystick, so the next frame() can see it.
    static void set_button(int32_t number, int button, bool down) {
        SDL_JoystickSetVirtualButton(pad(number), button, down);
        SDL_JoystickUpdate();
    }
    // The value is a raw joystick position from -32768 to 32767, before any calibration.
    static void set_axis(int32_t number, int axis, int16_t value) {
        SDL_JoystickSetVirtualAxis(pad(number), axis, value);
        SDL_JoystickUpdate();
    }
};

TEST_F(ControllerTest, AControllerIsOpenedAssignedAndClosedOnce) {
    // Players 1 and 2 have bindings for the pad, yet it must still go to player 0.
    run("defbtn('jump', 1, 'c:a') defbtn('jump', 2, 'c:a')");
    const int32_t n = number_of(attach_pad());
    const std::string id = std::to_string(n);
    frame();  // a controller-added and a joystick-added event
    const std::string opened = "  . Game controller " + id + " opened and assigned to player 0.\n";
    const std::string text = log().text();
    EXPECT_NE(text.find(opened), std::string::npos);
    // The first and last match being at the same place proves the line was logged once, although
    // two events announced the pad.
    EXPECT_EQ(text.find(opened), text.rfind(opened));
    EXPECT_EQ(calls(), "connect " + id + ";");
    EXPECT_EQ(values("ctrlr('count')"), "1");
    EXPECT_EQ(values("ctrlr('list')[1], ctrlr('list')[2]"), id + " nil");
    EXPECT_EQ(values("ctrlr('which', 0), ctrlr('which', 1)"), id + " -1");
    EXPECT_EQ(values("ctrlr('name', " + id + "), ctrlr('type', " + id + "), ctrlr('hasrumble', " + id + ")"),
              "Pad virtual true");

    run("calls = ''");
    log().clear();
    // SDL takes a device index here, not the number n that the script sees.
    SDL_JoystickDetachVirtual(0);
    frame();
    EXPECT_EQ(log().text(), " !! Player 0's controller was disconnected.\n  . Game controller " + id +
                                " closed.\n  . " + id + "\n");
    EXPECT_EQ(calls(), "disconnect " + id + ";");
    EXPECT_EQ(values("ctrlr('count'), ctrlr('which', 0)"), "0 -1");
    EXPECT_EQ(values("ctrlr('name', " + id + "), ctrlr('type', " + id + "), ctrlr('hasrumble', " + id + ")"),
              "not connected not connected false");
}

// Each pad gets its own frame() before the next is attached, which fixes the order in which they
// are assigned.
TEST_F(ControllerTest, ControllersGoToPlayerZeroThenToTheFirstPlayerWithout) {
    // Asking for a player creates it, so -999 and 2 exist before any controller arrives.
    inp_player(-999);
    inp_player(2);
    const int32_t first = number_of(attach_pad());
    frame();
    const int32_t second = number_of(attach_pad(0x1111, 0x2222, "Second"));
    frame();
    const int32_t third = number_of(attach_pad(0x3333, 0x4444, "Third"));
    frame();
    EXPECT_EQ(inp_get_player_controller(0), first);
    EXPECT_EQ(inp_get_player_controller(-999), second);  // announced without a player
    EXPECT_TRUE(log().has("  . Game controller " + std::to_string(second) + " opened."));
    EXPECT_EQ(inp_get_player_controller(2), third);

    // Unplugged and plugged again: a new number, back to player 0.
    SDL_JoystickDetachVirtual(0);
    frame();
    EXPECT_EQ(inp_get_player_controller(0), -1);
    const int32_t again = number_of(attach_pad());
    frame();
    EXPECT_NE(again, first);
    EXPECT_EQ(inp_get_player_controller(0), again);

    // Asking which controller a missing player holds makes the player, which
    // can then receive the next controller; one controller may serve two.
    EXPECT_EQ(values("ctrlr('which', 5)"), "-1");
    // Players 0, 2 and -999 hold a controller by now, so player 5 is the one left to receive this
    // pad.
    number_of(attach_pad(0x5555, 0x6666, "Fifth"));
    frame();
    EXPECT_NE(inp_get_player_controller(5), -1);
    run("ctrlr('assign', " + std::to_string(third) + ", 0)");
    EXPECT_EQ(inp_get_player_controller(0), third);
    EXPECT_EQ(inp_get_player_controller(2), third);
    // Assigning an unknown number is not ignored: the player loses the controller it had.
    run("ctrlr('assign', 12345, 0)");
    EXPECT_EQ(inp_get_player_controller(0), -1);
}

// The third row swaps the vendor and product numbers, so the type falls back to SDL's own. Each
// pad is detached before the next is attached, which keeps its device index at 0.
TEST_F(ControllerTest, ValvesDevicesAreNamedByTheirProductBeforeTheirType) {
    struct Case {
        uint16_t vendor, product;
        const char* type;
    };
    const Case cases[] = {
        {0x28DE, 0x1205, "SteamDeck"},
        {0x28DE, 0x1102, "SteamController"},
        {0x1205, 0x28DE, "virtual"},
    };
    for (const Case& c : cases) {
        const int32_t n = number_of(attach_pad(c.vendor, c.product));
        frame();
        EXPECT_EQ(inp_controller_type(n), c.type) << std::hex << c.vendor << ":" << c.product;
        SDL_JoystickDetachVirtual(0);
        frame();
    }
}

TEST_F(ControllerTest, ButtonsAxesAndHatsReadThroughTheMapping) {
    const int32_t n = number_of(attach_pad());
    frame();
    run(R"lua(
        defbtn('a', 0, 'c:a') defbtn('up', 0, 'c:dpad:up') defbtn('raw', 0, 'c:2')
        defbtn('left', 0, 'c:lstick:left') defbtn('trigger', 0, 'c:ltrigger') defbtn('hat', 0, 'c:hat:1')
    )lua");
    // Button 0 is the mapping's "a". The id 'c:2' reads joystick button 2 directly, so it stays up
    // until that button is set below.
    set_button(n, 0, true);
    set_button(n, 11, true);   // the mapping's dpad up
    set_axis(n, 0, -32768);
    SDL_JoystickSetVirtualHat(pad(n), 0, SDL_HAT_UP);
    frame();
    EXPECT_EQ(values("btnp('a'), btn('up'), btn('raw'), btn('left'), btnv('left'), btn('hat')"),
              "true true false true 1 true");
    set_button(n, 0, false);
    set_button(n, 2, true);
    set_axis(n, 0, 0);  // the stick at rest: its rest level
    set_axis(n, 4, 32767);
    frame();
    EXPECT_EQ(values("btnr('a'), btn('raw'), btn('left'), btnv('left'), btnv('trigger')"), "true true false 0 1");
    // The reading is 16384 / 32768 = 0.5 exactly.
    set_axis(n, 0, -16384);  // half way, not above the threshold
    frame();
    EXPECT_EQ(values("btn('left'), btnv('left')"), "false 0.5");
    // With the threshold at 0.25, the same 0.5 counts as pressed without the stick moving.
    run("ctrlr('sensibility', 'left', 0, 0.25)");
    frame();
    EXPECT_EQ(values("btn('left')"), "true");
    // Without a controller nothing reads.
    run("ctrlr('assign', -1, 0)");
    frame();
    EXPECT_EQ(values("btn('up'), btn('left'), btnv('left'), btn('hat')"), "false false 0 false");
}

TEST_F(ControllerTest, CalibrationTakesTheFirstAndTheSteadyReadingsAsRest) {
    const int32_t n = number_of(attach_pad());
    frame();
    const Controller* controller = inp_find_controller(n);
    ASSERT_NE(controller, nullptr);
    const int32_t right = inp_parse_id("c:lstick:right").code;
    // Reading directly instead of through frame() keeps the calibration's age under the test's
    // control: it grows only with the inp_age_calibration calls below.
    const auto read = [&](int16_t value) {
        set_axis(n, 0, value);
        return inp_read_axis(controller, n, right);
    };
    // The frame() above may already have taken readings, and the next one must be the first.
    inp_clear_calibration();
    EXPECT_EQ(read(300), 0.0);  // rest 300
    inp_age_calibration();
    EXPECT_EQ(read(20000), 1.0);  // full deflection 20000
    inp_age_calibration();
    inp_age_calibration();
    // Deflection is measured from the rest to the furthest reading so far: (10150 - 300) / (20000
    // - 300) = 9850 / 19700 = 0.5.
    EXPECT_EQ(read(10150), 0.5);
    // Three agings have passed, and these 85 make 88, one short of the change. The rest is still
    // 300, so 1000 reads as 700 / 19700.
    for (int frames = 3; frames < 88; ++frames) inp_age_calibration();
    EXPECT_NEAR(read(1000), 700.0 / 19700, 1e-12);
    inp_age_calibration();  // 89 frames after the rest was taken
    // The steady 1000 has become the new rest, so it reads 0. The full deflection of 20000 is kept
    // and still reads 1.
    EXPECT_EQ(read(1000), 0.0);
    EXPECT_EQ(read(-5000), 0.0);  // the other direction
    EXPECT_EQ(read(20000), 1.0);
    EXPECT_EQ(inp_read_axis(nullptr, n, right), 0.0);
}

TEST_F(ControllerTest, ANameResolvedForOneControllerResolvesAgainForAnother) {
    // Pad A wires its left trigger to joystick button 15, pad B to axis 4.
    const int a_index = attach_pad(0xAAAA, 0x0001, "Pad A", 16);
    // Mappings are keyed by the GUID, whose text takes 32 hex digits and a terminator.
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(a_index), guid, sizeof guid);
    // The mapping must be in place before frame() opens the pad, because the trigger is resolved
    // through it. SDL returns -1 on failure, and 0 or 1 for an updated or added mapping.
    ASSERT_GE(SDL_GameControllerAddMapping((std::string(guid) +
                                            ",Pad A,a:b0,b:b1,back:b4,leftx:a0,lefty:a1,lefttrigger:b15,"
                                            "righttrigger:a5")
                                               .c_str()),
              0)
        << SDL_GetError();
    const int32_t a = number_of(a_index);
    frame();
    run("defbtn('shoot', 0, 'c:ltrigger')");
    ASSERT_EQ(inp_get_player_controller(0), a);
    const InputCode& on_a = inp_player(0).buttons.find("shoot")->bindings[0];
    EXPECT_EQ(on_a.kind, kKindPadButton);
    // The upper bits keep the trigger's own axis number, 4, and the low 16 bits take the joystick
    // button found for it, 15. Keeping the name's number is what allows resolving again for
    // another pad.
    EXPECT_EQ(on_a.code, 0x08000000 + 4 * 0x10000 + 15);
    set_button(a, 15, true);
    frame();
    EXPECT_EQ(values("btn('shoot')"), "true");

    const int32_t b = number_of(attach_pad(0xBBBB, 0x0002, "Pad B"));
    frame();
    // Reassigning is enough to resolve the binding again: its kind turns from button to axis, and
    // its low bits from 15 to 4.
    run("ctrlr('assign', " + std::to_string(b) + ", 0)");
    const InputCode& on_b = inp_player(0).buttons.find("shoot")->bindings[0];
    EXPECT_EQ(on_b.kind, kKindPadAxis);
    EXPECT_EQ(on_b.code, 0x08000000 + 4 * 0x10000 + 4);
    EXPECT_EQ(values("defbtn('shoot')"), "shoot>c:ltrigger");
    // Button 4 has the same low bits as axis 4, so a binding that kept the button kind would
    // wrongly read as pressed here.
    set_button(b, 4, true);  // the back button: not the trigger
    frame();
    EXPECT_EQ(values("btn('shoot')"), "false");
    set_axis(b, 4, 32767);
    frame();
    EXPECT_EQ(values("btn('shoot')"), "true");
}

TEST_F(ControllerTest, RumbleDrivesTheMotorsAndANegativeDurationStopsThem) {
    run("rumble(0, 1, 1, 1)");  // no controller: nothing
    attach_pad();
    frame();
    // Strengths are limited to 0 through 1 and scaled by 65535 with the fraction cut off: 0.5
    // gives 32767 and 2 gives 65535. Below, -1 and NaN both give 0, and 0.25 gives 16383.
    run("rumble(0, 0.5, 2, 0.25)");
    run("rumble(0, -1, 0/0, 5)");
    run("rumble(0, 1, 0.25, 1e300)");
    run("rumble(0, 1, 1, -1)");
    // A NaN duration stops the motors just as a negative one does, so this line adds two records.
    run("rumble(0, 1, 1, 2) rumble(0, 1, 1, 0/0)");
    run("rumble(7, 1, 1, 1)");  // a player without a controller
    // Six records for eight calls: the first call and the one for player 7 reach no controller and
    // leave none.
    EXPECT_EQ(rumbles, (std::vector<Rumble>{{32767, 65535}, {0, 0}, {65535, 16383}, {0, 0}, {65535, 65535}, {0, 0}}));
}

TEST_F(ControllerTest, MisusedKeysAreErrors) {
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"ctrlr('')", "ERR Please use a valid specification for ctrlr() call."},
        {"ctrlr()", "ERR Please use a valid specification for ctrlr() call."},
        {"ctrlr('which')", "ERR 'which' specification needs a player id, its assigned controller will be returned."},
        {"ctrlr('name')", "ERR 'name' is not a valid specification to get."},
        {"ctrlr('count', 1)", "ERR 'count' is not a valid specification to set."},
        {"mouse('')", "ERR Please use a valid specification for mouse() call."},
        {"mouse('setpos')", "ERR 'setpos' is not a valid specification to get."},
        {"mouse('wheel', 1)", "ERR 'wheel' is not a valid specification to set."},
    };
    for (const auto& c : cases) {
        // A new script for each row keeps the error raised by one call from affecting the next.
        start_script();
        // Some rows expect the same message, so without clearing, an earlier row's text could
        // satisfy a later check.
        log().clear();
        EXPECT_EQ(values(c.call), "(error)") << c.call;
        EXPECT_TRUE(log().has(c.error)) << c.call << "\n" << log().text();
    }
}

}  // namespace
