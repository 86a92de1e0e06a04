// Workshop items: publishing is creating an item, then submitting its fields
// (an update is the second step alone), one upload at a time; and the items
// the user subscribed to.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "talvo/core/log.h"
#include "talvo/files/path.h"
#include "talvo/online/steam.h"
#include "talvo/online/steam_internal.h"

namespace {

// Publishes one item at a time and lists the folders of subscribed items. stm_new_item stores the
// fields and asks for an id; on_created puts that id into the stored upload and calls
// stm_submit_item_update, where stm_update_item enters directly. on_updated ends the upload. The
// stored upload doubles as the busy flag: while it is present, new requests are refused. The
// outcome goes to the stored callback, and error text waits in last_error for stm_take_error.
constexpr int32_t kFileTypeCommunity = 0;
constexpr int32_t kVisibilityPublic = 0;
// Both the size of the folder buffer and the limit for measuring the text in it; the two have to
// agree.
constexpr uint32_t kFolderBytes = 256;
constexpr char kLegalAgreementPage[] = "https://steamcommunity.com/sharedfiles/workshoplegalagreement";
constexpr char kItemPagePrefix[] = "steam://url/CommunityFilePage/";

// One row of an error table. Creating and updating have separate tables because the same code
// reads differently in each: 25 is an exceeded cloud quota when creating, but may be a preview
// image that is too large when updating.
struct ResultText {
    int32_t code;
    const char* text;
};

constexpr ResultText kCreateErrors[] = {
    {8, "One of the submission fields contains something not being accepted by that field."},
    {9, "The uploaded file could not be found."},
    {14, "The user already has a Steam Workshop item with that name."},
    {15, "There was a problem trying to save the title and description. Access was denied."},
    {16, "The operation took longer than expected. Have the user retry the creation process."},
    {17, "The user doesn't have permission to upload content to this hub because they have an active VAC or Game "
         "ban."},
    {20, "The workshop server hosting the content is having issues - have the user retry."},
    {21, "The user is not currently logged into Steam."},
    {24, "The user is currently restricted from uploading content due to a hub ban, account lock, or community ban. "
         "They would need to contact Steam Support."},
    {25, "The user has exceeded their Steam Cloud quota. Have them remove some items and try again."},
    {29, "The file was already successfully uploaded. The user just needs to refresh."},
    {44, "Due to a recent password or email change, the user is not allowed to upload new content. Usually this "
         "restriction will expire in 5 days, but can last up to 30 days if the account has been inactive recently."},
};

constexpr ResultText kUpdateErrors[] = {
    {2, "Generic failure."},
    {8, "Either the provided app ID is invalid or doesn't match the consumer app ID of the item or, you have not "
        "enabled ISteamUGC for the provided app ID on the Steam Workshop Configuration App Admin page, or the cover "
        "file is smaller than 16 bytes."},
    {9, "Failed to get the workshop info for the item or failed to read the preview file."},
    {15, "The user doesn't own a license for the provided app ID."},
    {25, "The preview image is too large, it must be less than 1 Megabyte; or there is not enough space available "
         "on the user's Steam Cloud."},
    {33, "Failed to aquire UGC Lock."},
};

// The fields are copied here because a new item needs them again in a later frame, once Steam has
// given its id. Until then id is 0.
struct WorkshopUpload {
    SteamItemId id = 0;
    std::string title;
    std::string description;
    std::string preview;
    std::string content;
};

// upload is set exactly while a publish is in flight. result belongs to the latest upload started
// and stays set after it ends, until start replaces it.
struct Workshop {
    std::optional<WorkshopUpload> upload;
    StmItemCallback result = nullptr;
    std::string last_error;
} workshop;

// Turns a new upload away while another is in flight; the given callback
// learns it at once.
bool refuse_when_busy(const char* what, StmItemCallback callback) {
    if (!workshop.upload) return false;
    // The message names the upload that is running, not the one refused. That upload and its
    // stored callback are left alone; only the callback passed in hears the 0.
    workshop.last_error = std::string("Cannot process ") + what + " while '" + workshop.upload->title +
                          "' is still uploading.";
    if (callback) callback(0);
    return true;
}

void start(SteamItemId id, const std::string& title, const std::string& description, const std::string& preview,
           const std::string& folder, StmItemCallback callback) {
    // Steam reads the preview and content from disk itself, so relative paths are made absolute
    // before they are stored.
    workshop.upload = WorkshopUpload{id, title, description, path_make_absolute(preview), path_make_absolute(folder)};
    workshop.result = callback;
}

void tell_result(SteamItemId id) {
    if (const StmItemCallback callback = workshop.result) callback(id);
}

void fail_io() {
    workshop.last_error = "IO Failure.";
    // The upload is still present while the callback runs, so a new one requested from inside it
    // is refused as busy. The error text is set first, so the callback can already take it.
    tell_result(0);
    workshop.upload.reset();
}

void fail_with(int32_t code, std::span<const ResultText> table) {
    for (const ResultText& row : table)
        if (row.code == code) workshop.last_error = row.text;
    log_warn(workshop.last_error);
    // Cleared before the callback runs, so the callback can start another upload at once. Clearing
    // it afterwards would wipe out that new upload.
    workshop.upload.reset();
    tell_result(0);
}

// Reads the result of an upload step and offers the legal agreement when it
// asks for one; false when the upload ends here without a result code.
template <typename Record>
bool read_step(std::span<const uint8_t> bytes, bool io_failure, Record* result) {
    // Callers use workshop.upload without a further test after a true result, so a missing upload,
    // as after stm_clear_workshop, has to end the step here.
    if (!workshop.upload) return false;
    // A record too short to read counts as one that never arrived.
    if (io_failure || !stm_read_result(bytes, result)) {
        fail_io();
        return false;
    }
    // Offered before the result code is looked at, so the page opens for a failed step as well as
    // a successful one.
    if (result->needs_legal_agreement) steamapi_friends_overlay_to_web_page(kLegalAgreementPage);
    return true;
}

void on_created(std::span<const uint8_t> bytes, bool io_failure, uint64_t) {
    SteamItemCreatedResult result{};
    if (!read_step(bytes, io_failure, &result)) return;
    if (result.result == kSteamResultOk) {
        // Has to come before the submit, which reads the id from the stored upload. If Steam gives
        // 1234, the 0 set by stm_new_item becomes 1234 and the update is started for that item.
        // The upload stays in flight until on_updated.
        workshop.upload->id = result.item;
        log_info("Steam Workshop item created with id " + std::to_string(result.item) + ", now updating it.");
        stm_submit_item_update();
    } else {
        fail_with(result.result, kCreateErrors);
    }
    steamapi_release_current_thread_memory();
}

void on_updated(std::span<const uint8_t> bytes, bool io_failure, uint64_t) {
    SteamItemSubmittedResult result{};
    if (!read_step(bytes, io_failure, &result)) return;
    if (result.result == kSteamResultOk) {
        const SteamItemId id = workshop.upload->id;
        log_info("Steam Workshop item updated!");
        // Opens the item's page in the overlay by putting the id behind the prefix, for a new item
        // and an update alike.
        steamapi_friends_overlay_to_web_page((kItemPagePrefix + std::to_string(id)).c_str());
        // The upload is cleared only after this call, so the callback still finds the bridge busy
        // and cannot start the next item from here.
        tell_result(id);
        workshop.upload.reset();
    } else {
        fail_with(result.result, kUpdateErrors);
    }
    steamapi_release_current_thread_memory();
}

std::vector<SteamItemId> subscribed_items() {
    std::vector<SteamItemId> ids(steamapi_ugc_num_subscribed_items());
    // Keeps only the ids Steam wrote: 5 counted and 3 written leave 3. The minimum keeps the list
    // from growing with zero ids should the second number be larger.
    ids.resize(std::min<size_t>(ids.size(), steamapi_ugc_subscribed_items(ids.data(), static_cast<uint32_t>(ids.size()))));
    return ids;
}

}  // namespace

