// The package frame, the entry operations the three writers share, and the
// Windows and Linux packages.
#include "talvo/tools/package.h"

#include <unistd.h>
#include <zip.h>

#include "talvo/core/log.h"
#include "talvo/files/dat.h"
#include "talvo/files/file_io.h"
#include "talvo/files/folders.h"
#include "talvo/files/path.h"
#include "talvo/platform/pe_resources.h"

namespace {

// Unix modes of the entries: no one but the owner may change an unpacked game.
constexpr zip_uint32_t kFileMode = 0100644, kFolderMode = 040755, kExecutableMode = 0100755;
// The MS-DOS folder attribute, kept in the low bits for programs that do not read the Unix mode.
constexpr zip_uint32_t kMsDosFolder = 0x10;

// An entry's Unix mode sits in the upper 16 bits of its external attributes: the file mode 0100644
// is 0x81A4 and gives 0x81A40000, and the folder mode 040755 with kMsDosFolder gives 0x41ED0010.
// libzip reports failure with a negative index, which gives false here, so add_folder can pass a
// result straight in.
bool set_unix_mode(zip_t* archive, zip_int64_t index, zip_uint32_t mode, zip_uint32_t low_bits) {
    return index >= 0 && zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                          mode << 16 | low_bits) == 0;
}

std::string block_bytes(const std::string& block) { return dat_get("talvo", block); }

// The loose copy of an entry; never written for a name that would leave the folder.
void write_loose(const std::string& folder, const std::string& name, std::string_view bytes) {
    if (exp_entry_path_safe(name)) file_write_atomic(path_to_system(folder + "/" + name), bytes);
}

// The entry as the file system sees it: '/' between its parts, no empty or
// "." parts.
std::string plain_entry(std::string_view name) {
    // The name "./lib//a.png" becomes "lib/a.png", while a ".." part is kept as it stands. The
    // result serves for comparison alone; the entry is written under its original text.
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !path_is_separator(name[i])) continue;
        const std::string_view part = name.substr(start, i - start);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = i + 1;
    }
    return out;
}

// The package's own entry that the copy-list entry would be or lie inside, or null.
const std::string* taken_by(const std::string& text, const std::vector<std::string>& own_entries) {
    // With the own entry "data.tvo", the names "data.tvo" and "data.tvo/x" match, but "data.tvo2"
    // does not, as the character after the common part is not '/'. The returned pointer leads into
    // own_entries and lives no longer than that vector.
    const std::string entry = plain_entry(text);
    for (const std::string& own : own_entries)
        if (entry == own || (entry.size() > own.size() && entry.compare(0, own.size(), own) == 0 &&
                             entry[own.size()] == '/'))
            return &own;
    return nullptr;
}

// added_before carries the result of the step that got the bytes. When it is false the condition
// stops there, so the archive is not touched and the warning is logged.
void add_to_archive(std::string bytes, const std::string& name, const std::string& folder, ExportZip& archive,
                    bool added_before) {
    if (!added_before || !exp_entry_path_safe(name) || !archive.add(name, std::move(bytes)))
        log_warn("Failed to write '" + name + "' into zip file.");
    log_info("Done writing '" + folder + "/" + name + "'.");
}

}  // namespace

// close() sets zip_ to null, so an archive it has dealt with is not discarded again. held_ is
// destroyed after this body, so the bytes outlast the libzip sources that point to them.
ExportZip::~ExportZip() {
    if (zip_) zip_discard(zip_);
}

bool ExportZip::open(const std::string& path) {
    // The earlier archive goes before held_ is cleared, as its sources point into those strings.
    if (zip_) zip_discard(zip_);
    held_.clear();
    path_ = path;
    int error = 0;
    // libzip writes the file in zip_close, not here. After a failure zip_ is null, which makes add
    // and add_folder return false and close do nothing.
    zip_ = zip_open(path_to_system(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    return zip_ != nullptr;
}

bool ExportZip::add(const std::string& name, std::string bytes) {
    if (!zip_) return false;
    // libzip keeps a pointer to these bytes and reads them in zip_close, so they must stay in
    // place until then. A deque does not move its elements when it grows at the end; a vector
    // would move the strings, and short strings usually hold their bytes inside themselves.
    const std::string& data = held_.emplace_back(std::move(bytes));
    // The last argument, 0, tells libzip not to free the buffer, since held_ owns it.
    zip_source_t* source = zip_source_buffer(zip_, data.data(), data.size(), 0);
    if (!source) return false;
    // Without the overwrite flag libzip refuses a name the archive already has, so the first entry
    // of a name stays.
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), source, 0);
    // zip_file_add takes over the source when it succeeds; after a failure the source still
    // belongs to this method and has to be freed.
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) == 0 &&
           set_unix_mode(zip_, index, kFileMode, 0);
}

