// The Steam bridge: start, stop, state queries and the per-frame dispatch.
#include "talvo/online/steam.h"

#include <unordered_map>
#include <vector>

#include "talvo/core/log.h"
#include "talvo/online/steam_internal.h"

namespace {

// The interfaces the engine was written against.
constexpr char kInterfaceVersions[] =
    "SteamUser023\0SteamUtils010\0SteamFriends017\0STEAMUSERSTATS_INTERFACE_VERSION012\0"
    "STEAMUGC_INTERFACE_VERSION020\0";

// What the bridge remembers between frames. app_id and own_id are read at start and keep their
// values after a shutdown. pending ties a call handle to the handler that will receive its result;
// an entry stays from stm_await until that result has been fetched.
struct SteamBridge {
    bool initialised = false;
    SteamId own_id = 0;
    uint32_t app_id = 0;
    StmOverlayCallback overlay = nullptr;
    StmInstallCallback install = nullptr;
    std::unordered_map<SteamApiCall, StmHandler> pending;
} bridge;

// Every message taken from the dispatch is freed before the next is asked for.
class FreeLastCallback {
public:
    explicit FreeLastCallback(SteamPipe pipe) : pipe_(pipe) {}
    // Runs at the end of each pass of the dispatch loop, after on_message has returned, so the
    // message's param bytes are still there while they are read.
    ~FreeLastCallback() { steamapi_dispatch_free_last_callback(pipe_); }
    FreeLastCallback(const FreeLastCallback&) = delete;
    FreeLastCallback& operator=(const FreeLastCallback&) = delete;

private:
    SteamPipe pipe_;
};

// Turns a completion notice into a handler call. The notice gives the call handle, the result size
// and the callback id; a buffer of that size is filled by Steam and passed to the handler
// registered for the handle. The buffer is local, so a handler must copy what it wants to keep.
void on_call_completed(SteamPipe pipe, std::span<const uint8_t> param) {
    SteamApiCallCompletedMsg done{};
    if (!stm_read_result(param, &done)) return;
    std::vector<uint8_t> result(done.result_size);
    bool io_failure = false;
    if (!steamapi_dispatch_call_result(pipe, done.call, result.data(), done.result_size, done.callback_id,
                                       &io_failure))
        return;
    const auto found = bridge.pending.find(done.call);
    if (found == bridge.pending.end()) return;
    // Taken out first: the handler may await new calls.
    const StmHandler handler = found->second;
    bridge.pending.erase(found);
    handler(result, io_failure, done.call);
}

void on_message(SteamPipe pipe, const SteamCallbackMsg& message) {
    // A null pointer gives an empty span whatever size the message states, so the readers below
    // see no bytes instead of following it.
    const std::span<const uint8_t> param(message.param, message.param ? message.param_size : 0);
    switch (message.callback_id) {
    case kSteamApiCallCompleted:
        on_call_completed(pipe, param);
        break;
    case kSteamGameOverlayActivated:
        if (bridge.overlay) bridge.overlay(!param.empty() && param[0] != 0);
        break;
    case kSteamItemInstalled:
        if (bridge.install) bridge.install();
        break;
    default:
        break;
    }
}

}  // namespace

bool stm_init(uint32_t app_id) {
    // Off until the start succeeds, so a failed repeat leaves the bridge off even if it was on
    // before.
    bridge.initialised = false;
    bridge.overlay = nullptr;
    if (steamapi_init(kInterfaceVersions) != 0) {
        log_warn("Could not initialize Steam API.");
        return false;
    }
    steamapi_stats_request_current();
    steamapi_dispatch_init();
    bridge.app_id = app_id;
    bridge.own_id = steamapi_user_steam_id();
    bridge.initialised = true;
    log_info("Steam API initialized.");
    return true;
}

void stm_shutdown() {
    if (!bridge.initialised) return;
    steamapi_shutdown();
    bridge.initialised = false;
    log_info("Steam API shut down.");
}

bool stm_is_initialized() { return bridge.initialised; }

uint32_t stm_server_time() { return bridge.initialised ? steamapi_utils_server_real_time() : 0; }

std::string stm_user_name() {
    if (!bridge.initialised) return {};
    const char* name = steamapi_friends_persona_name();
    return name ? name : "";
}

void stm_dispatch() {
    if (!bridge.initialised) return;
    const SteamPipe pipe = steamapi_pipe();
    steamapi_dispatch_run_frame(pipe);
    SteamCallbackMsg message{};
    while (steamapi_dispatch_next_callback(pipe, &message)) {
        const FreeLastCallback free_last(pipe);
        on_message(pipe, message);
    }
}

void stm_set_overlay_callback(StmOverlayCallback callback) { bridge.overlay = callback; }
void stm_set_install_callback(StmInstallCallback callback) { bridge.install = callback; }

// Awaiting the same call again replaces its handler. Registering just after the Steam call is
// early enough, because results are delivered only from stm_dispatch.
void stm_await(SteamApiCall call, StmHandler handler) { bridge.pending[call] = handler; }
uint32_t stm_app_id() { return bridge.app_id; }
SteamId stm_own_steam_id() { return bridge.own_id; }

void stm_clear() {
    bridge = SteamBridge{};
    stm_clear_leaderboards();
    stm_clear_workshop();
}
