// Sequences of engine calls: the input is read as a list of steps, each a
// script call with its arguments taken from pools of realistic and hostile
// values, or an engine step no script can make (a new or another State, an
// event in the queue). Every call runs through the script host's execute, so
// a script error ends only that call, in a runtime started afresh for each
// input the way the program starts, and shut down the way it ends.
//
// A finding prints the Lua script of its input after the sanitizer's report;
// TALVO_FUZZ_SCRIPT=1 prints it for every input run, TALVO_FUZZ_SCRIPT=only
// prints it and runs nothing. The script is the main script of a game that
// does the same with the test runtime (TALVO_TEST_ONLINE=1), except for the
// lines marked "-- native:".
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support.h"
#include "talvo/audio/audio.h"
#include "talvo/core/app.h"
#include "talvo/core/chunk.h"
#include "talvo/core/clock.h"
#include "talvo/core/log.h"
#include "talvo/core/rng.h"
#include "talvo/core/script.h"
#include "talvo/core/state.h"
#include "talvo/display/display.h"
#include "talvo/display/gif.h"
#include "talvo/display/window.h"
#include "talvo/files/async_write.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"
#include "talvo/gfx/gfx.h"
#include "talvo/input/input.h"
#include "talvo/online/discord.h"
#include "talvo/online/steam.h"
#include "talvo/platform/discord_fake.h"
#include "talvo/platform/seams.h"
#include "talvo/platform/steam_fake.h"
#include "talvo/tools/console.h"
#include "talvo/tools/manual.h"

