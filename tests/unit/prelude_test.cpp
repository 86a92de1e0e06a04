// The built-in prelude in a plain Lua state furnished as the engine furnishes
// one: standard libraries, is_table, the prelude, the clock functions it needs,
// then the post-registration snippet.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include "talvo/core/script_api.h"

// Must be NUL-terminated, since furnish() measures it with strlen().
extern const char talvo_prelude_text[];

namespace {

// What the stub clock functions return while a state is furnished (set by each
// test's set-up).
double g_clock_seconds = 0;
int32_t g_epoch_seconds = 0;

// Reads the variable on each call, so a test that changes the clock must do so before the state
// that should see it is furnished.
int stub_t(lua_State* L) {
    lua_pushnumber(L, g_clock_seconds);
    return 1;
}

int stub_rawtime(lua_State* L) {
    lua_pushinteger(L, g_epoch_seconds);
    return 1;
}

// A script snippet and what it gives: its result as text, or "error: " and
// the error message (see outcome()).
struct Case {
    const char* code;
    const char* expected;
};

// Each kept global and the library value it must be.
struct KeptGlobal {
    const char* name;
    const char* library;  // null: a base-library global
    const char* field;
};

// This one table drives stash_originals(), the exact-set test and the identity test. Note the
// shifts: shr is the arithmetic one, so shr(-1, 1) is -1, while lshr(-1, 1) is 0x7fffffff.
constexpr KeptGlobal kKept[] = {
    {"_G", nullptr, "_G"},
    {"ipairs", nullptr, "ipairs"},
    {"pairs", nullptr, "pairs"},
    {"type", nullptr, "type"},
    {"unpack", nullptr, "unpack"},
    {"error", nullptr, "error"},
    {"traceback", "debug", "traceback"},
    {"getfenv", nullptr, "getfenv"},
    {"setfenv", nullptr, "setfenv"},
    {"deli", "table", "remove"},
    {"concat", "table", "concat"},
    {"sort", "table", "sort"},
    {"getmetatable", nullptr, "getmetatable"},
    {"setmetatable", nullptr, "setmetatable"},
    {"rawset", nullptr, "rawset"},
    {"rawget", nullptr, "rawget"},
    {"chr", "string", "char"},
    {"sub", "string", "sub"},
    {"tostr", nullptr, "tostring"},
    {"tonum", nullptr, "tonumber"},
    {"find", "string", "find"},
    {"match", "string", "match"},
    {"sbs", "string", "gsub"},
    {"format", "string", "format"},
    {"bnot", "bit", "bnot"},
    {"band", "bit", "band"},
    {"bor", "bit", "bor"},
    {"bxor", "bit", "bxor"},
    {"shl", "bit", "lshift"},
    {"shr", "bit", "arshift"},
    {"lshr", "bit", "rshift"},
    {"rotl", "bit", "rol"},
    {"rotr", "bit", "ror"},
    {"abs", "math", "abs"},
    {"flr", "math", "floor"},
    {"sqrt", "math", "sqrt"},
    {"max", "math", "max"},
    {"min", "math", "min"},
};

// Names only, with no value to compare, because the prelude defines these itself. A global added
// to the prelude must be listed here or the exact-set test fails.
constexpr const char* kPreludeGlobals[] = {
    "argtype", "add",   "del",   "all",       "foreach",   "split",        "ord",
    "atan2",   "cos",   "sin",   "mid",       "twv",       "warp",         "sqrdist",
    "dist",    "lerp",  "sqr",   "cub",       "pow",       "round",        "ceil",
    "sgn",     "srand", "rnd",   "irnd",      "_lib_init", "_lib_update",  "_lib_draw",
    "_lib_window_resize",        "_lib_window_focus",      "lib_call",
};

constexpr const char* kOriginals = "prelude_test.originals";

// The prelude's generator, in C++ 32-bit integers. The bit library reduces a
// number by adding 2^52 + 2^51 and keeping the double's low word; for the
// draw's product, which reaches 2^63, that is not the product's exact low bits.
int32_t bit_reduce(double d) {
    // At this magnitude doubles are one apart, so the addition rounds to an integer, ties to even,
    // and leaves its two's complement form in the low bits. 2.5 becomes 2, and 4294967301, which
    // is 2^32 + 5, becomes 5.
    const double shifted = d + 6755399441055744.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// Shifting as unsigned drops the bits that leave the top, as 32-bit arithmetic requires. The count
// must be from 0 to 31.
int32_t shl(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }
// The unsigned cast brings in zeros from the top instead of copies of the sign bit: lshr(-1, 7) is
// 0x1ffffff.
int32_t lshr(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) >> n); }

// A reference model kept in step with the Lua generator: a test makes one draw() here for each
// draw in the script. The initial words matter even for clock seeding, because reseed() draws from
// the current state before it replaces it.
struct PreludeRng {
    int32_t x = 123456789, y = 362436069, z = 521288629, w = 88675123, v = 886756453;

    void seed(int32_t s) {
        // The other four words are derived from x, so it is set first. All five are overwritten,
        // which makes the sequence after a seed independent of earlier draws. Seed 0 leaves y, z,
        // w and v at their initial constants.
        x = s;
        y = 362436069 ^ (x ^ shl(x, 3));
        z = 521288629 ^ (x ^ shl(x, 5));
        w = 88675123 ^ (x ^ shl(x, 7));
        v = 886756453 ^ (x ^ shl(x, 11));
    }