// zip_dir_add puts the closing "/" on the name itself. Its negative result on failure is caught in
// set_unix_mode.
bool ExportZip::add_folder(const std::string& name) {
    return zip_ && set_unix_mode(zip_, zip_dir_add(zip_, name.c_str(), 0), kFolderMode, kMsDosFolder);
}

void ExportZip::close() {
    if (!zip_) return;
    // A failed zip_close leaves the archive open, so its error text is read first and the archive
    // is discarded after. A successful one has already freed it.
    if (zip_close(zip_) != 0) {
        log_warn("Could not write zip file '" + path_ + "': " + zip_strerror(zip_) + ".");
        zip_discard(zip_);
    }
    zip_ = nullptr;
    // This has to wait until here, because zip_close reads the entry data from these strings.
    held_.clear();
}

void exp_package_begin(const std::string& base, ExportZip& archive) {
    path_make_folder(base, true);
    const std::string archive_path = base + ".zip";
    // Opening with ZIP_TRUNCATE ignores the old content, but the old file would stay on disk if
    // the new archive were not written in the end.
    if (path_exists(archive_path)) ::unlink(path_to_system(archive_path).c_str());
    if (!archive.open(archive_path)) log_warn("Could not open zip file '" + archive_path + "' for writing.");
}

// The loose copy is written first, because the bytes are then moved into the archive.
void exp_zip_add_bytes(std::string bytes, const std::string& name, const std::string& folder, ExportZip& archive) {
    write_loose(folder, name, bytes);
    add_to_archive(std::move(bytes), name, folder, archive, true);
}

void exp_zip_copy_file(const std::string& source, const std::string& name, const std::string& folder,
                       ExportZip& archive) {
    std::string bytes;
    // The result goes on as added_before, so a failed read gives the warning and no archive entry.
    const bool read = file_read_bytes(path_to_system(source), &bytes) == 0;
    write_loose(folder, name, bytes);
    add_to_archive(std::move(bytes), name, folder, archive, read);
}

// The bytes come from the folder and not from the caller, so a change made to the loose file after
// it was written gets into the archive. The name is checked before anything is read.
void exp_zip_add_file(const std::string& name, const std::string& folder, ExportZip& archive) {
    std::string bytes;
    const bool read = exp_entry_path_safe(name) && file_read_bytes(path_to_system(folder + "/" + name), &bytes) == 0;
    add_to_archive(std::move(bytes), name, folder, archive, read);
}

void exp_zip_add_folder(const std::string& name, const std::string& folder, ExportZip& archive) {
    if (!exp_entry_path_safe(name)) return;
    path_make_folder(folder + "/" + name, false);
    archive.add_folder(name);
}

void exp_zip_add_block(const std::string& block, const std::string& name, const std::string& folder,
                       ExportZip& archive) {
    exp_zip_add_bytes(block_bytes(block), name, folder, archive);
}

// Makes no archive entry. exp_windows uses it to get an executable it can change, and adds the
// result with exp_zip_add_file.
void exp_write_block_file(const std::string& block, const std::string& file_name, const std::string& folder) {
    write_loose(folder, file_name, block_bytes(block));
}

