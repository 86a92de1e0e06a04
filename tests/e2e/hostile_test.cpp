// Hostile scripts: every engine function this build registers is called with
// hostile arguments (nil, booleans, NaN, infinities, huge numbers, -1, 2^31,
// 2^32, a huge and an empty string, strings with a zero byte and with invalid
// UTF-8, a table, a function) in every argument position and count, by the
// shipped runtime in a folder of its own, as the user nobody when the tests
// run as root. The game must neither crash nor hang, and under the sanitizer
// build (scripts/test.sh) it must leave no sanitizer report.
//
// The sandbox has no pcall, so a call that reports an error ends the game:
// the game is started again from the next call. By default every function
// gets a fixed share of its calls; TALVO_HOSTILE=full runs all of them
// (scripts/hostile.sh). Steam and Discord are also called with them on (the
// test runtime's own Steam and Discord), each action in turn, with a frame
// after every call so that finished Steam calls reach their handlers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "talvo/core/script_api.h"

namespace {

// Calls that end, restart, wait for or reach outside the game by design.
const std::set<std::string_view> kLeftOut = {
    "abort", "abort_brutal", "quit", "stop", "reset", "run", "load", "step", "talvo_step", "resume",
    "url", "folder", "export",
};
// Calls that wait as long as they are told: only small numbers go to them.
const std::set<std::string_view> kBounded = {"sleep", "freeze"};

constexpr double kLaunchSeconds = 120;
// A function with more failures than this is not followed further.
constexpr int kMostFailures = 5;

bool registered(std::string_view name) {
    for (std::string_view n : scr_registered_names())
        if (n == name) return true;
    return false;
}

bool full_sweep() {
    const char* mode = std::getenv("TALVO_HOSTILE");
    return mode && std::string_view(mode) == "full";
}

// Where the calls run: without a window, by the shipped runtime, and in one
// window when this build has windows, by the test runtime, which cuts the
// boot splash (four seconds at every start) to nothing. By default each
// function gets one in `stride` of its calls.
struct Setting {
    const char* name;
    const char* prologue;  // Lua run before the calls
    bool test_build;
    int stride;
    bool online = false;  // Steam and Discord running; their actions are called
};
std::vector<Setting> settings() {
    std::vector<Setting> all = {{"no_window", "", false, 16}};
    if (registered("newwin")) all.push_back({"one_window", "newwin('hostile', 64, 48)", true, 16});
    if (registered("steam"))
        all.push_back({"online", "fpslimit(0) steam('init', 480) discord('init', '1')", true, 32, true});
    return all;
}

// The actions of the online functions: the first argument of every call.
const std::pair<const char*, std::vector<const char*>> kOnlineActions[] = {
    {"steam", {"init", "time", "username", "set_achievement", "get_achievement", "clear_achievement", "set_stat_int",
               "set_stat_float", "get_stat_int", "get_stat_float", "detect_overlay"}},
    {"steamlb", {"init", "size", "rank", "ready", "submit", "request", "retrieve"}},
    {"steamws", {"new", "update", "subbed", "updating", "downloading", "on_install", "error"}},
    {"discord", {"init", "activity"}},
};

struct Case {
    Setting setting;
    std::string function;
    int phase;  // which share of the calls the default run takes
    std::string action;  // the first argument of every call, when not empty
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.setting.name << " " << c.function << " " << c.action; }

std::vector<Case> cases() {
    std::vector<Case> all;
    int index = 0;
    for (const Setting& setting : settings()) {
        if (setting.online) {
            for (const auto& [function, actions] : kOnlineActions)
                for (const char* action : actions) all.push_back({setting, function, index++ % setting.stride, action});
            continue;
        }
        for (std::string_view name : scr_registered_names())
            if (!kLeftOut.contains(name)) all.push_back({setting, std::string(name), index++ % setting.stride, ""});
    }
    return all;
}

// The driver. Call n (counted from 1 over the whole sweep) runs when n is at
// least `first` and n % stride == phase; each logs "hostile <n> <call>" first.
constexpr const char* kDriver = R"lua(
local name, first, stride, phase, bounded, action = NAME, tonum(EXE_ARGS[1]), STRIDE, PHASE, BOUNDED, ACTION
local f = sub(name, 1, 3) == '_o_' and _O[sub(name, 4)] or _G[name]
if type(f) ~= 'function' then error('no engine function ' .. name) end
local finish = quit or stop
local huge = 'x'
for i = 1, 20 do huge = huge .. huge end
huge = huge .. 'x'

local values, shown, count = {}, {}, 0
local function value(v, text)
  count = count + 1
  values[count], shown[count] = v, text
end
value(nil, 'nil') value(true, 'true') value(false, 'false') value(0 / 0, 'nan') value(1 / 0, 'inf')
value(-1 / 0, '-inf') value(1e300, '1e300') value(-1, '-1') value(2 ^ 31, '2^31') value(2 ^ 32, '2^32')
value(huge, 'huge string') value('', "''") value('a\0b', "'a\\0b'")
value('\255\254\192\175\237\160\128', 'invalid utf-8') value({}, '{}') value(function() end, 'function')
-- Waiting calls get no large number; the other arguments are ordinary.
local function allowed(k) return not (bounded and type(values[k]) == 'number' and values[k] > 0.01) end
local fill = bounded and 0 or 1

local args, text, n = {}, {}, 0
local function call(argc)
  n = n + 1
  if n < first or n % stride ~= phase then return end
  local shown = concat(text, ', ', 1, argc)
  if action then
    log('hostile ' .. n .. ' ' .. name .. "('" .. action .. "'" .. (argc > 0 and ', ' or '') .. shown .. ')')
    f(action, unpack(args, 1, argc))
  else
    log('hostile ' .. n .. ' ' .. name .. '(' .. shown .. ')')
    f(unpack(args, 1, argc))
  end
  AFTER
end

PROLOGUE
-- Every count, every argument the same value.
call(0)
for argc = 1, 12 do
  for k = 1, count do
    if allowed(k) then
      for i = 1, argc do args[i], text[i] = values[k], shown[k] end
      call(argc)
    end
  end
end
-- Every count and position: one hostile value among ordinary ones.
for argc = 1, 12 do
  for at = 1, argc do
    for k = 1, count do
      if allowed(k) then
        for i = 1, argc do args[i], text[i] = fill, tostr(fill) end
        args[at], text[at] = values[k], shown[k]
        call(argc)
      end
    end
  end
end
log('hostile done')
finish()
)lua";