    int32_t draw() {
        // Mixes the oldest word before the moves below overwrite it; each word then moves down one
        // place and the new one enters at v.
        const int32_t t = x ^ lshr(x, 7);
        x = y;
        y = z;
        z = w;
        w = v;
        v = (v ^ shl(v, 6)) ^ (t ^ shl(t, 13));
        // By now y holds what was z before this draw. It is widened before doubling, since 2 * y +
        // 1 can leave the int32_t range. The product may be rounded, and bit_reduce() must see
        // that same rounded double to agree with Lua.
        const double product = (static_cast<double>(y) * 2 + 1) * static_cast<double>(v);
        // The mask clears the sign bit, so a draw lies between 0 and 2147483647.
        return bit_reduce(product) & 0x7fffffff;
    }

    // srand() without a seed, for the given seed base and counter.
    void reseed(int32_t base, int32_t count) {
        // For count 1 the counter part is 1 ^ 131072, or 131073. The draw in the next line makes
        // the new seed depend also on how many draws came before, so a reseed must happen at the
        // same point in both generators.
        const int32_t mixed = base ^ (count ^ shl(count, 17));
        seed(draw() ^ mixed);
    }
};

PreludeRng seeded(double s) {
    PreludeRng rng;
    // Seeds are reduced the way the bit library reduces its arguments, so fractions and values
    // beyond 32 bits are valid seeds here too.
    rng.seed(bit_reduce(s));
    return rng;
}

// The generator as init_rng leaves it with the stub clock.
PreludeRng after_init_rng() {
    PreludeRng rng;
    // Reads the same variables as the stubs, so it must run before a test changes the clock again.
    // With 12.3456 seconds the first part is floor(12345.6), or 12345.
    const int32_t base = static_cast<int32_t>(std::floor(g_clock_seconds * 1000)) ^ g_epoch_seconds;
    rng.reseed(base, 1);
    return rng;
}

// Lua's remainder takes the sign of the divisor, unlike fmod(): lua_mod(5, -3) is 5 - (-2 * -3) =
// -1, where fmod() gives 2.
double lua_mod(double a, double b) { return a - std::floor(a / b) * b; }

// Gives each test its own Lua state and the helpers to run snippets in it. outcome() leaves the
// result on top of the stack, and number_of() and numbers_of() depend on finding it there.
class PreludeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is set before furnish(), because the generator takes its first seed while the
        // state is being furnished.
        g_clock_seconds = 12.3456;
        g_epoch_seconds = 1700000000;
        furnish();
    }
    void TearDown() override { lua_close(L); }

    // A fresh state, as every reset of the engine makes one.
    void furnish() {
        // Lets a test call this again halfway through. Globals, hooks and stack values of the
        // previous state are gone afterwards, and TearDown() closes only the last one.
        if (L != nullptr) lua_close(L);
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        // Must come before the prelude runs, while the library tables can still be reached by
        // their global names.
        stash_originals();
        // Registered ahead of the prelude so that it can use the function while loading; by the
        // end of furnishing the global is gone again.
        lua_register(L, "is_table", api_is_table);
        // Mode "t" accepts source text only and refuses bytecode.
        ASSERT_EQ(luaL_loadbufferx(L, talvo_prelude_text, std::strlen(talvo_prelude_text), talvo_prelude_text, "t"), 0)
            << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
        // The clock functions are missing while the prelude's own chunk runs and present for the
        // post-registration snippet, so code that reads the clock on loading belongs in the
        // latter.
        lua_register(L, "t", stub_t);
        lua_register(L, "rawtime", stub_rawtime);
        ASSERT_EQ(luaL_dostring(L, scr_post_registration_text), 0) << lua_tostring(L, -1);
    }

    // Runs a script snippet (chunk "case", so positions read "case:<line>:").
    // Returns its first result as text, or "error: " and the error message.
    std::string outcome(const std::string& code) {
        // Clears whatever the previous snippet or a direct stack access left, so the result ends
        // up alone on the stack.
        lua_settop(L, 0);
        // A syntax error and a runtime error both leave their message on top, so one branch serves
        // both. Asking for exactly one result means that a snippet returning nothing gives "nil".
        if (luaL_loadbuffer(L, code.data(), code.size(), "=case") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        return describe(-1);
    }

    std::string error_of(const std::string& code) {
        const std::string result = outcome(code);
        // rfind() from position 0 tests for a prefix. The check does not end the test, so the next
        // line must cope with a result that is no error.
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << code << " returned " << result;
        // Drops the seven characters of "error: ". The minimum keeps substr() from throwing on a
        // shorter result: "ok" gives an empty string.
        return result.substr(std::min<size_t>(7, result.size()));
    }

    double number_of(const std::string& code) {
        const std::string result = outcome(code);
        // describe() has already turned a number on the stack into a string, because
        // lua_tostring() converts in place. So numeric strings pass too, and the value returned is
        // that text parsed back, with Lua's 14 significant digits. Comparisons to the last bit
        // need numbers_of().
        EXPECT_TRUE(lua_isnumber(L, -1)) << code << " gave " << result;
        return lua_tonumber(L, -1);
    }

    // The array part of the table the snippet returns.
    std::vector<double> numbers_of(const std::string& code) {
        const std::string result = outcome(code);
        std::vector<double> values;
        // A table is reported by its type name only, so it is still intact here and its elements
        // keep full double precision.
        if (!lua_istable(L, -1)) {
            ADD_FAILURE() << code << " gave " << result;
            return values;
        }
        // Stops at the first nil, so values after a hole are not returned. Each element is popped
        // before the next read, which keeps the table at index -1.
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) break;
            values.push_back(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        return values;
    }

    std::set<std::string> global_names() {
        std::set<std::string> names;
        lua_pushnil(L);
        while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
            // Pops the value but keeps the key, which lua_next() needs to continue. The keys must
            // be strings: lua_tostring() would convert a numeric key in place and upset the
            // traversal.
            lua_pop(L, 1);
            names.insert(lua_tostring(L, -1));
        }
        return names;
    }

    lua_State* L = nullptr;