void exp_add_copy_list(const std::vector<ExportInfoEntry>& copy_list, const std::string& prefix,
                       const std::vector<std::string>& own_entries, const std::string& folder, ExportZip& archive) {
    for (const ExportInfoEntry& entry : copy_list) {
        // Both sides are compared without the prefix, as both stand below it. The check has to
        // come before the entry is added: the archive keeps the first entry of a name, and
        // exp_windows and exp_linux add their libraries after this list.
        if (const std::string* own = taken_by(entry.text, own_entries)) {
            log_warn("Left '" + entry.text + "' out of the package: the package's own '" + *own +
                     "' takes its place.");
            continue;
        }
        if (entry.action == 'm') {
            exp_zip_add_folder(prefix + entry.text, folder, archive);
            continue;
        }
        exp_zip_copy_file(exp_resolve_entry(entry), prefix + entry.text, folder, archive);
    }
}

// The test on libraries has to match the one in exp_add_libraries. With without_steam the Steam
// library's name stays free, so the copy list may bring a file of that name. For Windows,
// {"game.exe"} then gives game.exe, data.tvo, SDL2.dll and discord_game_sdk.dll.
std::vector<std::string> exp_own_entries(std::vector<std::string> named, const std::vector<PackageLibrary>& libraries,
                                         bool without_steam) {
    named.emplace_back("data.tvo");
    for (const PackageLibrary& library : libraries)
        if (!library.steam || !without_steam) named.emplace_back(library.file);
    return named;
}

void exp_add_libraries(const std::vector<PackageLibrary>& libraries, const std::string& prefix, bool without_steam,
                       const std::string& folder, ExportZip& archive) {
    for (const PackageLibrary& library : libraries)
        if (!library.steam || !without_steam) exp_zip_add_block(library.block, prefix + library.file, folder, archive);
}

// Windows.

namespace {
// Used for both exp_own_entries and exp_add_libraries, so a library listed here is kept clear of
// the copy list and packed without further changes.
const std::vector<PackageLibrary> kWindowsLibraries = {
    {"sdl2_dll", "SDL2.dll", false},
    {"discord_game_sdk_dll", "discord_game_sdk.dll", false},
    {"steam_api_dll", "steam_api.dll", true},
};
const std::vector<PackageLibrary> kLinuxLibraries = {
    {"sdl2_so", "libSDL2-2.0.so.0", false},
    {"steam_api_so", "libsteam_api.so", true},
};
}  // namespace

std::string exp_icon_resource(const ExportIcon& icon) {
    const size_t w = icon.width, h = icon.height;
    // Rows are padded to whole 32-bit units. A width of 17 needs 51 colour bytes and gets (408 +
    // 31) / 32 * 4 = 52; its mask row needs 17 bits and gets 4 bytes.
    const size_t colour_row = (24 * w + 31) / 32 * 4;
    const size_t mask_row = (w + 31) / 32 * 4;
    // The zero fill supplies the row padding, a mask that starts fully opaque, and the header
    // fields not set below, which then stand for no compression and no palette.
    std::string out(40 + (colour_row + mask_row) * h, '\0');
    // Stores the lowest byte first whatever the machine's own byte order: 40 becomes the bytes 28
    // 00 00 00 in hexadecimal.
    auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, icon.width);
    // An icon's header counts the colour rows and the mask rows together, so an icon 32 pixels
    // high states 64.
    put32(8, static_cast<uint32_t>(2 * h));
    out[12] = 1;  // planes
    out[14] = 24;  // bits per pixel
    const uint8_t* pixels = icon.rgba.data();
    for (size_t row = 0; row < h; ++row) {
        // The source has its top row first and the bitmap its bottom row: with h = 32, output row
        // 0 is read from image row 31.
        const uint8_t* source = pixels + (h - 1 - row) * w * 4;
        char* colour = out.data() + 40 + row * colour_row;
        char* mask = out.data() + 40 + colour_row * h + row * mask_row;
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* p = source + x * 4;
            // The bitmap stores blue, green, red, so the source's order is turned round.
            colour[x * 3] = static_cast<char>(p[2]);
            colour[x * 3 + 1] = static_cast<char>(p[1]);
            colour[x * 3 + 2] = static_cast<char>(p[0]);
            // A set mask bit means transparent: alpha 127 sets it, 128 does not. The leftmost
            // pixel of a byte has the highest bit, so x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
            if (p[3] < 128) mask[x / 8] = static_cast<char>(mask[x / 8] | 0x80 >> (x % 8));
        }
    }
    return out;
}

