#pragma once
// Discord rich presence: started on request with the game's client id, pumped
// once per frame, with one activity record that scripts edit field by field;
// each edit is published whole. While off every operation does nothing.
// Main thread only.
#include <cstdint>
#include <string>

bool dsc_init(int64_t client_id, bool require_discord);
void dsc_run_callbacks();
void dsc_shutdown();
bool dsc_is_initialized();
// The library's log hook: every line becomes a warning.
void dsc_on_log(int32_t level, const char* message);

// Activity fields. The type is one of "Playing", "Streaming", "Listening" and
// "Watching"; any other text leaves it unchanged.
void dsc_set_type(const std::string& type);
void dsc_set_app_id(int64_t id);
void dsc_set_name(const std::string& text);
void dsc_set_details(const std::string& text);
void dsc_set_state(const std::string& text);
void dsc_set_large_image(const std::string& key);
void dsc_set_large_text(const std::string& text);
void dsc_set_small_image(const std::string& key);
void dsc_set_small_text(const std::string& text);
void dsc_set_start_now();
void dsc_update_activity();
