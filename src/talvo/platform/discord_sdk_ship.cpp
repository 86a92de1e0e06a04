// The shipped Discord layer: Discord is never running, so no core is made,
// whether the game requires Discord or not; the process is never ended or
// restarted for it.
#include "talvo/platform/discord_sdk.h"

int32_t discordsdk_core_create(int64_t, uint64_t, DiscordCore** core) {
    if (core) *core = nullptr;
    return kDiscordResultNotRunning;
}

void discordsdk_core_destroy(DiscordCore*) {}
void discordsdk_core_set_log_hook(DiscordCore*, int32_t, DiscordLogHook) {}
int32_t discordsdk_core_run_callbacks(DiscordCore*) { return kDiscordResultNotRunning; }
void discordsdk_update_activity(DiscordCore*, const DiscordActivity&, DiscordResultCallback) {}
