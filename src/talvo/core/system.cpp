// Small queries and actions of the system behind the script functions.
#include <SDL.h>

#include <algorithm>
#include <cctype>

#include "talvo/core/app.h"
#include "talvo/core/log.h"

int app_get_battery(bool* on_battery, int* seconds) {
    // SDL reports -1 for a value it cannot determine, and that -1 is passed on as it is; either
    // out pointer may be null.
    int secs = -1, percent = -1;
    const SDL_PowerState state = SDL_GetPowerInfo(&secs, &percent);
    if (on_battery) *on_battery = state == SDL_POWERSTATE_ON_BATTERY;
    if (seconds) *seconds = secs;
    return percent;
}

void app_get_locale(std::optional<std::string>* language, std::optional<std::string>* country) {
    // Cleared first, so every early way out leaves both empty.
    if (language) language->reset();
    if (country) country->reset();
    SDL_Locale* locales = SDL_GetPreferredLocales();
    if (!locales) return;
    // SDL ends its list with an entry whose language is null, so this also covers an empty list.
    // Only the most preferred locale is read.
    if (locales[0].language) {
        if (language) *language = locales[0].language;
        if (country && locales[0].country) *country = locales[0].country;
    }
    // One call frees the array and its strings, which is why they are copied out above.
    SDL_free(locales);
}

std::string app_get_config(const std::string&) {
    log_warn("'config()' is not available in exports.");
    return {};
}

void app_set_config(const std::string&, const std::string&) {
    log_warn("'config()' is not available in exports.");
}

namespace {
bool starts_with_nocase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}
}  // namespace

void app_open_url(const std::string& text) {
    // Only web and mail addresses: any other text could name a local program or file.
    if (!starts_with_nocase(text, "http://") && !starts_with_nocase(text, "https://") &&
        !starts_with_nocase(text, "mailto:")) {
        log_warn("Refusing to open '" + text + "': only http, https and mailto addresses are opened.");
        return;
    }
    SDL_OpenURL(text.c_str());
}

void app_set_clipboard(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

std::string app_get_clipboard() {
    if (!SDL_HasClipboardText()) return {};
    char* text = SDL_GetClipboardText();
    // SDL hands over an allocated buffer, so the text is copied before it is freed.
    std::string result = text ? text : "";
    SDL_free(text);
    return result;
}