namespace {

// ---- Values -----------------------------------------------------------------
// Each pool holds Lua expressions, named by one letter in the call table.
// fuzz/make_seeds.py reads the pools and the calls between their markers, so
// both keep this one-entry-per-line form.
struct Pool {
    char letter;
    std::vector<const char*> values;
};

// Any argument may be one of these instead of its pool's values.
const std::vector<const char*> kHostile = {
    "nil", "true", "false", "0/0", "1/0", "-1/0", "1e300", "-1", "2^31", "2^32", "-2^31-1", "0.5", "-0.5", "H",
    "''", "'a\\0b'", "'\\255\\254\\192\\175\\237\\160\\128'", "{}", "function() end",
};

// pools:begin
const std::vector<Pool> kPools = {
    // coordinates
    {'x', {"0", "1", "2", "3", "5", "8", "10", "15", "16", "31", "32", "47", "48", "63", "64", "95", "96", "100", "127",
           "255", "-1", "-2", "-8", "-100", "1000", "32767", "65536", "2^31-1", "-2^31", "2.5", "-0.5"}},
    // sizes
    {'s', {"0", "1", "2", "3", "4", "7", "8", "9", "16", "17", "32", "33", "64", "100", "255", "256", "1000", "16384",
           "16385", "65536", "-1", "2^31-1", "2^32-1", "2^32+8", "1.5"}},
    // colours
    {'c', {"0", "1", "2", "3", "7", "8", "15", "16", "33", "34", "127", "128", "255", "256", "257", "300", "-1", "-256",
           "0x1234", "65535", "65536"}},
    // window and screen sizes: the largest window takes gigabytes with its renderer
    {'j', {"0", "1", "2", "7", "9", "16", "32", "33", "64", "100", "1000", "16385", "-1", "2^31-1", "2^32+8", "1.5"}},
    // sizes of screenshots and recordings: large ones only take long
    {'e', {"0", "1", "2", "7", "16", "64", "100", "255", "-1", "2^31-1", "0.5"}},
    // scales of screenshots
    {'o', {"0", "0.5", "1", "2", "3", "-1", "1e9", "0/0"}},
    // fractions: radii, scales, angles, volumes, pans, speeds
    {'f', {"0", "0.25", "0.5", "1", "1.5", "2", "3", "4", "-1", "-0.5", "1e-9", "100", "1e9", "0/0", "1/0", "-1/0"}},
    // addresses
    {'a', {"-1", "0", "1", "2", "7", "64", "100", "1000", "4095", "4096", "65536", "2^31-1", "2^32-1", "-2"}},
    // counts, numbers, indices, players, channels
    {'n', {"0", "1", "2", "3", "4", "7", "15", "16", "17", "64", "255", "256", "1000", "-1", "-2", "2^31-1", "2^32",
           "-2^31", "0.5"}},
    // bytes and other values
    {'v', {"0", "1", "7", "127", "128", "255", "256", "-1", "-128", "65535", "0xFFFF", "2^31", "2^32-1", "-32769"}},
    // flags
    {'b', {"true", "false", "nil", "1", "0"}},
    // waits in seconds
    {'w', {"0", "0.001", "0.016", "0.5", "1e9", "-1", "0/0"}},
    // frame limits
    {'q', {"0", "1", "30", "60", "1000", "1001", "-5", "2^31"}},
    // times
    {'g', {"0", "1.9", "-0.5", "1e18", "-1e18", "2^63", "0/0", "32503680000"}},
    // chunk sizes
    {'z', {"0", "1", "2", "16", "100", "4096", "65536", "2^20", "2^30+1", "2^32-1", "-1"}},
    // texts
    {'T', {"'A'", "'B'", "''", "'hello world'", "'\\255\\254'", "'a\\0b'", "'\\240\\159\\152\\128'",
           "'\\195\\169t\\195\\169'", "'\\n\\n'", "'%s%n'", "L", "H", "12"}},
    // paths, all inside the game folder
    {'P', {"'a.txt'", "'d/e.txt'", "'d'", "''", "'nosuch/x'", "'s.wav'", "'m.mp3'", "'m.ogg'", "'img.png'",
           "'font.png'", "'face.ttf'", "'b.bnk'", "'g.gif'", "'main.lua'", "'c.shader'", "'shot'", "'a\\0b'",
           "'\\195\\169.txt'", "'new/'"}},
    // font files
    {'Q', {"'font.png'", "'face.ttf'", "'nosuch.ttf'", "'img.png'", "'a.otf'"}},
    // shaders
    {'Z', {"'c.shader'", "'void main() { }'", "''", "'nosuch.shader'"}},
    // code for execute
    {'X', {"'rectfill(0, 0, 5, 5)'", "'error(1)'", "'x x'", "'execute(\"error(2)\")'", "'return 1'", "''",
           "'stop()'"}},
    // surfaces
    {'S', {"'s'", "'t'", "'1'", "''", "'w_screen'", "'pixel'"}},
    // windows
    {'W', {"'w'", "'v'", "''"}},
    // chunks
    {'K', {"'c'", "'d'", "'_talvo_'", "''"}},
    // fonts
    {'F', {"'f'", "'g'", "'default'", "''"}},
    // banks
    {'B', {"'b'", "'k'", "''"}},
    // sounds
    {'U', {"'x'", "'y'", "'0'", "''"}},
    // buttons
    {'A', {"'a'", "'left'", "''"}},
    // window modes
    {'M', {"'resize'", "'fullscreen'", "'borderless'", "'fixed'", "'x'"}},
    // screen modes
    {'m', {"'stretch'", "'intscale'", "'scale'", "'fixed'", "'resize'", "'x'"}},
    // winspec keys
    {'G', {"'wmode'", "'smode'", "'screen'", "'title'", "'overlay'", "'name'", "'top'", "'trsp'", "'display'",
           "'lay'", "'focus'", "'on_close'", "''", "'x'"}},
    // fntspec keys
    {'k', {"'name'", "'charcount'", "'dy'", "'h'", "'space'", "'fallback'", "''", "'x'"}},
    // mouse and ctrlr keys
    {'J', {"'lock'", "'show'", "'global'", "'window'", "'setpos'", "'count'", "'list'", "'which'", "'name'",
           "'type'", "'hasrumble'", "'assign'", "'sensibility'", "''"}},
    // channel parameters
    {'V', {"'volume'", "'pan'", "'speed'", "'x'"}},
    // palette names
    {'N', {"'pico8'", "'sweetie16'", "'qel_splendor128'", "'famicube'", "'halvren_gb'", "'nosuch'"}},
    // input ids
    {'I', {"'k:space'", "'k:anypress'", "'m:lb'", "'m:scroll:up'", "'c:a'", "'c:lstick:left'", "'c:hat:18'",
           "'268435500'", "'k:'", "'x'"}},
    // control texts
    {'C', {"'jump > k:space, c:a\\nfire>k:x'", "'\\255>\\n>>k:b\\nmy button>k:a,m:lb,c:hat:1,,bad'", "''"}},
    // uniform names
    {'u', {"'a'", "'palette'", "''"}},
    // workshop and Discord ids
    {'i', {"'42'", "'  42x'", "'abc'", "'18446744073709551616'", "'-5'", "''"}},
    // surface data strings
    {'Y', {"'4:00FF10203040506070'", "'h3:0123456789AB'", "'2:0'", "'img.png'", "'missing.png'", "'0:'", "E"}},
    // font data strings
    {'D', {"'3|41=03050000|42=0305FE02|FF7F00FF'", "'0|20=00000000|'", "'9|41=FFFF0000|'", "E"}},
    // bank data strings
    {'R', {"'2:2:1:00FF10EF'", "'1:1:4:DEADBEEF'", "'3:1:2:0102030405'", "'0:0:0:'", "E"}},
    // hexadecimal texts
    {'h', {"'DEAD'", "'0aFf'", "'ABC'", "''", "L"}},
    // colour lists
    {'p', {"{}", "{0x102030, -1, 0xFFFFFF}", "{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}", "P300"}},
    // remap tables
    {'r', {"{[1] = 2, [3] = 4}", "{[256] = 1, [-1] = 300}", "{a = 1}", "{}"}},
    // byte tables
    {'t', {"{[1] = 2, [2] = 3}", "{[300] = 1}", "{}"}},
    // number arrays: channels, uniform values
    {'y', {"{0, 1, 2}", "{-1, 16, 2^31}", "{}", "{0.5, 1, 2, 3, 4, 5, 6, 7}"}},
    // Discord activities
    {'d', {"{name = 'A', details = 'D', state = 'S', type = 'Playing', start = true, largeimg = 'l', largetxt = 't', "
           "smallimg = 's', smalltxt = 'u', appid = '123'}",
           "{appid = 'x1'}", "{foo = 1}", "{type = 'playing'}", "{name = H}", "{}"}},
    // functions for callbacks and hooks
    {'L', {"function() end", "function() error('hostile') end", "function() delwin('w') end",
           "function() newwin('w', 16, 16) end", "function() winspec('screen', 9, 7) end",
           "function() winspec('lay', 5, 5, 40, 30) end", "function() delsrf('s') end",
           "function() target('s') end", "function() delchk('c') end", "function() chunk('c') end",
           "function() delfnt('f') end", "function() delbnk('b') end", "function() delsfx('x') delmus('y') end",
           "function() reset() end", "function() stop() end", "function() quit() end",
           "function() talvo_step() end", "function() step() end",
           "function() rectfill(-5, -5, 500, 500, 7) print('hi', 1, 1) end", "function() cls() spr(0, 3, 3) end",
           "function() E = expsrf() end", "function(...) log(...) end"}},
};
// pools:end

const std::vector<const char*>& pool(char letter) {
    for (const Pool& p : kPools)
        if (p.letter == letter) return p.values;
    std::abort();
}

// ---- Calls ------------------------------------------------------------------
// A call: the function (or "G=function" to keep the result in G, or "G=" for
// an assignment) and its arguments, separated by blanks: a pool letter, or a
// Lua expression given as it is. Every script function has calls here except
// those that end the process (abort, abort_brutal), start the main script
// again (load, run) or reach outside the game's folder (export, url, folder).
struct Call {
    const char* function;
    const char* arguments;
};

// calls:begin
const std::vector<Call> kCalls = {
    // time
    {"fpslimit", "q"},
    {"t", ""},
    {"dt", ""},
    {"time", ""},
    {"delta", ""},
    {"sleep", "w"},
    {"freeze", "w"},
    {"fps", ""},
    {"aft", ""},
    {"rawtime", ""},
    {"ltime", "g"},
    {"gtime", "g"},
    // log and system
    {"log", "T"},
    {"wlog", "T"},
    {"rlog", "T"},
    {"logdupe", "P"},
    {"hex", "n b b"},
    {"assert", "b T"},
    {"clipboard", ""},
    {"clipboard", "T"},
    {"talvo_step", ""},
    {"reset", ""},
    {"sysbat", ""},
    {"syslang", ""},
    {"config", "T"},
    {"config", "T T"},
    {"stop", ""},
    {"step", ""},
    {"resume", ""},
    {"mem", ""},
    {"execute", "X"},
    {"require", "P"},
    {"_O.srand", "n"},
    {"_O.rnd", ""},
    {"_O.rnd", "n"},
    {"_O.rnd", "y"},
    {"_O.irnd", "n"},
    // memory
    {"newchk", "z K"},
    {"delchk", "K"},
    {"modchk", "z"},
    {"chunk", "K"},
    {"chkinfo", ""},
    {"wipe", "v"},
    {"write", "a h b"},
    {"read", "a n b"},
    {"transfer", "a K a n"},
    {"memcpy", "a a n"},
    {"memset", "a n v"},
    {"memsbs", "a n v v"},
    {"memsbs", "a n t"},
    {"peek", "a"},
    {"peek2", "a"},
    {"peek4", "a"},
    {"poke", "a v"},
    {"poke2", "a v"},
    {"poke4", "a v"},
    // drawing state
    {"camera", "x x"},
    {"camera", ""},
    {"tcamera", "x x"},
    {"clip", "x x x x b"},
    {"clip", ""},
    {"color", "c"},
    {"color", "c c"},
    {"fillp", "v b"},
    {"cls", "c"},
    {"pset", "x x c"},
    {"pget", "x x"},
    // palette, remaps, blend table
    {"pal", ""},
    {"pal", "c c b"},
    {"pal", "r b"},
    {"blend", ""},
    {"blend", "c c c"},
    {"palette", ""},
    {"palette", "N"},
    {"palette", "p"},
    {"rgb", "c c c"},
    {"hsv", "c c c"},
    // surfaces
    {"newsrf", "s s S a"},
    {"newsrf", "s s"},
    {"newsrf", "Y S a"},
    {"newsrf", "Y"},
    {"delsrf", "S"},
    {"E=expsrf", ""},
    {"target", "S"},
    {"target", ""},
    {"srfname", ""},
    {"srfmem", "S"},
    {"srfsize", "S"},
    {"srfshot", "P"},
    {"srfshot", "P o b"},
    {"srfshot", "P e e b"},
    // windows
    {"newwin", "W j j f M m a"},
    {"newwin", "W j j"},
    {"newwin", "W j j f M m Z a"},
    {"delwin", "W"},
    {"window", "W"},
    {"flip", ""},
    {"flip", "W"},
    {"winspec", "G"},
    {"winspec", "'wmode' M"},
    {"winspec", "'smode' m f f"},
    {"winspec", "'screen' j j"},
    {"winspec", "'title' T"},
    {"winspec", "'overlay' S c"},
    {"winspec", "'top' b"},
    {"winspec", "'trsp' c b"},
    {"winspec", "'lay' x x j j"},
    {"winspec", "'focus' b"},
    {"winspec", "'on_close' L"},
    {"winspec", "G x"},
    // shapes
    {"rectfill", "x x x x c"},
    {"rect", "x x x x c"},
    {"circfill", "x x f c"},
    {"circ", "x x f c"},
    {"ovalfill", "x x x x c"},
    {"oval", "x x x x c"},
    {"trifill", "x x x x x x c"},
    {"tri", "x x x x x x c"},
    {"line", "x x x x c"},
    // sprites
    {"spritesheet", "S"},
    {"spritesheet", ""},
    {"sprgrid", "s s"},
    {"palt", "c b"},
    {"sfillp", "c v c"},
    {"sfillp", ""},
    {"spr", "n x x"},
    {"spr", "n x x f f b b"},
    {"aspr", "n x x f f f f f"},
    {"aspr", "n x x f f f f f f f"},
    {"asspr", "x x x x x x f f f"},
    {"asspr", "x x x x x x f f f f f"},
    {"sspr", "x x x x x x"},
    {"sspr", "x x x x x x x x"},
    {"sset", "x x c"},
    {"sget", "x x"},
    // fonts and text
    {"newfnt", "D F a"},
    {"newfnt", "Q T n F a"},
    {"newfnt", "Q T T a"},
    {"newfnt", "Q s F a"},
    {"delfnt", "F"},
    {"font", "F"},
    {"font", ""},
    {"E=expfnt", ""},
    {"fntspec", "k"},
    {"fntspec", "k x"},
    {"fntspec", "'fallback' F"},
    {"strwidth", "T"},
    {"print", "T"},
    {"print", "T x x c"},
    {"bprint", "T x x x c"},
    // shader stage
    {"shader", "Z"},
    {"shader", ""},
    {"shdrf", "u f"},
    {"shdrf3", "u f f f"},
    {"shdrf4", "u f f f f"},
    {"shdri", "u x"},
    {"shdri2", "u x x"},
    {"shdri4", "u x x x x"},
    {"shdrf2", "u y"},
    {"shdri3", "u y"},
    {"shdrsrf", "u S"},
    // banks
    {"newbnk", "B s s s a"},
    {"newbnk", "B R a"},
    {"newbnk", "B P"},
    {"delbnk", "B"},
    {"delbnk", ""},
    {"E=expbnk", ""},
    {"E=expbnk", "B"},
    {"bank", "B"},
    {"bank", ""},
    {"bnksize", ""},
    {"bset", "n n n v n"},
    {"bset", "B n n v n"},
    {"bget", "n n n"},
    {"bget", "B n n n"},
    // input
    {"quit", ""},
    {"quitting", ""},
    {"controls", "C n"},
    {"controls", "n"},
    {"defbtn", "A n I"},
    {"defbtn", "A n"},
    {"inpnum", "I"},
    {"btn", "A n"},
    {"btnp", "A n"},
    {"btnr", "A n"},
    {"btnv", "A n"},
    {"btnclr", ""},
    {"btnclr", "A n"},
    {"allinputs", "n b"},
    {"getinp", "L"},
    {"txtinp", "L"},
    {"mouse", "J b"},
    {"mouse", "J"},
    {"mouse", "'setpos' x x"},
    {"ctrlr", "J"},
    {"ctrlr", "J n n"},
    {"ctrlr", "'sensibility' A n f"},
    {"rumble", "n f f f"},
    // audio
    {"newsfx", "P U f"},
    {"newmus", "P U f"},
    {"delsfx", "U"},
    {"delmus", "U"},
    {"sfxvol", "f U"},
    {"sfxvol", "f"},
    {"musvol", "f U"},
    {"sfxlen", "U"},
    {"muslen", "U"},
    {"sfx", "U n"},
    {"sfx", "U n f f f"},
    {"music", "U n b f n f"},
    {"music", ""},
    {"nxtmusic", "U n b"},
    {"lockaudio", ""},
    {"unlockaudio", ""},
    {"chnlfx", "n V f"},
    {"chnlfx", "y V f"},
    {"chnlprog", "n"},
    // files and folders
    {"cd", ""},
    {"cd", "P"},
    {"ls", "P b"},
    {"mkdir", "P"},
    {"desktop_path", ""},
    {"pref_path", ""},
    {"namefind", "P T n"},
    {"file", "P"},
    {"file", "P T"},
    {"encfile", "P"},
    {"encfile", "P T"},
    {"E=afile", "P T b"},
    {"E", ""},
    {"rm", "P"},
    {"isfile", "P"},
    {"isfolder", "P"},
    // GIF recording
    {"newgif", "e e n f"},
    {"gifframe", "x x"},
    {"endgif", "P n"},
    {"giflen", ""},
    {"gifstream", "n x x"},
    {"gifstream", "n x x s s"},
    {"gifstream", "n x x x x x x x x"},
    // developer tools
    {"help", ""},
    {"man", "T"},
    {"changelog", "T"},
    {"mantxt", ""},
    // online services
    {"steam", ""},
    {"steam", "'init' n"},
    {"steam", "'time'"},
    {"steam", "'username'"},
    {"steam", "'set_achievement' T"},
    {"steam", "'get_achievement' T"},
    {"steam", "'clear_achievement' T"},
    {"steam", "'set_stat_int' T n"},
    {"steam", "'set_stat_float' T f"},
    {"steam", "'get_stat_int' T"},
    {"steam", "'get_stat_float' T"},
    {"steam", "'detect_overlay' L"},
    {"steamlb", "'init' T"},
    {"steamlb", "'init' T T b"},
    {"steamlb", "'size' T"},
    {"steamlb", "'rank' T"},
    {"steamlb", "'ready' T"},
    {"steamlb", "'submit' T n"},
    {"steamlb", "'request' T T n n"},
    {"steamlb", "'retrieve' n"},
    {"steamws", "'new' T T P P L"},
    {"steamws", "'update' i T T P P L"},
    {"steamws", "'subbed'"},
    {"steamws", "'updating'"},
    {"steamws", "'downloading'"},
    {"steamws", "'on_install' L"},
    {"steamws", "'error'"},
    {"discord", ""},
    {"discord", "'init' i b"},
    {"discord", "'activity' d"},
    // hooks the engine calls
    {"_update=", "L"},
    {"_draw=", "L"},
    {"_window_resize=", "L"},
    {"_window_focus=", "L"},
    {"_ctrlr_connect=", "L"},
    {"_shutdown=", "L"},
};
// calls:end

// Engine steps no script can make; they follow the calls in the step numbering.
enum Native { kNewState, kSelectState, kWindowEvent, kInputEvent, kNativeCount };

// The window events and the sizes they carry.
struct WindowEvent {
    SDL_WindowEventID id;
    const char* name;
};
constexpr WindowEvent kWindowEvents[] = {
    {SDL_WINDOWEVENT_CLOSE, "close"},           {SDL_WINDOWEVENT_RESIZED, "resized"},
    {SDL_WINDOWEVENT_SIZE_CHANGED, "size changed"}, {SDL_WINDOWEVENT_FOCUS_GAINED, "focus gained"},
    {SDL_WINDOWEVENT_FOCUS_LOST, "focus lost"}, {SDL_WINDOWEVENT_MOVED, "moved"},
    {SDL_WINDOWEVENT_MINIMIZED, "minimized"},   {SDL_WINDOWEVENT_EXPOSED, "exposed"},
    {SDL_WINDOWEVENT_ENTER, "enter"},           {SDL_WINDOWEVENT_LEAVE, "leave"},
};
constexpr int32_t kEventSizes[] = {0, 1, 7, 64, 320, 16385, 2147483647, -5};

// At most this many steps per input.
constexpr size_t kMaxSteps = 256;

// ---- Reading an input --------------------------------------------------------

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// One step: Lua code to execute, or a native step with its argument bytes.
struct Step {
    std::string code;  // a call, or "" for a native step
    Native native = kNativeCount;
    uint8_t a = 0, b = 0, c = 0;
};

std::vector<std::string> split_arguments(const char* arguments) {
    std::vector<std::string> out;
    std::istringstream in(arguments);
    for (std::string token; in >> token;) out.push_back(token);
    return out;
}

// Arguments: the byte `shape` below 192 passes every argument; otherwise
// shape - 192 modulo (count + 3) of them, hostile values past the last. Each
// value byte below 208 picks from the argument's pool, others a hostile value.
std::string read_call(const Call& call, Reader& in) {
    const std::vector<std::string> slots = split_arguments(call.arguments);
    const uint8_t shape = in.byte();
    const size_t count = shape < 192 ? slots.size() : (shape - 192u) % (slots.size() + 3);
    std::string args;
    for (size_t i = 0; i < count; ++i) {
        std::string value;
        const bool literal = i < slots.size() && slots[i].size() > 1;
        if (literal) {
            value = slots[i];
        } else {
            const uint8_t pick = in.byte();
            if (i < slots.size() && pick < 208) {
                const std::vector<const char*>& values = pool(slots[i][0]);
                value = values[pick % values.size()];
            } else {
                value = kHostile[pick % kHostile.size()];
            }
        }
        if (i > 0) args += ", ";
        args += value;
    }
    const std::string_view function = call.function;
    const size_t equals = function.find('=');
    if (equals == function.size() - 1) return std::string(function.substr(0, equals)) + " = " + (count ? args : "nil");
    if (equals != std::string_view::npos)
        return std::string(function.substr(0, equals)) + " = " + std::string(function.substr(equals + 1)) + "(" +
               args + ")";
    return std::string(function) + "(" + args + ")";
}

std::vector<Step> read_steps(const uint8_t* data, size_t size) {
    Reader in(data, size);
    std::vector<Step> steps;
    const size_t kinds = kCalls.size() + kNativeCount;
    while (in.more() && steps.size() < kMaxSteps) {
        const size_t low = in.byte();
        const size_t kind = (low | size_t{in.byte()} << 8) % kinds;
        Step step;
        if (kind < kCalls.size()) {
            step.code = read_call(kCalls[kind], in);
        } else {
            step.native = static_cast<Native>(kind - kCalls.size());
            step.a = in.byte();
            step.b = in.byte();
            step.c = in.byte();
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// ---- The runtime --------------------------------------------------------------

std::string game_folder;  // ends with '/'
std::string current_script;
// TALVO_FUZZ_SCRIPT: 0 runs, 1 prints and runs, 2 only prints.
int script_mode = 0;

// Globals every script starts with: a huge and a long text, a long colour list.
constexpr const char* kPrologue =
    "H = 'x' for i = 1, 16 do H = H .. H end H = H .. 'x'\n"
    "L = 'y' for i = 1, 10 do L = L .. L end\n"
    "P300 = {} for i = 1, 300 do P300[i] = i * 0x10101 end\n";

// Asset files the paths of the pools find, from the other targets' seeds.
std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(TALVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
    if (!in) std::abort();
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Asset {
    const char* name;
    std::string bytes;
};
std::vector<Asset> assets;

void put_assets() {
    std::error_code ignored;
    std::filesystem::create_directories(game_folder + "d", ignored);
    for (const Asset& asset : assets) fuzz_put_file(asset.name, asset.bytes);
}

// Shut-down of every subsystem as the program ends, SDL, the audio device and
// the log's file aside (closing the device waits for the audio thread), and
// the game folder as it was at the start.
void stop_runtime() {
    scr_close();
    stm_shutdown();
    dsc_shutdown();
    con_shutdown();
    man_clear();
    gfx_shutdown();
    inp_shutdown();
    aud_unlock();
    aud_free_all();
    chk_delete_all();
    file_flush_writes();
    log_close();
    chk_clear_all();
    state_clear_all();
    stm_clear();
    fake_steam_reset();
    fake_discord_reset();
    gif_start(0, 0, 0, 0);
    SDL_SetClipboardText("");
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(game_folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// Start-up as the program starts, SDL, the audio device and the log's file
// aside: the main script is the prologue.
void start_runtime() {
    put_assets();
    fuzz_put_file("main.lua", kPrologue);
    path_init(game_folder + "talvo");
    seam_fake_clock(true, 0);
    fake_steam().init_result = 0;
    fake_discord().create_result = kDiscordResultOk;
    win_reset_first_window();
    state_create();
    chk_create(1, "_talvo_");
    gfx_init();
    time_init();
    inp_init();
    aud_init_state(1.0, 1.0);
    rng_seed(1);
    scr_set_main("main.lua");
    scr_run();
}

void push_window_event(const Step& step) {
    const char* name = step.a & 1 ? "v" : "w";
    const SDL_WindowEventID kind = kWindowEvents[step.b % std::size(kWindowEvents)].id;
    const Window* window = win_find(name);
    if (!window) return;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window->sdl_window);
    event.window.event = kind;
    event.window.data1 = kEventSizes[step.c % std::size(kEventSizes)];
    event.window.data2 = kEventSizes[(step.c / 8) % std::size(kEventSizes)];
    SDL_PushEvent(&event);
}

void push_input_event(const Step& step) {
    SDL_Event event{};
    switch (step.a % 6) {
    case 0:
        event.type = SDL_TEXTINPUT;
        std::snprintf(event.text.text, sizeof event.text.text, "%s", step.b & 1 ? "\xC3\xA9t\xC3\xA9" : "\xFF\xFE");
        break;
    case 1:
        event.type = step.b & 1 ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = static_cast<SDL_Scancode>(step.c % SDL_NUM_SCANCODES);
        event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
        break;
    case 2:
        event.type = SDL_MOUSEWHEEL;
        event.wheel.y = static_cast<int8_t>(step.b);
        event.wheel.x = static_cast<int8_t>(step.c);
        break;
    case 3:
        event.type = SDL_QUIT;
        break;
    case 4:
        event.type = SDL_CONTROLLERDEVICEADDED;
        event.cdevice.which = step.b % 4;
        break;
    default:
        event.type = SDL_JOYDEVICEREMOVED;
        event.jdevice.which = step.b % 4;
        break;
    }
    SDL_PushEvent(&event);
}

void run_native(const Step& step) {
    switch (step.native) {
    case kNewState:
        state_create();
        break;
    case kSelectState:
        state_select(step.a % 10);
        break;
    case kWindowEvent:
        push_window_event(step);
        break;
    default:
        push_input_event(step);
        break;
    }
}

std::string describe_native(const Step& step) {
    char text[96];
    switch (step.native) {
    case kNewState:
        return "state_create()";
    case kSelectState:
        std::snprintf(text, sizeof text, "state_select(%d)", step.a % 10);
        return text;
    case kWindowEvent:
        std::snprintf(text, sizeof text, "window event %s on '%s' (%d, %d)",
                      kWindowEvents[step.b % std::size(kWindowEvents)].name, step.a & 1 ? "v" : "w",
                      kEventSizes[step.c % std::size(kEventSizes)],
                      kEventSizes[(step.c / 8) % std::size(kEventSizes)]);
        return text;
    default:
        std::snprintf(text, sizeof text, "input event %d (%d, %d)", step.a % 6, step.b, step.c);
        return text;
    }
}

// The main script that replays the steps: execute runs each call.
std::string script_of(const std::vector<Step>& steps) {
    std::string script = "-- The input as a main script\n";
    script += kPrologue;
    for (const Step& step : steps) {
        if (step.code.empty())
            script += "-- native: " + describe_native(step) + "\n";
        else
            script += "execute[==[" + step.code + "]==]\n";
    }
    return script + "quit()\n";
}

}  // namespace

// Sanitizers call this with their report's last line: the script follows it.
extern "C" void __sanitizer_report_error_summary(const char* summary) {
    std::fprintf(stderr, "%s\n\n%s\n", summary, current_script.c_str());
}

void fuzz_start_engine() {
    const char* print = std::getenv("TALVO_FUZZ_SCRIPT");
    script_mode = !print ? 0 : std::string_view(print) == "1" ? 1 : std::string_view(print) == "only" ? 2 : 0;
    game_folder = fuzz_game_folder();
    // Preference and desktop folders inside the game folder too.
    setenv("HOME", (game_folder + "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (game_folder + "home/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (game_folder + "home/config").c_str(), 1);
    seam_set_splash_seconds(0);

    const auto png_in = [](const std::string& bytes) { return bytes.substr(bytes.find("\x89PNG")); };
    assets = {
        {"s.wav", read_source("fuzz/corpus/wav/mono8_22050.wav")},
        {"m.mp3", read_source("fuzz/corpus/mp3/one_frame.mp3")},
        {"img.png", read_source("fuzz/corpus/png_image/palette4_3x2.png")},
        {"font.png", png_in(read_source("fuzz/corpus/png_font/abi_spaced.bin"))},
        {"face.ttf", read_source("fuzz/corpus/truetype/small_12.bin").substr(1)},
        {"b.bnk", "2:1:1:ABCD"},
        {"c.shader", "void main() { gl_FragColor = vec4(1.0); }\n"},
        {"a.txt", "hello\n"},
        {"d/e.txt", "\xFF\xFE\n"},
    };
    std::string packed, error;
    if (!prj_write({"Fuzz", "Fuzz", "main.lua"}, {{"m.ogg", read_source("fuzz/corpus/ogg/mono_22050.ogg")}},
                   "fuzz", &packed, &error) ||
        !prj_load_bytes(packed, "data.tvo", &error))
        std::abort();

    SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    for (Uint32 part : {SDL_INIT_TIMER, SDL_INIT_AUDIO, SDL_INIT_VIDEO, SDL_INIT_EVENTS})
        if (SDL_InitSubSystem(part) != 0) std::abort();
    SDL_SetHint("SDL_VIDEO_MINIMIZE_ON_FOCUS_LOSS", "0");
    aud_init(1.0, 1.0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<Step> steps = read_steps(data, size);
    current_script = script_of(steps);
    if (script_mode) std::fprintf(stderr, "%s\n", current_script.c_str());
    if (script_mode == 2) std::_Exit(0);
    start_runtime();
    for (const Step& step : steps) {
        if (step.code.empty())
            run_native(step);
        else
            scr_execute(step.code);
    }
    scr_execute("quit()");
    // The frames the program would run until it ends.
    for (int frame = 0; frame < 3; ++frame) {
        app_frame();
        if (inp_is_quitting()) break;
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    stop_runtime();
    return 0;
}
