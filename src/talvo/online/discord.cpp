// Discord rich presence over our Discord layer.
#include "talvo/online/discord.h"

#include <ctime>
#include <optional>
#include <string_view>

#include "talvo/core/log.h"
#include "talvo/platform/discord_sdk.h"

namespace {

// Keeps one Discord core and one activity record. A successful dsc_init creates both, the setters
// change the record in memory only, and dsc_update_activity hands the whole record to Discord.
// Setters and update reach the record through activity(), which gives null while off, so a call
// made before the start or after dsc_shutdown has no effect.
struct DiscordPresence {
    DiscordCore* core = nullptr;
    std::optional<DiscordActivity> activity;
} presence;

// The position is the number stored as the activity's type: "Listening" at index 2 gives type 2.
// Reordering the names would publish the wrong kind.
constexpr std::string_view kActivityTypes[] = {"Playing", "Streaming", "Listening", "Watching"};

// The activity while on, null while off.
DiscordActivity* activity() { return presence.core && presence.activity ? &*presence.activity : nullptr; }

void ignore_result(int32_t) {}

}  // namespace

bool dsc_init(int64_t client_id, bool require_discord) {
    if (presence.core) return false;
    DiscordCore* core = nullptr;
    const uint64_t flags = require_discord ? kDiscordCreateDefault : kDiscordCreateNoRequireDiscord;
    if (discordsdk_core_create(client_id, flags, &core) != kDiscordResultOk) {
        log_warn("Could not initialize Discord API.");
        // A failed create may still have filled in the pointer. It is destroyed here because
        // presence never takes it over.
        if (core) discordsdk_core_destroy(core);
        return false;
    }
    presence.core = core;
    log_info("OK");
    discordsdk_core_set_log_hook(core, kDiscordLogDebug, dsc_on_log);
    // Replaces a record left from an earlier session, so none of its fields carry over into this
    // one.
    presence.activity.emplace();
    return true;
}

void dsc_run_callbacks() {
    if (presence.core) discordsdk_core_run_callbacks(presence.core);
}

void dsc_shutdown() {
    if (!presence.core) return;
    discordsdk_core_destroy(presence.core);
    // Null marks the off state. Without it later calls would reach a destroyed core, and dsc_init
    // would refuse to start again.
    presence.core = nullptr;
}

bool dsc_is_initialized() { return presence.core != nullptr; }

void dsc_on_log(int32_t, const char* message) { log_warn(std::string("Discord: ") + (message ? message : "")); }

void dsc_set_type(const std::string& type) {
    DiscordActivity* a = activity();
    if (!a) return;
    for (size_t i = 0; i < std::size(kActivityTypes); ++i)
        if (type == kActivityTypes[i]) a->type = static_cast<int32_t>(i);
}

void dsc_set_app_id(int64_t id) {
    if (DiscordActivity* a = activity()) a->application_id = id;
}

void dsc_set_name(const std::string& text) {
    if (DiscordActivity* a = activity()) a->name = text;
}

void dsc_set_details(const std::string& text) {
    if (DiscordActivity* a = activity()) a->details = text;
}

void dsc_set_state(const std::string& text) {
    if (DiscordActivity* a = activity()) a->state = text;
}

void dsc_set_large_image(const std::string& key) {
    if (DiscordActivity* a = activity()) a->assets.large_image = key;
}

void dsc_set_large_text(const std::string& text) {
    if (DiscordActivity* a = activity()) a->assets.large_text = text;
}

void dsc_set_small_image(const std::string& key) {
    if (DiscordActivity* a = activity()) a->assets.small_image = key;
}

void dsc_set_small_text(const std::string& text) {
    if (DiscordActivity* a = activity()) a->assets.small_text = text;
}

void dsc_set_start_now() {
    if (DiscordActivity* a = activity()) a->timestamps.start = static_cast<int64_t>(std::time(nullptr));
}

void dsc_update_activity() {
    if (const DiscordActivity* a = activity()) discordsdk_update_activity(presence.core, *a, ignore_result);
}