std::string driver(const Case& c, int stride) {
    std::string script = kDriver;
    const auto replace = [&script](const std::string& key, const std::string& text) {
        script.replace(script.find(key), key.size(), text);
    };
    replace("NAME", "'" + c.function + "'");
    replace("STRIDE", std::to_string(stride));
    replace("PHASE", std::to_string(stride == 1 ? 0 : c.phase));
    replace("BOUNDED", kBounded.contains(c.function) ? "true" : "false");
    replace("ACTION", c.action.empty() ? "nil" : "'" + c.action + "'");
    replace("AFTER", c.setting.online ? "talvo_step()" : "");
    replace("PROLOGUE", c.setting.prologue);
    return script;
}

// The last call a run started, from its log: its number and the line; 0 and
// "" when it started none.
std::pair<long, std::string> last_call(const std::string& log) {
    const std::string marker = "  . hostile ";
    const size_t at = log.rfind("\n" + marker);
    if (at == std::string::npos) return {0, ""};
    const size_t end = log.find('\n', at + 1);
    const std::string line = log.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    return {std::atol(line.c_str() + marker.size()), line.substr(marker.size())};
}

class HostileCalls : public ::testing::TestWithParam<Case> {};

TEST_P(HostileCalls, NeitherCrashNorHang) {
    const Case& c = GetParam();
    Game game(driver(c, full_sweep() ? 1 : c.setting.stride));
    RunOptions options;
    options.test_build = c.setting.test_build;
    options.unprivileged = true;
    options.timeout_seconds = kLaunchSeconds;
    if (c.setting.online) options.env = {{"TALVO_TEST_ONLINE", "1"}};  // read by the test runtime only
    long first = 1;
    int launches = 0, failures = 0;
    while (failures < kMostFailures) {
        options.args = {std::to_string(first)};
        const GameRun run = game.run(options);
        ++launches;
        if (run.log.find("\n  . hostile done\n") != std::string::npos) break;
        const auto [last, call] = last_call(run.log);
        const std::string report = sanitizer_report(run.exit_code, run.err);
        const bool failed = run.timed_out || run.signal != 0 || run.exit_code != 0 || !report.empty();
        if (last < first) {
            ADD_FAILURE() << "the game stopped before its first call (from call " << first << "):\n"
                          << run.log << run.err;
            break;
        }
        if (failed) {
            ++failures;
            ADD_FAILURE() << (run.timed_out ? "hang" : "crash") << " at call " << call << " (exit code "
                          << run.exit_code << ", signal " << run.signal << ")\n" << report;
        } else if (run.log.find("\nERR ", run.log.find(call)) == std::string::npos) {
            ++failures;
            ADD_FAILURE() << "the game ended without an error at call " << call;
        }
        // Each error leaves a crash log behind: only the last one is kept.
        for (const auto& entry : std::filesystem::directory_iterator(game.dir()))
            if (entry.path().filename().string().starts_with("crash_log")) std::filesystem::remove(entry.path());
        first = last + 1;
    }
    RecordProperty("launches", launches);
}

INSTANTIATE_TEST_SUITE_P(Engine, HostileCalls, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const Case& c = info.param;
                             return std::string(c.setting.name) + "_" + c.function + (c.action.empty() ? "" : "_") +
                                    c.action;
                         });

}  // namespace