// The handle is lent to res_update and then given up to res_end_update, so nothing may use it
// afterwards. The end step runs even when the update has failed.
void exp_set_exe_icon(const std::string& path, const ExportIcon& icon) {
    const std::string resource = exp_icon_resource(icon);
    ResourceUpdateHandle update = res_begin_update(path_to_system(path));
    if (!res_update(update.get(), kResourceIcon, 1, 0, resource)) log_warn("Oops, failed.");
    if (!res_end_update(std::move(update), true)) log_warn("Failed to write.");
}

void exp_windows(const std::string& base, const std::string& name, const std::string& packed,
                 const std::vector<ExportInfoEntry>& copy_list, const ExportIcon* icon, bool without_steam) {
    ExportZip archive;
    exp_package_begin(base, archive);
    const std::string executable = name + ".exe";
    const char* block = without_steam ? "export_exe_sl" : "export_exe";
    // The icon can be set only in an executable that exists as a file, so the block is written
    // loose, given the icon, and read back for the archive. Adding the block directly would
    // archive it without the icon.
    if (icon) {
        exp_write_block_file(block, executable, base);
        exp_set_exe_icon(base + "/" + executable, *icon);
        exp_zip_add_file(executable, base, archive);
    } else {
        exp_zip_add_block(block, executable, base, archive);
    }
    exp_zip_add_bytes(packed, "data.tvo", base, archive);
    exp_add_copy_list(copy_list, "", exp_own_entries({executable}, kWindowsLibraries, without_steam), base, archive);
    exp_add_libraries(kWindowsLibraries, "", without_steam, base, archive);
    // Needed for any archive to appear, as the destructor discards one that is still open.
    archive.close();
}

// Linux.

void exp_linux(const std::string& base, const std::string& name, const std::string& packed,
               const std::vector<ExportInfoEntry>& copy_list, const std::string& icon_path, bool without_steam) {
    ExportZip archive;
    exp_package_begin(base, archive);
    std::vector<std::string> named = {name};
    // The icon is copied as a picture beside the executable, and its name is kept from the copy
    // list only when there is one.
    if (!icon_path.empty()) {
        exp_zip_copy_file(icon_path, name + ".png", base, archive);
        named.push_back(name + ".png");
    }
    exp_zip_add_block(without_steam ? "export_linux_sl" : "export_linux", name, base, archive);
    exp_zip_add_bytes(packed, "data.tvo", base, archive);
    exp_add_copy_list(copy_list, "", exp_own_entries(named, kLinuxLibraries, without_steam), base, archive);
    exp_add_libraries(kLinuxLibraries, "", without_steam, base, archive);
    archive.close();
    // Has to follow close(), since it opens the written file again. Until then the executable has
    // the mode 0100644 that add gives to files, which lacks the right to run.
    exp_mark_executable(base + ".zip", name);
}

void exp_mark_executable(const std::string& archive_path, const std::string& entry_name) {
    int error = 0;
    // With flags 0 libzip opens an existing archive and does not create one.
    zip_t* archive = zip_open(path_to_system(archive_path).c_str(), 0, &error);
    bool marked = false;
    if (archive) {
        // The name is compared with the stored bytes unconverted; a missing entry gives -1 and
        // ends the chain below at its first test.
        const zip_int64_t index = zip_name_locate(archive, entry_name.c_str(), ZIP_FL_ENC_RAW);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // A regular file everyone may run and only its owner change; the low bytes stay.
        marked = index >= 0 &&
                 zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, &system,
                                                  &attributes) == 0 &&
                 set_unix_mode(archive, index, kExecutableMode, attributes & 0xFFFF) && zip_close(archive) == 0;
        // zip_close stands last in the chain: it writes the new mode and, on success, frees the
        // archive, which must then not be discarded. When an earlier step or the close itself
        // fails, the archive is still open and is dropped without its changes.
        if (!marked) zip_discard(archive);
    }
    // Reports an archive that could not be opened as well as a step that failed.
    if (!marked) log_warn("Could not mark '" + entry_name + "' as executable in '" + archive_path + "'.");
}
