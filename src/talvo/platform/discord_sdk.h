#pragma once
// Our own layer in place of the Discord game library: a core made with the
// game's client id, its log hook, its per-frame callbacks and rich-presence
// activity updates. The shipped runtime links discord_sdk_ship.cpp, which
// behaves as the library does on a machine without Discord: no core can be
// made. The test build links a fake that tests steer (discord_fake.h).
// Nothing here reaches the network.
#include <cstdint>
#include <string>

constexpr int32_t kDiscordResultOk = 0;
constexpr int32_t kDiscordResultNotRunning = 27;

constexpr uint64_t kDiscordCreateDefault = 0;           // Discord is required
constexpr uint64_t kDiscordCreateNoRequireDiscord = 1;

constexpr int32_t kDiscordLogDebug = 4;  // the most detailed log level

struct DiscordActivityAssets {
    std::string large_image;
    std::string large_text;
    std::string small_image;
    std::string small_text;
};

struct DiscordActivityTimestamps {
    int64_t start = 0;  // Unix seconds
    int64_t end = 0;
};

// The rich-presence record; every field the engine leaves alone stays zero.
struct DiscordActivity {
    int32_t type = 0;  // 0 playing, 1 streaming, 2 listening, 3 watching
    int64_t application_id = 0;
    std::string name;
    std::string state;
    std::string details;
    DiscordActivityTimestamps timestamps;
    DiscordActivityAssets assets;
};

struct DiscordCore;  // opaque

using DiscordLogHook = void (*)(int32_t level, const char* message);
using DiscordResultCallback = void (*)(int32_t result);

// kDiscordResultOk and a core, or another result; a failed call may still
// leave a core behind, which the caller destroys.
int32_t discordsdk_core_create(int64_t client_id, uint64_t flags, DiscordCore** core);
void discordsdk_core_destroy(DiscordCore* core);
void discordsdk_core_set_log_hook(DiscordCore* core, int32_t min_level, DiscordLogHook hook);
// Runs the callbacks that are due, log hooks and update results included.
int32_t discordsdk_core_run_callbacks(DiscordCore* core);
// Publishes the activity; the callback runs from a later run of the callbacks.
void discordsdk_update_activity(DiscordCore* core, const DiscordActivity& activity, DiscordResultCallback done);