void stm_new_item(const std::string& title, const std::string& description, const std::string& preview,
                  const std::string& folder, StmItemCallback callback) {
    if (!stm_is_initialized() || refuse_when_busy("a new item", callback)) return;
    // Id 0 holds the place until on_created learns the real one.
    start(0, title, description, preview, folder, callback);
    log_info("Creating new Steam Workshop item...");
    stm_await(steamapi_ugc_create_item(stm_app_id(), kFileTypeCommunity), on_created);
}

void stm_update_item(uint64_t item_id, const std::string& title, const std::string& description,
                     const std::string& preview, const std::string& folder, StmItemCallback callback) {
    if (!stm_is_initialized() || refuse_when_busy("another item", callback)) return;
    start(item_id, title, description, preview, folder, callback);
    // The item exists already, so the create step and on_created are passed over.
    stm_submit_item_update();
}

void stm_submit_item_update() {
    if (!stm_is_initialized() || !workshop.upload) return;
    // A reference into the stored upload; nothing before the end of this function may reset it.
    const WorkshopUpload& upload = *workshop.upload;
    // Opens an update handle for the item. The setters below only fill it in, and nothing is sent
    // until the submit at the end, so each field has to be set before that.
    const SteamUgcUpdate update = steamapi_ugc_start_item_update(stm_app_id(), upload.id);
    steamapi_ugc_set_item_title(update, upload.title.c_str());
    steamapi_ugc_set_item_description(update, upload.description.c_str());
    steamapi_ugc_set_item_content(update, upload.content.c_str());
    steamapi_ugc_set_item_preview(update, upload.preview.c_str());
    steamapi_ugc_set_item_visibility(update, kVisibilityPublic);
    log_info("Updating Steam Workshop item...");
    stm_await(steamapi_ugc_submit_item_update(update, nullptr), on_updated);
}

// Covers both steps of a new item, from the create request until the update has finished or
// failed.
bool stm_is_uploading() { return stm_is_initialized() && workshop.upload.has_value(); }

bool stm_is_downloading() {
    if (!stm_is_initialized()) return false;
    for (const SteamItemId id : subscribed_items())
        if (steamapi_ugc_item_state(id) & kSteamItemDownloadingBit) return true;
    return false;
}

std::vector<std::string> stm_installed_items() {
    std::vector<std::string> folders;
    if (!stm_is_initialized()) return folders;
    for (const SteamItemId id : subscribed_items()) {
        // An item can be subscribed but not yet on disk; such items are left out, as are those
        // whose folder Steam does not give.
        if (!(steamapi_ugc_item_state(id) & kSteamItemInstalledBit)) continue;
        // The folder is outside input: read only within the buffer, whether or
        // not it ends in a zero byte.
        char folder[kFolderBytes] = {};
        if (steamapi_ugc_item_install_info(id, nullptr, folder, kFolderBytes, nullptr))
            folders.emplace_back(folder, strnlen(folder, kFolderBytes));
    }
    return folders;
}

std::string stm_take_error() {
    if (!stm_is_initialized()) return {};
    // Hands the text over once: a second call gives an empty string until another error is
    // recorded. While Steam is off the text stays where it is.
    return std::exchange(workshop.last_error, std::string());
}

// Forgets a running upload without telling its callback.
void stm_clear_workshop() { workshop = Workshop{}; }
