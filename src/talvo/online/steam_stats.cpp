// Achievements and statistics: each operation is one synchronous Steam call;
// a change is stored at once, and every outcome is logged. Nothing is cached.
#include <cstdio>
#include <string>

#include "talvo/core/log.h"
#include "talvo/online/steam.h"
#include "talvo/platform/steam_sdk.h"

namespace {

std::string six_decimals(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(value));
    return text;
}

// A change Steam accepted is stored before it is reported.
void report_change(bool accepted, const std::string& done, const std::string& refused) {
    if (!accepted) {
        log_warn(refused);
        return;
    }
    steamapi_stats_store();
    log_info(done);
}

// A value Steam gives, or zero (and the warning) when it refuses; zero while off.
template <typename Value>
Value read(bool (*get)(const char*, Value*), const std::string& name, const std::string& refused) {
    Value value{};
    if (!stm_is_initialized()) return value;
    if (!get(name.c_str(), &value)) {
        log_warn(refused);
        return Value{};
    }
    return value;
}

}  // namespace

void stm_set_achievement(const std::string& name) {
    if (!stm_is_initialized()) return;
    report_change(steamapi_stats_set_achievement(name.c_str()), "Setting Steam achievement: " + name,
                  "Could not set Steam achievement '" + name + "'.");
}

void stm_clear_achievement(const std::string& name) {
    if (!stm_is_initialized()) return;
    report_change(steamapi_stats_clear_achievement(name.c_str()), "Clearing Steam achievement: " + name,
                  "Could not clear Steam achievement '" + name + "'.");
}

bool stm_get_achievement(const std::string& name) {
    return read(steamapi_stats_get_achievement, name, "Could not get Steam achievement '" + name + "'.");
}

void stm_set_stat_int(const std::string& name, int32_t value) {
    if (!stm_is_initialized()) return;
    const std::string text = std::to_string(value);
    report_change(steamapi_stats_set_int(name.c_str(), value), "Setting Steam stat " + name + " to " + text,
                  "Could not set stat '" + name + "' to int " + text);
}

void stm_set_stat_float(const std::string& name, float value) {
    if (!stm_is_initialized()) return;
    const std::string text = six_decimals(value);
    report_change(steamapi_stats_set_float(name.c_str(), value), "Setting Steam stat " + name + " to " + text,
                  "Could not set stat '" + name + "' to double " + text);
}

int32_t stm_get_stat_int(const std::string& name) {
    return read(steamapi_stats_get_int, name, "Could not get stat '" + name + "'.");
}

float stm_get_stat_float(const std::string& name) {
    return read(steamapi_stats_get_float, name, "Could not get stat '" + name + "'.");
}
