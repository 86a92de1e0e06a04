/*
 * Holds the project's export list in memory and turns it into text lines and back. Reading
 * replaces the whole state: the entries in file order, the raw tail after the text, and the title,
 * developer, package and icon in g_project. Writing rebuilds the file from the entries and that
 * tail, so the project must be read before anything is added or written, or the file's earlier
 * content is lost. Adding an entry writes the file at once.
 */
#include "talvo/files/export_info.h"

#include <algorithm>
#include <string_view>

#include "talvo/core/log.h"
#include "talvo/files/file.h"
#include "talvo/files/file_io.h"
#include "talvo/files/project.h"
#include "talvo/tools/console.h"

namespace {

std::vector<ExportInfoEntry> entries;
// The file's bytes from where its text ends (its first empty line, or a byte
// 0x1A) on, which reading leaves out: written back as they are after the
// entries, so that a rewrite changes none of them.
std::string unread_tail;

struct TypeWord {
    char type;
    const char* word;
    const char* extension;
};
// Each row ties the letter kept in an entry to the word used in the file and the default
// extension; reading and writing both go through this table, so a new type needs one row.
constexpr TypeWord kTypes[] = {
    {'l', "lua", ".lua"}, {'p', "png", ".png"}, {'a', "ttf", ".ttf"}, {'w', "wav", ".wav"},
    {'m', "mp3", ".mp3"}, {'s', "shd", ".shader"}, {'b', "bnk", ".bnk"}, {'t', "txt", ""},
    {'e', "enc", ""},     {'f', "fil", ""},         {'d', "dir", ""},    {'o', "ogg", ""},
};

const TypeWord* type_of(char type) {
    for (const TypeWord& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

// Exact, case-sensitive match; an unknown or empty word gives no type.
char type_from_word(std::string_view word) {
    for (const TypeWord& t : kTypes)
        if (word == t.word) return t.type;
    return ' ';
}

// An unknown word gives '#', so the line is kept as a comment entry rather than acted on.
char action_from_word(std::string_view word) {
    if (word == "include") return 'i';
    if (word == "ignore") return 'e';
    if (word == "copy") return 'c';
    if (word == "make") return 'm';
    return '#';
}

bool spacing(char c) { return c == ' ' || c == '\t'; }

// A cursor over one line.
struct Line {
    std::string_view text;
    size_t at = 0;

    void skip_spacing() {
        while (at < text.size() && spacing(text[at])) ++at;
    }
    // Stops at spacing or ':' without passing it, and may be empty, as for the type field in
    // "include : : a.txt".
    std::string_view word() {
        const size_t start = at;
        while (at < text.size() && !spacing(text[at]) && text[at] != ':') ++at;
        return text.substr(start, at - start);
    }
    // Past the next ':'; false, staying put, when there is none.
    bool past_colon() {
        const size_t colon = text.find(':', at);
        if (colon == std::string_view::npos) return false;
        at = colon + 1;
        return true;
    }
    // The rest up to its last non-spacing character.
    std::string_view rest() {
        skip_spacing();
        size_t end = text.size();
        while (end > at && spacing(text[end - 1])) --end;
        return text.substr(at, end - at);
    }
};

// The caller has already stored the line as an entry, so an unrecognized key is still written back
// to the file.
void set_field(std::string_view key, const std::string& value) {
    if (key == "title")
        g_project.title = value;
    else if (key == "dev")
        g_project.developer = value;
    else if (key == "package")
        g_project.package = value;
    else if (key == "icon")
        g_project.icon = value;
    else
        con_print("Unrecognized info in export info: " + std::string(key) +
                  " (did you mean title, dev, package or icon?)");
}

// Needs a non-empty line, as the first character is read unchecked; prj_read_export_info skips
// blank ones. '#' and '>' count only in the first column.
void parse_line(std::string_view text) {
    if (text[0] == '#') {
        // The text after '#' is kept with its spacing, so the comment is written back unchanged.
        entries.push_back({std::string(text.substr(1)), '#', ' '});
        return;
    }
    Line line{text, 0};
    if (text[0] == '>') {
        line.at = 1;
        line.skip_spacing();
        const std::string key(line.word());
        line.past_colon();  // without one, the value is what follows the key
        const std::string value(line.rest());
        // The line is stored in one form: "> title  My Game" is kept as "title: My Game" and
        // written as ">title: My Game".
        entries.push_back({key + ": " + value, '>', ' '});
        set_field(key, value);
        return;
    }
    line.skip_spacing();
    const std::string_view action_word = line.word();
    char type = ' ';
    if (line.past_colon()) {
        // With a single colon the line names no type: "<action> : <path>".
        const size_t type_start = line.at;
        line.skip_spacing();
        const std::string_view type_word = line.word();
        // A second colon shows that the word was a type field. "include : lua : main.lua" gives
        // type 'l' and path "main.lua"; "include : main.lua" has no second colon, so the cursor
        // goes back and the word is read again as the path.
        if (line.text.find(':', line.at) != std::string_view::npos) {
            type = type_from_word(type_word);
            line.past_colon();
        } else {
            line.at = type_start;
        }
    }
    const std::string path(line.rest());
    char action = action_from_word(action_word);
    if (action == '#')
        log_warn("export info '" + std::string(action_word) + "' wasn't recognized for file '" + path + "'.");
    entries.push_back({path, action, type});
}

void add_default_info() {
    struct Default {
        std::string* field;
        const char* text;
        const char* value;
    } defaults[] = {
        {&g_project.developer, " dev: ", "talvo"},
        {&g_project.package, " package: ", "project"},
        {&g_project.title, " title: ", "Talvo"},
    };
    for (const Default& d : defaults) {
        if (!d.field->empty()) continue;
        *d.field = d.value;
        // Each missing default goes to the front, so with all three missing the list starts with
        // title, package, dev. The field itself is filled as well, so that both agree.
        entries.insert(entries.begin(), {std::string(d.text) + d.value, '>', ' '});
    }
}

void add_default_list() {
    log_info("No export info file was found for project " + g_project.name);
    for (const char* comment : {
             " These are the files used by the project and what should be done with them when exporting the "
             "project. Some of these files may not be used anymore, in which case you can safely remove their "
             "lines in this file.",
             " Files set as 'include' will effectively be read-only in the export. Change to 'copy' if you wish "
             "the export to be able to write to them.",
             " Set files to 'ignore' if you don't want them to be added to the export at all.",
             " You can add comments like these to this file by starting a new line with '#'.",
             " Lines starting with '>' define project info used by the engine. Recognized keys are 'title', "
             "'dev', 'package', and 'icon'.",
         })
        entries.push_back({comment, '#', ' '});
    // The project's own path is the one file listed by default, included as lua.
    entries.push_back({g_project.path, 'i', 'l'});
    g_project.developer = "talvo";
    g_project.title = "Talvo";
    g_project.package = "project";
    g_project.icon.clear();
    entries.push_back({" dev: " + g_project.developer, '>', ' '});
    entries.push_back({" title: " + g_project.title, '>', ' '});
    entries.push_back({" package: " + g_project.package, '>', ' '});
    // Stored as a comment, so it is written as "#> icon: path/to/icon.png": a sample line to
    // uncomment, while the icon stays empty.
    entries.push_back({"> icon: path/to/icon.png", '#', ' '});
    log_info("Added to export info: " + g_project.path);
}

// The padding lines up the colons in the written file; parse_line skips it in front of the action
// word.
const char* action_prefix(char action) {
    switch (action) {
    case 'i': return "include : ";
    case 'e': return " ignore : ";
    case 'c': return "   copy : ";
    case 'm': return "   make : ";
    case '>': return ">";
    default: return "#";
    }
}

// File lines always carry a type field, so that they read back the same; an
// entry of no type writes an empty one.
std::string type_prefix(char action, char type) {
    const TypeWord* t = type_of(type);
    // The empty type field protects paths that hold a colon. "include : : C:/a.txt" reads back as
    // "C:/a.txt", while with a single field "C" would be taken for the type.
    const bool file_line = action == 'i' || action == 'e' || action == 'c' || action == 'm';
    if (t && (t->type != 'd' || file_line)) return std::string(t->word) + " : ";
    return file_line ? ": " : "";
}

// Where reading in text mode stops: at a byte 0x1A, or at the start of the
// first line that is empty once CR LF reads as LF.
size_t text_end_of(std::string_view bytes) {
    // With no 0x1A, find gives npos, the largest value, and min picks the size.
    const size_t end = std::min(bytes.find('\x1a'), bytes.size());
    for (size_t start = 0; start < end;) {
        // In "a\r\n\r\nb" the second line starts at 3 and is empty, so the text ends at 3 and the
        // tail is "\r\nb".
        if (bytes[start] == '\n' || bytes.substr(start, 2) == "\r\n") return start;
        const size_t newline = bytes.find('\n', start);
        // Covers both no further newline (npos) and one that lies after the 0x1A.
        if (newline >= end) break;
        start = newline + 1;
    }
    return end;
}

}  // namespace

// Refers to the live list; reading the project again or adding an entry can invalidate references
// and iterators into it.
const std::vector<ExportInfoEntry>& prj_export_info() { return entries; }

void prj_read_export_info() {
    entries.clear();
    unread_tail.clear();
    g_project.title.clear();
    g_project.developer.clear();
    g_project.package.clear();
    g_project.icon.clear();
    const std::string bytes = file_read_disk(g_project.name + "_export_info");
    const size_t text_end = text_end_of(bytes);
    // Cut from the raw bytes before the text conversion, which must not touch the tail.
    unread_tail = bytes.substr(text_end);
    const std::string text = file_text_from_bytes(bytes.substr(0, text_end));
    // A file that starts with an empty line also gives no text, but it exists: it skips the
    // default list and gets only the default info below.
    if (text.empty() && (unread_tail.empty() || unread_tail[0] == '\x1a')) {
        add_default_list();
        return;
    }
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // A line of spacing only names nothing.
        if (line.find_first_not_of(" \t") != std::string_view::npos) parse_line(line);
        // For a last line without a newline, end is the size, so start passes it and the loop
        // ends.
        start = end + 1;
    }
    add_default_info();
}

void prj_write_export_info() {
    // Without a project name there is no file name to write to.
    if (g_project.name.empty()) return;
    std::string text;
    for (const ExportInfoEntry& e : entries) {
        text += action_prefix(e.action);
        text += type_prefix(e.action, e.type);
        text += e.text;
        text += '\n';
    }
    // Only the entries go through the text conversion; the tail is added as raw bytes.
    file_write_bytes(g_project.name + "_export_info", file_text_to_bytes(text) + unread_tail);
}

void prj_add_export_entry(const std::string& path, char type, char action) {
    // The text is compared with entries of every kind, and a match keeps its old type and action
    // and writes nothing.
    for (const ExportInfoEntry& e : entries)
        if (e.text == path) return;
    entries.push_back({path, action, type});
    prj_write_export_info();
}

std::string prj_type_extension(char type) {
    const TypeWord* t = type_of(type);
    return t ? t->extension : "";
}
