// The pages of help, man, changelog and mantxt, built from the manual's tables.
#include "talvo/core/app.h"
#include "talvo/core/log.h"
#include "talvo/files/file.h"
#include "talvo/tools/console.h"
#include "talvo/tools/manual.h"

namespace {

// Builds the texts of the manual as strings and prints some of them on the console. The tables are
// read through man_categories, man_changelog and man_find and are not changed here, so empty
// tables give headings without entries. A function's forms go through man_format_signature and its
// text lines through man_join_lines, both for a single page and for the whole manual in man_text.
// The front page and the pages of man_page are printed with a final newline that the returned
// string lacks.
constexpr std::string_view kHelp =
    "Commands:\nman - access manual.\ncd  ls - browse files\nload [filename]\nrun  stop  resume\nshutdown\n\n"
    "You can also use this console while your program runs.\nTry loading 'example.lua' and running it!\n";

// Has no newline at its end: man_front_page continues it with kUsage, which starts with one, and
// man_text adds its own.
constexpr std::string_view kWelcome =
    "  Welcome to TALVO!\n  TALVO is a 2D game engine designed for making small neo-retro games and programs.";

// Ends with a newline so that the category names man_front_page appends start on a line of their
// own.
constexpr std::string_view kUsage =
    "\n  Use 'man [category]' to list functions of that category.\n"
    "  Use 'man [function]' to get the description of that function.\n"
    "  Use 'mantxt' to print the complete manual to manual.txt.\n\nThese are the existing categories:\n";

// The labels put back the colon and blank that parse_change cut off, so the change's text can
// follow directly.
const char* change_label(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::added: return "Added: ";
    case ChangeKind::changed: return "Changed: ";
    case ChangeKind::fixed: return "Fixed: ";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::string category_page(const ManualCategory& category) {
    std::string page = "Category: " + category.name + "\n";
    man_join_lines(page, category.lines, "\n  ", "");
    page += "\n\n";
    // A function's forms under one name are listed once.
    for (const ManualFunction& function : category.functions) {
        // Starts empty for each function. Forms named a, a, b add "  a  b": the second a equals
        // previous and is passed over.
        std::string_view previous;
        for (const ManualSignature& signature : function.signatures) {
            if (signature.name != previous) page += "  " + signature.name;
            previous = signature.name;
        }
    }
    return page;
}

std::string function_page(const ManualFunction& function) {
    std::string page = man_format_signature(function);
    man_join_lines(page, function.lines, "\n  ", "");
    // Sub-lines come after all the lines, since the two are kept in separate lists and their order
    // in the source is not recorded.
    man_join_lines(page, function.sub_lines, "\n    ", "");
    if (!function.see_also.empty()) {
        page += "\n\nSee also:";
        for (const std::string& name : function.see_also) page += " " + name;
    }
    // The parser sets category as soon as it makes a function, so there is no null to handle here.
    page += "\n\nCategory: " + function.category->name;
    return page;
}

std::string print_version(const ChangelogVersion& version) {
    std::string text = man_version_text(version);
    con_print(text);
    return text;
}

}  // namespace

std::string man_help() {
    con_print(kHelp);
    return std::string(kHelp);
}

std::string man_front_page(bool print) {
    std::string page = std::string(kWelcome) + std::string(kUsage);
    for (const ManualCategory& category : man_categories()) page += "  " + category.name;
    if (print) con_print(page + "\n", "::");
    return page;
}

std::string man_page(const std::string& name, bool print) {
    std::string page;
    if (const ManualEntry* entry = man_find(name))
        page = entry->kind == 0 ? category_page(*entry->category) : function_page(*entry->function);
    else
        page = name + " is not a known function or category.";
    // The message for an unknown name is treated as a page too: it is printed and returned like
    // the others, and no error is logged.
    if (print) con_print(page + "\n", "--");
    return page;
}

// With \t for the tab, the form "f a [b c" grows to "f(\ta, [b, c, ", loses its last two
// characters, and ends as "f(\ta, [b, c] )". Without arguments the tab is dropped and "f( )" is
// left.
std::string man_format_signature(const ManualFunction& function) {
    std::string text;
    for (const ManualSignature& signature : function.signatures) {
        text += signature.name + "(\t";
        int32_t open = 0;
        for (const ManualArgument& argument : signature.arguments) {
            // One bracket per argument is enough, as man_parse_signature raises the depth by at
            // most one from one argument to the next.
            if (argument.depth > open) {
                text += '[';
                ++open;
            }
            text += argument.text + ", ";
        }
        // Drops ", " after the last argument, or the tab when there is none.
        text.resize(text.size() - (signature.arguments.empty() ? 1 : 2));
        // The source has no closing brackets, so those opened in this form are closed together at
        // its end.
        text.append(static_cast<size_t>(open), ']');
        text += " )\n";
    }
    // Drops the newline after the last form, so callers choose their own spacing. A function
    // without forms gives empty text.
    if (!text.empty()) text.pop_back();
    return text;
}

void man_join_lines(std::string& text, const std::vector<std::string>& lines, std::string_view prefix,
                    std::string_view suffix) {
    for (const std::string& line : lines) {
        text += prefix;
        text += line;
        text += suffix;
    }
}

// The result has no final newline: a version "1.2" with one added change gives "v1.2:" and, on the
// next line, the indented "Added: " with its text.
std::string man_version_text(const ChangelogVersion& version) {
    std::string text = "v" + version.name + ":";
    for (const ChangelogChange& change : version.changes) text += std::string("\n  ") + change_label(change.kind) + change.text;
    return text;
}

// The front entry comes from the first '*' line of the source, so the versions have to be written
// newest first.
std::string man_latest_changes() {
    const auto& changelog = man_changelog();
    return changelog.empty() ? std::string() : print_version(changelog.front());
}

// Taken by value because a leading "v" is cut off in place: "v1.2" and "1.2" both look for "1.2".
std::string man_version_changes(std::string name) {
    if (!name.empty() && name[0] == 'v') name.erase(0, 1);
    // Gathers the names passed over in the search. When the error is logged, the whole changelog
    // has been passed and the list is complete.
    std::string known;
    for (const ChangelogVersion& version : man_changelog()) {
        if (version.name == name) return print_version(version);
        known += known.empty() ? version.name : "\n" + version.name;
    }
    log_error(name + " version could not be found in the changelog. Known versions are:\n" + known);
    return {};
}

// Unlike function_page, this leaves out the see_also names and indents with tabs. Empty tables
// still give the title, the welcome text and the changelog heading.
std::string man_text() {
    std::string text = std::string("TALVO ") + kTalvoVersion + "\n\n" + std::string(kWelcome) + "\n\n";
    for (const ManualCategory& category : man_categories()) {
        text += "\n-------------------------------\n\t" + category.name + "\n- - - - - - - - - - - - - - - -\n";
        // The prefix starts a new line before the text, so the last line is left open and gets its
        // newline here.
        if (!category.lines.empty()) {
            man_join_lines(text, category.lines, "\n\t", "");
            text += "\n";
        }
        text += "\n\n";
        for (const ManualFunction& function : category.functions) {
            text += man_format_signature(function);
            man_join_lines(text, function.lines, "\n\t", "");
            man_join_lines(text, function.sub_lines, "\n\t\t", "");
            text += "\n\n";
        }
    }
    text += "\n\n-------------------------------\n\tVersion Changelog\n- - - - - - - - - - - - - - - -\n\n";
    for (const ChangelogVersion& version : man_changelog()) {
        text += "v" + version.name;
        for (const ChangelogChange& change : version.changes)
            text += std::string("\n\t") + change_label(change.kind) + change.text;
        text += "\n\n";
    }
    return text;
}

void man_write_text() {
    file_write_text("manual.txt", man_text());
    con_print("Saved manual to 'manual.txt'.");
}
