#pragma once
// The engine's manual of script functions and its changelog. One source text
// (the block "manual" of the engine data file "talvo") is parsed into tables
// that help, man, changelog and mantxt turn into pages. The runtime never
// loads the manual, so there the tables stay empty and the pages list nothing.
//
// Source lines (leading blanks and tabs skipped, empty lines skipped); the
// first character decides, the rest of the line is taken unchanged:
//   #category   >name args...   |further form   ^text   -indented text
//   &see also names   *version   =Added: text (or Changed, Fixed)
// An optional argument is written with a "[" before it and no closing bracket.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct ManualCategory;

struct ManualArgument {
    std::string text;
    int32_t depth = 0;  // optional brackets open at this argument
};

struct ManualSignature {
    std::string name;
    std::vector<ManualArgument> arguments;
};

struct ManualFunction {
    ManualCategory* category = nullptr;
    std::vector<ManualSignature> signatures;  // the function line's form first
    std::vector<std::string> lines;
    std::vector<std::string> sub_lines;
    std::vector<std::string> see_also;
};

// Deques: the name table points into them, and appending never moves an element.
struct ManualCategory {
    std::string name;
    std::vector<std::string> lines;  // given before the category's first function
    std::deque<ManualFunction> functions;
};

enum class ChangeKind : int32_t { added = 0, changed = 1, fixed = 2 };

struct ChangelogChange {
    ChangeKind kind;
    std::string text;
};

struct ChangelogVersion {
    std::string name;  // as written, without the "v" pages put in front
    std::vector<ChangelogChange> changes;
};

struct ManualEntry {
    int32_t kind;  // 0 category, 1 function
    ManualCategory* category;
    ManualFunction* function;
};

// Parses the block "manual" of "talvo"; an error when there is none, and the
// tables stay as they were.
void man_load();
// Empties the three tables and parses the source text into them.
void man_parse(std::string_view text);
// Parses one signature (name, then arguments between blanks, newlines or
// tabs), appends it to the function and returns its name.
std::string man_parse_signature(ManualFunction& function, std::string_view text);
// Empties the categories and the name table (the changelog stays).
void man_clear();

const std::deque<ManualCategory>& man_categories();
const std::deque<ChangelogVersion>& man_changelog();
// The category or function of that name, null when there is none.
const ManualEntry* man_find(const std::string& name);

// Pages: each is returned, and printed on the console where said.
std::string man_help();                                      // printed
std::string man_front_page(bool print);
std::string man_page(const std::string& name, bool print);
std::string man_format_signature(const ManualFunction& function);
void man_join_lines(std::string& text, const std::vector<std::string>& lines, std::string_view prefix,
                    std::string_view suffix);
std::string man_version_text(const ChangelogVersion& version);
// The newest version's text, printed; "" when the changelog is empty.
std::string man_latest_changes();
// The named version's text ("v" in front optional), printed; an unknown
// version is an error and gives "".
std::string man_version_changes(std::string name);
// The whole manual and changelog as the text file "manual.txt".
std::string man_text();
void man_write_text();