private:
    // Lossy on purpose of comparison: nil and the string "nil" look alike, tables and functions
    // give only their type name, and a string is cut at an embedded NUL.
    std::string describe(int index) {
        switch (lua_type(L, index)) {
            case LUA_TNIL: return "nil";
            case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
            case LUA_TNUMBER:
            case LUA_TSTRING: return lua_tostring(L, index);
            default: return luaL_typename(L, index);
        }
    }

    // The library values the kept globals must be, out of scripts' reach.
    void stash_originals() {
        lua_newtable(L);
        for (const KeptGlobal& kept : kKept) {
            if (kept.library != nullptr) {
                lua_getglobal(L, kept.library);
                lua_getfield(L, -1, kept.field);
                // Removes the library table from under the field, so that the table being filled
                // is at -2 for lua_setfield() in both branches.
                lua_remove(L, -2);
            } else {
                lua_getglobal(L, kept.field);
            }
            lua_setfield(L, -2, kept.name);
        }
        // Pops the finished table, leaving the stack as it was. Scripts cannot reach the registry
        // without the debug library, so a snippet cannot alter these references.
        lua_setfield(L, LUA_REGISTRYINDEX, kOriginals);
    }
};

// Sandbox

TEST_F(PreludeTest, SandboxLeavesExactlyTheKeptAndPreludeGlobals) {
    // The four names here come on top of the two lists. Comparing whole sets catches a leaked
    // library name as well as a missing global.
    std::set<std::string> expected = {"t", "rawtime", "_S", "_O"};
    for (const KeptGlobal& kept : kKept) expected.insert(kept.name);
    for (const char* name : kPreludeGlobals) expected.insert(name);
    EXPECT_EQ(global_names(), expected);
}

TEST_F(PreludeTest, KeptGlobalsAreTheLibraryFunctions) {
    lua_getfield(L, LUA_REGISTRYINDEX, kOriginals);
    for (const KeptGlobal& kept : kKept) {
        lua_getfield(L, -1, kept.name);
        lua_getglobal(L, kept.name);
        // Compares identity without metamethods, so a wrapper that behaves the same would fail.
        // Two nils would pass, but the exact-set test catches a missing global.
        EXPECT_TRUE(lua_rawequal(L, -1, -2)) << kept.name;
        lua_pop(L, 2);
    }
    // The name _G must refer to the very table in which the thread looks up its globals, not to a
    // copy.
    EXPECT_EQ(outcome("return _G == getfenv(0)"), "true");
}

