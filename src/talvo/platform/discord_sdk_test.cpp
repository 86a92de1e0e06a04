// The test build's Discord layer: see discord_fake.h.
#include <cstdlib>
#include <string_view>

#include "talvo/platform/discord_fake.h"

// Stands in for the library's opaque core and holds just what run_callbacks needs to pass log
// lines on.
struct DiscordCore {
    DiscordLogHook hook = nullptr;
    int32_t hook_level = 0;
};

namespace {

FakeDiscord model;
// The one core alive at a time; a successful create replaces it.
DiscordCore* live_core = nullptr;
std::vector<std::pair<int32_t, std::string>> pending_logs;
std::vector<DiscordResultCallback> pending_results;

// Declared after model, so model is already built when this runs at startup. A later reset does
// not read the variable again.
[[maybe_unused]] const bool environment_read = [] {
    const char* value = std::getenv("TALVO_TEST_ONLINE");
    if (value && std::string_view(value) == "1") model.create_result = kDiscordResultOk;
    return true;
}();

}  // namespace

FakeDiscord& fake_discord() { return model; }

void fake_discord_reset() {
    delete live_core;
    live_core = nullptr;
    pending_logs.clear();
    pending_results.clear();
    model = FakeDiscord{};
}

void fake_discord_log(int32_t level, const std::string& message) { pending_logs.emplace_back(level, message); }

int32_t discordsdk_core_create(int64_t client_id, uint64_t flags, DiscordCore** core) {
    model.creates.emplace_back(client_id, flags);
    *core = nullptr;
    // The attempt is already recorded above, so tests see failed creates too.
    if (model.create_result != kDiscordResultOk && !model.core_on_failure) return model.create_result;
    delete live_core;
    live_core = new DiscordCore;
    ++model.cores_alive;
    *core = live_core;
    return model.create_result;
}

void discordsdk_core_destroy(DiscordCore* core) {
    // A null or out-of-date handle changes neither the core nor the counters.
    if (!core || core != live_core) return;
    delete live_core;
    live_core = nullptr;
    --model.cores_alive;
    ++model.cores_destroyed;
}

void discordsdk_core_set_log_hook(DiscordCore* core, int32_t min_level, DiscordLogHook hook) {
    if (!core) return;
    core->hook = hook;
    core->hook_level = min_level;
    model.log_hook_level = min_level;
    model.log_hook_set = hook != nullptr;
}

int32_t discordsdk_core_run_callbacks(DiscordCore* core) {
    if (!core) return kDiscordResultNotRunning;
    ++model.callback_runs;
    // Taken out before the hook runs, so a line logged from within the hook waits for the next
    // run. Results are taken only after the logs, so an update published by the hook is answered
    // in this same run.
    const auto logs = std::move(pending_logs);
    pending_logs.clear();
    // With a hook level of 2, a waiting line of level 3 is dropped, not kept.
    for (const auto& [level, message] : logs)
        if (core->hook && level <= core->hook_level) core->hook(level, message.c_str());
    const auto results = std::move(pending_results);
    pending_results.clear();
    // A null callback is skipped but still counts as delivered.
    for (DiscordResultCallback done : results) {
        if (done) done(kDiscordResultOk);
        ++model.update_results_delivered;
    }
    return kDiscordResultOk;
}

void discordsdk_update_activity(DiscordCore* core, const DiscordActivity& activity, DiscordResultCallback done) {
    if (!core) return;
    model.published.push_back(activity);
    pending_results.push_back(done);
}
