// The manual's tables and the parser of its source text.
#include "talvo/tools/manual.h"

#include <unordered_map>

#include "talvo/core/log.h"
#include "talvo/files/dat.h"

namespace {

// Turns the manual's source text into three tables and answers lookups in them. man_load fetches
// the text and hands it to man_parse, which cuts it into lines; parse_line files a line under the
// record that an earlier line opened, tracked in Current. Names map to raw pointers into
// manual_categories, so the name table and the categories have to be emptied together, and a
// pointer got from man_find is dead after man_parse or man_clear. Strings are copied into the
// tables, so the source text may go once parsing is done.
std::unordered_map<std::string, ManualEntry> manual_names;  // only looked up
std::deque<ManualCategory> manual_categories;
std::deque<ChangelogVersion> manual_changelog;

// What the lines that follow belong to.
struct Current {
    // A '#' line sets this and clears function, a '>' line sets function. version is set by '*'
    // lines alone, so changelog lines between functions do not end the current function.
    ManualCategory* category = nullptr;
    ManualFunction* function = nullptr;
    ChangelogVersion* version = nullptr;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_signature_separator(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// The pieces between separators, empty pieces included: n separators give n + 1 pieces.
template <typename IsSeparator>
std::vector<std::string_view> split_pieces(std::string_view text, IsSeparator is_separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // i runs one past the end so that the last piece is closed too. Empty text still gives one
    // empty piece, which is why man_parse_signature can read pieces[0] unchecked.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_separator(text[i])) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

void parse_change(Current& current, std::string_view rest) {
    // Without a colon the whole rest is the word, so a line "=Added" still counts as a change,
    // with empty text.
    const size_t colon = rest.find(':');
    const std::string_view kind_word = rest.substr(0, colon);
    ChangeKind kind;
    if (kind_word == "Added")
        kind = ChangeKind::added;
    else if (kind_word == "Changed")
        kind = ChangeKind::changed;
    else if (kind_word == "Fixed")
        kind = ChangeKind::fixed;
    else {
        log_warn("Not recognizing '" + std::string(kind_word) + "' change type in changelog data.");
        return;
    }
    if (!current.version) return;
    // The colon and the blank after it are skipped; a line ending there has no text.
    const size_t text_start = colon == std::string_view::npos ? rest.size() : std::min(colon + 2, rest.size());
    // "Added: new" has its colon at 5 and its text from 7. "Added:" has size 6, so text_start is
    // min(7, 6) = 6 and the text is empty.
    current.version->changes.push_back({kind, std::string(rest.substr(text_start))});
}

// Lines that need a record no earlier line made are dropped.
void parse_line(Current& current, char prefix, std::string_view rest) {
    switch (prefix) {
    case '#': {
        ManualCategory& category = manual_categories.emplace_back();
        category.name = rest;
        // A later '#' or '>' line of the same name takes the entry over, while a '|' line leaves
        // an existing one alone.
        manual_names[category.name] = {0, &category, nullptr};
        current.category = &category;
        // Until the next '>' line, '^' lines go to the category and '-' and '&' lines are dropped.
        current.function = nullptr;
        break;
    }
    case '>': {
        if (!current.category) return;
        ManualFunction& function = current.category->functions.emplace_back();
        function.category = current.category;
        // The function must already be in its deque here, since the entry keeps its address.
        manual_names[man_parse_signature(function, rest)] = {1, nullptr, &function};
        current.function = &function;
        break;
    }
    case '|':
        // The form is added to the function even when its name is already taken in the table.
        if (current.function)
            manual_names.try_emplace(man_parse_signature(*current.function, rest),
                                     ManualEntry{1, nullptr, current.function});
        break;
    case '^':
        if (current.function)
            current.function->lines.emplace_back(rest);
        else if (current.category)
            current.category->lines.emplace_back(rest);
        break;
    case '-':
        if (current.function) current.function->sub_lines.emplace_back(rest);
        break;
    case '&':
        if (current.function)
            for (std::string_view word : split_pieces(rest, [](char c) { return c == ' ' || c == '\n'; }))
                current.function->see_also.emplace_back(word);
        break;
    case '*':
        current.version = &manual_changelog.emplace_back();
        current.version->name = rest;
        break;
    case '=':
        parse_change(current, rest);
        break;
    default:
        break;
    }
}

}  // namespace

std::string man_parse_signature(ManualFunction& function, std::string_view text) {
    const std::vector<std::string_view> pieces = split_pieces(text, is_signature_separator);
    ManualSignature& signature = function.signatures.emplace_back();
    signature.name = pieces[0];
    int32_t depth = 0;
    // The text "f a [b [c" gives a at depth 0, b at 1 and c at 2. Depth does not fall again, as
    // the source has no closing brackets.
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string_view piece = pieces[i];
        if (!piece.empty() && piece[0] == '[') {
            piece.remove_prefix(1);
            ++depth;
        }
        signature.arguments.push_back({std::string(piece), depth});
    }
    return signature.name;
}

void man_parse(std::string_view text) {
    manual_names.clear();
    manual_categories.clear();
    manual_changelog.clear();
    Current current;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        size_t first = start;
        while (first < end && is_blank(text[first])) ++first;
        // A line of one character gives an empty rest. Blanks after that character stay in the
        // rest.
        if (first < end) parse_line(current, text[first], text.substr(first + 1, end - first - 1));
        // For a last line without a newline, end is text.size(), so start passes it and the loop
        // ends.
        start = end + 1;
    }
}

void man_load() {
    const std::string text = dat_get("talvo", "manual");
    if (text.empty()) {
        log_error("Couldn't get manual data from talvo.tvo.");
        return;
    }
    man_parse(text);
}

void man_clear() {
    manual_names.clear();
    manual_categories.clear();
}

const std::deque<ManualCategory>& man_categories() { return manual_categories; }
const std::deque<ChangelogVersion>& man_changelog() { return manual_changelog; }

// Looks up with find, as operator[] would insert an entry with null pointers for an unknown name.
const ManualEntry* man_find(const std::string& name) {
    const auto at = manual_names.find(name);
    return at == manual_names.end() ? nullptr : &at->second;
}