TEST_F(PreludeTest, RemovedLibraryNamesAreNil) {
    // furnish() registers is_table itself, so its absence shows that furnishing also cleans up its
    // own helpers.
    for (const char* name : {"print", "string", "math", "table", "pcall", "xpcall", "load", "loadstring", "dofile",
                             "require", "tostring", "tonumber", "os", "io", "debug", "coroutine", "bit", "jit",
                             "package", "select", "next", "assert", "collectgarbage", "module", "newproxy",
                             "is_table", "init_rng"}) {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
}

TEST_F(PreludeTest, StringMethodsStillReachTheStringLibrary) {
    // Methods are found through the metatable shared by strings, which does not need the global
    // "string". As an operand find() is cut to its first result, so the text ends in 3 for the
    // length and 2 for the position.
    EXPECT_EQ(outcome("local s = 'abc' return s:upper() .. s:rep(2) .. s:len() .. ('a,b'):find(',')"),
              "ABCabcabc32");
}

TEST_F(PreludeTest, LibraryHookTablesStartEmptyInEveryFreshState) {
    // Returns the name of the first hook global that is not a table, otherwise the total number of
    // entries, so "0" means that all five are tables and empty.
    const std::string count =
        "local n = 0 "
        "for _, name in ipairs({'_lib_init', '_lib_update', '_lib_draw', '_lib_window_resize', "
        "                       '_lib_window_focus'}) do "
        "  if type(_G[name]) ~= 'table' then return name end "
        "  for _ in pairs(_G[name]) do n = n + 1 end "
        "end "
        "return n";
    EXPECT_EQ(outcome(count), "0");
    EXPECT_EQ(outcome("add(_lib_update, print) _lib_draw.x = 1 return 'ok'"), "ok");
    furnish();
    EXPECT_EQ(outcome(count), "0");
}

// Argument checks

TEST_F(PreludeTest, ArgumentErrorsNameTheCallAndItsLine) {
    // A missing argument is reported as "got nil", not with the "no value" of Lua's own library
    // functions. The snippets assign no globals, so they can share one state.
    const Case cases[] = {
        {"add(nil, 1)", "case:1: bad argument #1 to 'add' (table expected, got nil)"},
        {"add({}, 1, 'x')", "case:1: bad argument #3 to 'add' (number expected, got string)"},
        {"del(5, 1)", "case:1: bad argument #1 to 'del' (table expected, got number)"},
        {"all('abc')", "case:1: bad argument #1 to 'all' (table expected, got string)"},
        {"foreach({}, 5)", "case:1: bad argument #2 to 'foreach' (function expected, got number)"},
        {"split('a,b', 44)", "case:1: bad argument #2 to 'split' (string expected, got number)"},
        {"split(12, ',')", "case:1: bad argument #1 to 'split' (string expected, got number)"},
        {"atan2(1)", "case:1: bad argument #2 to 'atan2' (number expected, got nil)"},
        {"cos('x')", "case:1: bad argument #1 to 'cos' (number expected, got string)"},
        {"sin({})", "case:1: bad argument #1 to 'sin' (number expected, got table)"},
        {"mid(1, 2, {})", "case:1: bad argument #3 to 'mid' (number expected, got table)"},
        {"twv()", "case:1: bad argument #1 to 'twv' (number expected, got nil)"},
        {"warp(0, 1, 'n')", "case:1: bad argument #3 to 'warp' (number expected, got string)"},
        {"sqrdist(1, 2, 3)", "case:1: bad argument #4 to 'sqrdist' (number expected, got nil)"},
        {"dist(1, true)", "case:1: bad argument #2 to 'dist' (number expected, got boolean)"},
        {"lerp(1, 2)", "case:1: bad argument #3 to 'lerp' (number expected, got nil)"},
        {"sqr('q')", "case:1: bad argument #1 to 'sqr' (number expected, got string)"},
        {"cub(cub)", "case:1: bad argument #1 to 'cub' (number expected, got function)"},
        {"pow(2, '2x')", "case:1: bad argument #2 to 'pow' (number expected, got string)"},
        {"round(nil)", "case:1: bad argument #1 to 'round' (number expected, got nil)"},
        {"ceil(false)", "case:1: bad argument #1 to 'ceil' (number expected, got boolean)"},
        {"sgn('-')", "case:1: bad argument #1 to 'sgn' (number expected, got string)"},
        {"srand({})", "case:1: bad argument #1 to 'srand' (number expected, got table)"},
        {"rnd('many')", "case:1: bad argument #1 to 'rnd' (number expected, got string)"},
        {"irnd()", "case:1: bad argument #1 to 'irnd' (number expected, got nil)"},
        // The position is the calling line, the name the one that line used.
        {"local x = 1\n\nlocal c = cos\nc(x)\nc('z')", "case:5: bad argument #1 to 'c' (number expected, got string)"},
        {"local m = {f = sqr}\nm.f('q')", "case:2: bad argument #1 to 'f' (number expected, got string)"},
        {"local function check(v)\n  argtype(v, 2, 'string')\nend\ncheck(7)",
         "case:4: bad argument #2 to 'check' (string expected, got number)"},
        // Lua knows no name for a function taken from an array slot.
        {"({sgn})[1]('q')", "case:1: bad argument #1 to '?' (number expected, got string)"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.code), c.expected) << c.code;
}

TEST_F(PreludeTest, NumberChecksAcceptNumericStrings) {
    EXPECT_EQ(number_of("return cos('0')"), 1);
    EXPECT_EQ(number_of("return sqr(' 3 ')"), 9);
    // The hexadecimal string is converted as well: 16 squared is 256.
    EXPECT_EQ(number_of("return pow('0x10', '2')"), 256);
    EXPECT_EQ(outcome("local t = {'a'} add(t, 'b', '1') return concat(t)"), "ba");
}

// Tables and strings

TEST_F(PreludeTest, TableFunctions) {
    // Some cases change the table while all() walks it. Deleting 'a' while at 'b' moves 'c' from
    // slot 3 to slot 2, so an iterator that simply stepped to slot 3 would miss it. The cases with
    // holes show that del() and all() stop at the first nil, and the 'a','b','a','c' case that
    // del() removes only the first match.
    const Case cases[] = {
        {"local t = {1, 2} add(t, 3) return concat(t, ',')", "1,2,3"},
        {"local t = {1, 2} add(t, 0, 1) return concat(t, ',')", "0,1,2"},
        {"local t = {1, 2} add(t, nil) return #t", "2"},
        {"local t = {'a', 'b', 'a', 'c'} del(t, 'a') return concat(t, ',')", "b,a,c"},
        {"local t = {'a', 'b'} del(t, 'z') del(t, nil) return concat(t, ',')", "a,b"},
        {"local t = {1, 2, nil, 4} del(t, 4) return t[4]", "4"},
        {"local out = {} for v in all({1, 2, nil, 4}) do add(out, v) end return concat(out, ',')", "1,2"},
        {"local out = {} for v in all({}) do add(out, v) end return #out", "0"},
        // A nil first slot ends the iteration at once.
        {"local out = {} for v in all({nil, 5}) do add(out, v) end return #out", "0"},
        {"local t, out = {1, 2, 3, 4}, {} for v in all(t) do add(out, v) del(t, v) end "
         "return concat(out, ',') .. '|' .. #t",
         "1,2,3,4|0"},
        {"local t, out = {'a', 'b', 'c'}, {} for v in all(t) do add(out, v) if v == 'b' then del(t, 'a') end end "
         "return concat(out, ',')",
         "a,b,c"},
        {"local t, out = {1, 2}, {} for v in all(t) do add(out, v) if v == 1 then add(t, 9) end end "
         "return concat(out, ',')",
         "1,2,9"},
        {"local out = {} foreach({'x', 'y', 'z'}, function(v) add(out, v) end) return concat(out)", "xyz"},
        {"return ord('A')", "65"},
        {"return ord('AB', 2)", "66"},
        {"return ord('')", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.code), c.expected) << c.code;
}

TEST_F(PreludeTest, SplitTakesEverySeparatorCharacterLiterally) {
    struct SplitCase {
        const char* text;       // Lua literals
        const char* separator;
        const char* parts;      // joined with '|', then '#' and the count
    };
    // Each character of the separator splits on its own, and empty pieces are dropped. With 'lo',
    // "hello world" loses each l and o and leaves "he", " w", "r" and "d". With '%a' only the
    // percent sign and the letter a split; read as a Lua pattern it would match every letter and
    // lose the b.
    const SplitCase cases[] = {
        {"'a,b,,c'", "','", "a|b|c#3"},
        {"',a,,b,'", "','", "a|b#2"},
        {"'1-2-3'", "'-'", "1|2|3#3"},
        {"'50%off%now'", "'%'", "50|off|now#3"},
        {"'a.b.c'", "'.'", "a|b|c#3"},
        {"'x]y'", "']'", "x|y#2"},
        {"'a]b^c'", "']^'", "a|b|c#3"},
        {"'p^q'", "'^'", "p|q#2"},
        {"'m[n'", "'['", "m|n#2"},
        {"'(x)'", "'()'", "x#1"},
        {"'a+b*c?d$e'", "'+*?$'", "a|b|c|d|e#5"},
        {"'a b\\tc'", "' \\t'", "a|b|c#3"},
        {"'hello world'", "'lo'", "he| w|r|d#4"},
        {"'a1b2c'", "'12'", "a|b|c#3"},
        {"'a%ab'", "'%a'", "b#1"},
        {"'a\\0b'", "'\\0'", "a|b#2"},
        {"''", "','", "#0"},
        {"',,,'", "','", "#0"},
        // No separator characters: the whole text is one run.
        {"'abc'", "''", "abc#1"},
        {"''", "''", "#0"},
    };
    for (const SplitCase& c : cases) {
        // The count tells apart results that join to the same text: an empty table gives "#0", a
        // table holding one empty string would give "#1".
        const std::string code = std::string("local r = split(") + c.text + ", " + c.separator +
                                 ") return concat(r, '|') .. '#' .. #r";
        EXPECT_EQ(outcome(code), c.parts) << code;
    }
}

// Maths

TEST_F(PreludeTest, MathsFunctionsAtTheirStatedValues) {
    struct MathsCase {
        const char* code;
        double result;
    };
    // Angles are in turns, so cos(0.5) is -1, and atan2 takes x first, so atan2(0, 1) is a quarter
    // turn. round() takes halves upwards: -0.5 gives 0 and 2.5 gives 3. warp() gives the shorter
    // signed way round a loop: from 0 to 3 on length 4 is one step back, -1. mid() with two
    // arguments behaves as if the third were 0.
    const MathsCase cases[] = {
        {"mid(5, 1)", 1},        {"mid(2, 8, 4)", 4},       {"mid(9, 3, 5)", 5},      {"mid(-1, -3)", -1},
        {"mid(4, 4, 9)", 4},     {"sgn(0)", 1},             {"sgn(-0.1)", -1},        {"sgn(3)", 1},
        {"round(-0.5)", 0},      {"round(2.5)", 3},         {"round(-1.6)", -2},      {"ceil(1.2)", 2},
        {"ceil(-1.2)", -1},      {"ceil(3)", 3},            {"cos(0)", 1},            {"cos(0.5)", -1},
        {"cos(1)", 1},           {"cos(-0.5)", -1},         {"cos(0.25)", 0},         {"cos(0.75)", 0},
        {"sin(0.25)", 1},        {"sin(0)", 0},             {"sin(0.75)", -1},        {"sin(-0.25)", -1},
        {"atan2(1, 0)", 0},      {"atan2(0, 1)", 0.25},     {"atan2(-1, 0)", 0.5},    {"atan2(0, -1)", -0.25},
        {"atan2(1, 1)", 0.125},  {"atan2(-1, 1)", 0.375},   {"atan2(-1, -1)", -0.375}, {"atan2(1, -1)", -0.125},
        {"twv(0)", 1},           {"twv(0.25)", 0},          {"twv(0.5)", -1},         {"twv(-1.25)", 0},
        {"warp(0, 3, 4)", -1},   {"warp(10, 350, 360)", -20}, {"warp(350, 10, 360)", 20},
        {"sqrdist(3, 4)", 25},   {"sqrdist(1, 1, 4, 5)", 25}, {"dist(-3, 4)", 5},     {"dist(1, 1, 4, 5)", 5},
        {"lerp(2, 4, 0.25)", 2.5}, {"lerp(2, 4, 0)", 2},    {"lerp(2, 4, 1)", 4},     {"sqr(-1.5)", 2.25},
        {"cub(-2)", -8},         {"pow(2, 10)", 1024},      {"pow(9, 0.5)", 3},
    };
    // Exact comparison works because number_of() reads the value back from 14-digit text, which
    // hides an error in the last bit.
    for (const MathsCase& c : cases)
        EXPECT_EQ(number_of(std::string("return ") + c.code), c.result) << c.code;

    // Without a third argument the loop has length 1. These inputs have no exact binary form,
    // hence the tolerance.
    EXPECT_NEAR(number_of("return warp(0.9, 0.1)"), 0.2, 1e-12);
    EXPECT_NEAR(number_of("return warp(0.1, 0.9)"), -0.2, 1e-12);
    // NaN compares unequal to itself, so this case cannot go in the table above.
    EXPECT_TRUE(std::isnan(number_of("return atan2(0, 0)")));
}

// The polynomials exactly as stated, computed here independently.
double stated_cos(double a) {
    // Folds the angle into a triangle wave between 1 and -1: a = 0 gives 1, 0.25 gives 0 and 0.5
    // gives -1. The polynomial below then needs to hold on that range only.
    const double p = std::fabs(4 * lua_mod(std::fabs(a), 1) - 2) - 1;
    const double q = p * p;
    // Keep the grouping of the factors: another order can round differently, and the result is
    // compared within 4 units in the last place.
    const double c = 1.5707963267948965580 * p - 0.64581411791873211126 * q * p +
                     0.079239255452774770561 * (q * q) * p - 0.0042214643289391062808 * (q * q * q) * p;
    // At p = 1 the coefficients add up to 1 only approximately, so the sum could otherwise end
    // just outside the range.
    return std::clamp(c, -1.0, 1.0);
}

double stated_atan(double a) {
    // Gives turns, for |a| up to 1. At a = 1 the correction term vanishes and exactly 0.125
    // remains.
    return 0.125 * a - a * (std::fabs(a) - 1) * (0.03894521457 + 0.01055197272 * std::fabs(a));
}

double stated_atan2(double x, double y) {
    // Each branch divides the smaller magnitude by the larger, which keeps the argument of
    // stated_atan() within -1 to 1. For (1, 1) the test y < x fails, giving 0.25 - 0.125 = 0.125.
    // The lines below rely on the earlier returns: the next one is reached only with y negative
    // when x is not.
    if (x >= 0 && y >= 0) return y < x ? stated_atan(y / x) : 0.25 - stated_atan(x / y);
    if (x >= 0) return -y < x ? stated_atan(y / x) : -0.25 - stated_atan(x / y);
    if (y >= 0) return y < -x ? stated_atan(y / x) + 0.5 : 0.25 - stated_atan(x / y);
    return y > x ? stated_atan(y / x) - 0.5 : -0.25 - stated_atan(x / y);
}

TEST_F(PreludeTest, CosAndSinFollowThePolynomialAndTheCircle) {
    const std::vector<double> values =
        numbers_of("local r = {} for i = 0, 800 do add(r, cos((i - 400) / 100)) add(r, sin((i - 400) / 100)) end "
                   "return r");
    // 801 angles from -4 to 4 turns, each adding a cosine and then a sine. The indexing below
    // depends on that interleaving.
    ASSERT_EQ(values.size(), 1602u);
    for (int i = 0; i <= 800; ++i) {
        const double a = (i - 400) / 100.0;
        EXPECT_DOUBLE_EQ(values[2 * i], stated_cos(a)) << "cos " << a;
        // The sine must be the cosine polynomial a quarter turn earlier, including its rounding;
        // the two checks after this one only require it to lie close to the true circle.
        EXPECT_DOUBLE_EQ(values[2 * i + 1], stated_cos(a - 0.25)) << "sin " << a;
        EXPECT_NEAR(values[2 * i], std::cos(2 * std::numbers::pi * a), 1e-5) << "cos " << a;
        EXPECT_NEAR(values[2 * i + 1], std::sin(2 * std::numbers::pi * a), 1e-5) << "sin " << a;
    }
}

TEST_F(PreludeTest, Atan2FollowsThePolynomialInEveryQuadrant) {
    const std::vector<double> values = numbers_of(
        "local r = {} for x = -20, 20 do for y = -20, 20 do if x ~= 0 or y ~= 0 then add(r, atan2(x, y)) end end end "
        "return r");
    ASSERT_EQ(values.size(), 41u * 41u - 1);
    size_t k = 0;
    for (int x = -20; x <= 20; ++x) {
        for (int y = -20; y <= 20; ++y) {
            // Skips the origin exactly as the Lua loop does. Loop order and skips must match on
            // both sides, because k pairs the values by position alone.
            if (x == 0 && y == 0) continue;
            const double got = values[k++];
            EXPECT_DOUBLE_EQ(got, stated_atan2(x, y)) << x << ", " << y;
            // std::atan2() takes y first and returns radians, so the arguments are swapped and the
            // result is divided by a full circle.
            double error = got - std::atan2(y, x) / (2 * std::numbers::pi);
            error -= std::round(error);  // 0.5 and -0.5 are the same angle
            EXPECT_NEAR(error, 0, 3e-4) << x << ", " << y;
        }
    }
}

// Random generator

std::string draws(int count, const char* draw = "rnd()") {
    // The text ends in a return statement, so it must be the last part of a snippet; callers put
    // their srand() in front, with a space between.
    return "local r = {} for i = 1, " + std::to_string(count) + " do r[i] = " + draw + " end return r";
}

TEST_F(PreludeTest, SeededSequencesMatchTheGenerator) {
    struct SeedCase {
        const char* seed;  // Lua literal
        double value;
    };
    // Covers numeric strings, fractions and values beyond 32 bits: 4294967301 must act as seed 5,
    // and 2.5 as seed 2.
    const SeedCase cases[] = {
        {"1", 1}, {"-123456789", -123456789}, {"4294967301", 4294967301.0}, {"'77'", 77}, {"2.5", 2.5}, {"0", 0},
    };
    for (const SeedCase& c : cases) {
        PreludeRng rng = seeded(c.value);
        const std::vector<double> got = numbers_of(std::string("srand(") + c.seed + ") " + draws(40));
        // Without the size check a short result would pass, as the loop compares only what was
        // returned.
        ASSERT_EQ(got.size(), 40u) << c.seed;
        for (double value : got) EXPECT_EQ(value, rng.draw()) << "seed " << c.seed;
    }
}

// Long enough for the loop to be compiled: the compiled draw must agree.
TEST_F(PreludeTest, HotLoopDrawsMatchTheGenerator) {
    PreludeRng rng = seeded(42);
    const std::vector<double> got = numbers_of("srand(42) " + draws(20000));
    ASSERT_EQ(got.size(), 20000u);
    int mismatches = 0;
    // Counts the differences so that a divergence gives one failure instead of thousands: once the
    // states part, most later values differ too.
    for (double value : got) mismatches += value != rng.draw();
    EXPECT_EQ(mismatches, 0);
}

TEST_F(PreludeTest, ScaledAndIntegerDraws) {
    {
        PreludeRng rng = seeded(3);
        // The draw is scaled by 2^-31 before multiplying by 10, so results stay below 10. The
        // factors are applied in this order because the doubles are compared exactly.
        for (double value : numbers_of("srand(3) " + draws(30, "rnd(10)")))
            EXPECT_EQ(value, rng.draw() * (1 / 2147483648.0) * 10);
    }
    // The remainder follows the sign of n, so 6 gives 0 to 5 and -3 gives -2 to 0. With 2.5 the
    // remainder can be fractional, such as 3 mod 2.5 = 0.5, and floor() makes it 0.
    for (double n : {6.0, -3.0, 2.5}) {
        PreludeRng rng = seeded(5);
        char draw[32];
        std::snprintf(draw, sizeof draw, "irnd(%g)", n);
        for (double value : numbers_of(std::string("srand(5) ") + draws(30, draw)))
            EXPECT_EQ(value, std::floor(lua_mod(rng.draw(), n))) << draw;
    }
    {
        PreludeRng rng = seeded(9);
        const std::string got = outcome("srand(9) local t, r = {'a', 'b', 'c'}, {} "
                                        "for i = 1, 30 do r[i] = rnd(t) end return concat(r)");
        std::string expected;
        // Draws are not negative, so % 3 gives 0 to 2, standing for the Lua slots 1 to 3.
        for (int i = 0; i < 30; ++i) expected += static_cast<char>('a' + rng.draw() % 3);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(PreludeTest, EdgeDraws) {
    // irnd of 0 is 0 and still takes a draw, like every other draw.
    PreludeRng rng = seeded(11);
    std::vector<double> expected;
    for (int i = 0; i < 3; ++i) {
        rng.draw();
        expected.push_back(0);
    }
    // The two plain draws match only if each irnd of zero advanced the state once. rnd(false) acts
    // as a call without an argument.
    expected.push_back(rng.draw());
    expected.push_back(rng.draw());
    EXPECT_EQ(numbers_of("srand(11) return {irnd(0), irnd(0), irnd('0'), rnd(), rnd(false)}"), expected);

    EXPECT_EQ(outcome("return rnd({})"), "nil");
}

TEST_F(PreludeTest, FreshStateIsSeededFromTheClock) {
    // The ten draws below and the reseeds after them continue from this one state. An extra draw
    // on either side would break the later comparisons, because reseed() starts with a draw.
    PreludeRng rng = after_init_rng();
    for (double value : numbers_of(draws(10))) EXPECT_EQ(value, rng.draw());

    // srand() reseeds from the clock's seed base and a counter of reseeds.
    const int32_t base = static_cast<int32_t>(std::floor(g_clock_seconds * 1000)) ^ g_epoch_seconds;
    // Starts at 2 because furnishing the state has used count 1.
    for (int32_t count : {2, 3}) {
        rng.reseed(base, count);
        for (double value : numbers_of("srand() " + draws(5))) EXPECT_EQ(value, rng.draw()) << count;
    }

    // Repeats the check with a negative epoch value: floor(0.5 * 1000) is 500, and 500 ^ -5 gives
    // a base of -497.
    g_clock_seconds = 0.5;
    g_epoch_seconds = -5;
    furnish();
    rng = after_init_rng();
    for (double value : numbers_of(draws(10))) EXPECT_EQ(value, rng.draw());
}

// Library hooks

TEST_F(PreludeTest, LibCallRunsEveryHookOfTheTableWithTheArguments) {
    // lib_call() puts "_lib" before the name it is given, so '_custom' finds _lib_custom, and a
    // name without a table does nothing. The first case shows that a nil between two arguments
    // keeps its place. The cases share one state and leave their hooks behind, so each uses a
    // different hook name.
    const Case cases[] = {
        {"local log = {} "
         "for i = 1, 3 do _lib_update[i] = function(a, b, c) add(log, i .. tostr(a) .. tostr(b) .. tostr(c)) end end "
         "lib_call('_update', 'x', nil, 3) return concat(log, ' ')",
         "1xnil3 2xnil3 3xnil3"},
        {"_lib_custom = {function(v) hit = v end} lib_call('_custom', 'ok') return hit", "ok"},
        {"lib_call('_nothing') return 'fine'", "fine"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.code), c.expected) << c.code;

    // The message is that of pairs(), which receives the non-table; only this part is checked, not
    // any position before it.
    EXPECT_THAT(error_of("_lib_draw = 5 lib_call('_draw')"),
                ::testing::HasSubstr("bad argument #1 to 'pairs' (table expected, got number)"));
}

TEST_F(PreludeTest, AnErrorInALibraryHookStopsTheRest) {
    // Level 0 makes error() add no position, so the message arrives unchanged.
    EXPECT_EQ(outcome("log = {} "
                      "_lib_init[1] = function() add(log, 1) end "
                      "_lib_init[2] = function() error('boom', 0) end "
                      "_lib_init[3] = function() add(log, 3) end "
                      "lib_call('_init')"),
              "error: boom");
    // log is a global so that this second snippet, a separate chunk in the same state, can still
    // read it. Only the first hook left an entry.
    EXPECT_EQ(outcome("return concat(log, ',')"), "1");
}

// Which globals are read at call time

TEST_F(PreludeTest, SomeFunctionsReadKeptGlobalsAtCallTime) {
    // Each case swaps a kept global and expects a changed result. With tonum fixed at 0.5, cos()
    // gives -1. With a deli that only notes the slot, del() passes 2 and the table keeps both
    // items, hence "22". In the case with rnd returning 5, bxor hands back its first argument, so
    // srand() must seed with 5, which shows that it calls the global rnd for its draw.
    const Case cases[] = {
        {"type = function() return 'thing' end add(nil)",
         "error: case:1: bad argument #1 to 'add' (table expected, got thing)"},
        {"tonum = function() return 0.5 end return cos('anything')", "-1"},
        {"ipairs = function() return function() end end local t = {1} del(t, 1) return #t", "1"},
        {"local seen deli = function(t, i) seen = i end local t = {'a', 'b'} del(t, 'b') return seen .. #t", "22"},
        {"all = function() local done return function() if not done then done = true return 'x' end end end "
         "local out = {} foreach({1, 2}, function(v) add(out, v) end) return concat(out)",
         "x"},
        {"bxor = function() return 7 end srand() local a = rnd() srand(7) return a == rnd()", "true"},
        {"bxor = function(a) return a end rnd = function() return 5 end srand() rnd = _S.rnd "
         "local a = rnd() srand(5) return a == rnd()",
         "true"},
        {"type = function() return 'table' end return rnd('abc')", "nil"},
        {"local calls = 0 pairs = function(t) calls = calls + 1 return ipairs(t) end lib_call('_update') return calls",
         "1"},
        {"local G = _G _G = {_lib_update = {function() G.hit = 'yes' end}} lib_call('_update') _G = G return hit",
         "yes"},
    };
    for (const Case& c : cases) {
        // A replaced global would carry over into the next case, so each starts from a fresh
        // state.
        furnish();
        EXPECT_EQ(outcome(c.code), c.expected) << c.code;
    }
}

TEST_F(PreludeTest, OtherFunctionsKeepTheirPrivateCopies) {
    // The counterpart: the removed or replaced globals must make no difference. The first sum is 1
    // + 2 + 5 - 1 + 2 = 9. srand(1) still works without bxor, unlike srand() without a seed, which
    // the test above shows calling it. irnd(1) is 0 for any draw, so that part checks only that
    // the call succeeds.
    const Case cases[] = {
        {"flr, abs, sqrt, max, min = nil return round(1.4) + ceil(1.2) + dist(3, 4) + twv(0.5) + mid(1, 3, 2)", "9"},
        {"add, argtype = nil return concat(split('a,b', ','), '+')", "a+b"},
        {"srand(1) local a = rnd() bxor, band, shl, lshr = nil srand(1) return a == rnd() and irnd(1) == 0", "true"},
        {"error = function() end add(nil)", "error: case:1: bad argument #1 to 'add' (table expected, got nil)"},
        {"ipairs, deli = nil local t = {} add(t, 1) add(t, 2, 1) return concat(t)", "21"},
    };
    for (const Case& c : cases) {
        furnish();
        EXPECT_EQ(outcome(c.code), c.expected) << c.code;
    }
}

}  // namespace
