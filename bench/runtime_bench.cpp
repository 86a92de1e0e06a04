// Whole-runtime figures: time from start to "Running...", frames per second
// of an empty game with no frame limit, and of the scenes of whole frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "game_process.h"
#include "xvfb.h"

namespace {

void BM_StartToRunning(benchmark::State& state) {
    const std::string dir = bench_prepare_game("start", "stop()");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int fd;
        const pid_t pid = bench_start_game(dir, &fd);
        bench_read_until(fd, "Running...");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        bench_finish(pid, fd);
    }
}
BENCHMARK(BM_StartToRunning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Frames per second of a game run for two seconds with no frame limit: the
// script logs its own count and stops.
void frames_per_second(benchmark::State& state, const std::string& name, const std::string& setup,
                       const std::string& draw) {
    const std::string dir = bench_prepare_game(name, "fpslimit(0)\n" + setup + R"lua(
        local frames, start = 0, t()
        function _update()
            frames = frames + 1
            if t() - start >= 2 then log("frames " .. frames / (t() - start)) stop() end
        end
        function _draw()
            )lua" + draw + R"lua(
        end
    )lua");
    double fps = 0;
    for (auto _ : state) fps = bench_frames_per_second(dir);
    state.counters["frames_per_second"] = fps;
}

void BM_EmptyGameFramesPerSecond(benchmark::State& state) { frames_per_second(state, "fps", "", ""); }
BENCHMARK(BM_EmptyGameFramesPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

// Whole frames of a real game on the bench's virtual X display (SDL's OpenGL
// renderer on Mesa; the dummy driver when Xvfb is missing): a 256 x 256
// window at scale 1, no frame limit, all scenes in one run after the splash,
// three rounds of half a second each (after a tenth of warming up). The time
// column is the frame time; figures are medians of the rounds of two runs.
// With TALVO_BENCH_BASELINE naming another runtime (an older build), the two
// run side by side, so that both meet the same load from the rest of the
// machine, and each scene shows both.
struct Scene {
    const char* name;
    const char* draw;  // Lua: the body of a function of n
    int count;
};
constexpr Scene kScenes[] = {
    {"empty", "", 0},
    {"rects", "cls(0) for i = 0, n - 1 do local x, y = (i * 37) % 240, (i * 91) % 240 "
              "rectfill(x, y, x + 15, y + 15, i % 16) end", 2000},
    {"rects", nullptr, 10000},
    {"sprites", "cls(0) for i = 0, n - 1 do spr(i % 64, (i * 37) % 240, (i * 91) % 240) end", 2000},
    {"sprites", nullptr, 10000},
    {"circles", "cls(0) for i = 0, n - 1 do circfill((i * 37) % 240 + 8, (i * 91) % 240 + 8, 8, i % 16) end", 500},
    {"circles", nullptr, 10000},
    {"text", "cls(0) for i = 0, n - 1 do print('The quick brown fox jumps', (i * 37) % 160, (i * 91) % 248, "
             "1 + i % 15) end", 200},
    {"text", nullptr, 1000},
};

std::string scene_key(const Scene& s) { return std::string(s.name) + "/" + std::to_string(s.count); }

std::string scenes_script() {
    std::string scenes;
    const char* draw = "";
    for (const Scene& s : kScenes) {
        if (s.draw) draw = s.draw;
        scenes += "  {'" + scene_key(s) + "', " + std::to_string(s.count) + ", function(n) " + draw + " end},\n";
    }
    return R"lua(
newwin('bench', 256, 256, 1, 'fixed', 'fixed')
fpslimit(0)
newsrf(128, 128, 'sheet') target('sheet') cls(0)
for i = 0, 63 do circfill((i % 8) * 16 + 7, (i - i % 8) / 8 * 16 + 7, 3 + i % 5, 1 + i % 15) end
target() spritesheet('sheet') sprgrid(16, 16)
local scenes = {
)lua" + scenes + R"lua(}
local rounds, slot, frames, start = 3, 1, 0, nil
local function current() return scenes[(slot - 1) % #scenes + 1] end
function _update()
    local now = t()
    start = start or now
    if now - start >= 0.1 then frames = frames + 1 end
    if now - start >= 0.6 then
        log('scene ' .. current()[1] .. ' ' .. frames / (now - start - 0.1))
        slot, frames, start = slot + 1, 0, nil
        if slot > rounds * #scenes then log('scenes done') stop() end
    end
end
function _draw()
    if slot <= rounds * #scenes then
        local s = current()
        s[3](s[2])
    end
end
)lua";
}

using SceneRuns = std::map<std::string, std::vector<double>>;

// Runs the runtimes at the same time; for each, the frames per second of
// every round of every scene.
std::vector<SceneRuns> run_scenes(const std::string& dir, const std::vector<std::string>& runtimes) {
    struct Running {
        pid_t pid;
        int fd;
        std::string out;
        bool done = false;
    };
    std::vector<Running> games;
    for (const std::string& runtime : runtimes) {
        Running g{};
        g.pid = bench_start_game(dir, &g.fd, bench_x_display(), runtime);
        games.push_back(g);
    }
    // Both outputs are read as they come, so that neither game waits on its pipe.
    for (size_t open = games.size(); open > 0;) {
        std::vector<pollfd> fds;
        for (Running& g : games)
            if (!g.done) fds.push_back({g.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 60000) <= 0) break;
        for (Running& g : games) {
            if (g.done) continue;
            pollfd p{g.fd, POLLIN, 0};
            if (poll(&p, 1, 0) != 1) continue;
            char buffer[4096];
            const ssize_t n = read(g.fd, buffer, sizeof buffer);
            if (n > 0) g.out.append(buffer, n);
            if (n <= 0 || g.out.find("scenes done") != std::string::npos) {
                g.done = true;
                --open;
            }
        }
    }
    std::vector<SceneRuns> results;
    for (Running& g : games) {
        bench_finish(g.pid, g.fd);
        SceneRuns fps;
        for (const Scene& s : kScenes) {
            const std::string key = "scene " + scene_key(s) + " ";
            for (size_t at = g.out.find(key); at != std::string::npos; at = g.out.find(key, at + 1))
                fps[scene_key(s)].push_back(std::stod(g.out.substr(at + key.size())));
        }
        results.push_back(fps);
    }
    return results;
}

struct SceneFigures {
    double fps = 0, baseline_fps = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const std::map<std::string, SceneFigures>& scene_figures() {
    static const std::map<std::string, SceneFigures> figures = [] {
        const std::string dir = bench_prepare_game("scenes", scenes_script());
        // The runtime runs from its own folder: the other build goes beside the game.
        std::vector<std::string> runtimes = {""};
        const char* baseline = std::getenv("TALVO_BENCH_BASELINE");
        if (baseline && *baseline) {
            runtimes.push_back(dir + "/talvo_baseline");
            std::filesystem::copy_file(baseline, runtimes.back(), std::filesystem::copy_options::overwrite_existing);
        }
        std::vector<SceneRuns> all(runtimes.size());
        for (int run = 0; run < 2; ++run) {
            const std::vector<SceneRuns> runs = run_scenes(dir, runtimes);
            for (size_t i = 0; i < runs.size(); ++i)
                for (const auto& [key, fps] : runs[i]) all[i][key].insert(all[i][key].end(), fps.begin(), fps.end());
        }
        std::map<std::string, SceneFigures> result;
        for (const Scene& s : kScenes) {
            const std::string key = scene_key(s);
            result[key].fps = median(all[0][key]);
            if (all.size() > 1) result[key].baseline_fps = median(all[1][key]);
        }
        return result;
    }();
    return figures;
}

// The time column is the frame time.
void scene(benchmark::State& state, const std::string& key) {
    SceneFigures f;
    for (auto _ : state) {
        f = scene_figures().at(key);
        state.SetIterationTime(f.fps > 0 ? 1 / f.fps : 0);
    }
    state.SetLabel(bench_x_display().empty() ? "dummy driver, software renderer" : "Xvfb, OpenGL renderer");
    state.counters["frames_per_second"] = f.fps;
    if (f.baseline_fps > 0) {
        state.counters["baseline_fps"] = f.baseline_fps;
        state.counters["speedup"] = f.fps / f.baseline_fps;
    }
}

const int kScenesRegistered = [] {
    for (const Scene& s : kScenes)
        benchmark::RegisterBenchmark(("BM_Scene/" + scene_key(s)).c_str(), scene, scene_key(s))
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace
