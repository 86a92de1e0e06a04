// Building the engine data file, and the two tools that unpack what it and a
// packed project hold.
#include "talvo/tools/engine_data.h"

#include <zip.h>

#include "talvo/core/log.h"
#include "talvo/files/dat.h"
#include "talvo/files/file.h"
#include "talvo/files/file_io.h"
#include "talvo/files/folders.h"
#include "talvo/files/path.h"
#include "talvo/files/project.h"
#include "talvo/tools/export.h"
#include "talvo/tools/package.h"

namespace {

// Fills the engine's data file from loose source files, and writes stored files back out to disk.
// The tables pair a block name with its source file; the build clears the dat first, imports the
// manual and each table, and saves last. exp_scavenge walks the keys of the packed project, while
// exp_unpack_block_zip reads one block through ZipReader and read_entry and puts each entry both
// on disk and into a package. Both unpackers test a path with exp_entry_path_safe before writing
// and skip it with a warning when it fails.
struct Source {
    const char* block;
    const char* file;
};

constexpr Source kExecutables[] = {
    {"export_exe", "TALVO_EXPORT.exe"},          {"export_exe_sl", "TALVO_EXPORT_SL.exe"},
    {"export_mac", "TALVO_EXPORT_MAC"},          {"export_mac_sl", "TALVO_EXPORT_MAC_SL"},
    {"export_linux", "TALVO_EXPORT_LINUX"},      {"export_linux_sl", "TALVO_EXPORT_LINUX_SL"},
};
constexpr Source kDlls[] = {
    {"sdl2_dll", "SDL2.dll"}, {"steam_api_dll", "steam_api.dll"}, {"discord_game_sdk_dll", "discord_game_sdk.dll"}};
constexpr Source kDylibs[] = {{"sdl2_dylib", "libSDL2-2.0.0.dylib"},
                              {"freetype_dylib", "libfreetype.6.dylib"},
                              {"steam_api_dylib", "libsteam_api.dylib"}};
constexpr Source kSos[] = {{"sdl2_so", "libSDL2-2.0.so.0"}, {"steam_api_so", "libsteam_api.so"}};

template <size_t N>
void import_all(const char* message, const Source (&sources)[N]) {
    // N is deduced from the table, so a row added to a table is imported without a count to
    // update.
    log_info(message);
    for (const Source& s : sources) dat_import_file("talvo", s.block, s.file);
}

// An archive read from memory, closed with the object.
struct ZipReader {
    // Stays null when the bytes can't be opened as an archive, so users must test it first.
    zip_t* zip = nullptr;
    explicit ZipReader(const std::string& bytes) {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 tells libzip not to free the buffer. It isn't copied either, so the string must
        // outlive this object.
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        // An opened archive owns its source; only when opening fails must the source be freed
        // here.
        if (source && !(zip = zip_open_from_source(source, ZIP_RDONLY, &error))) zip_source_free(source);
        zip_error_fini(&error);
    }
    ~ZipReader() {
        if (zip) zip_discard(zip);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
};

// The entry's bytes, read to its end whatever size its header claims.
bool read_entry(zip_t* archive, zip_uint64_t index, std::string* out) {
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return false;
    char buffer[1 << 16];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<size_t>(n));
    zip_fclose(file);
    // zip_fread gives 0 at the end and a negative value on error, so a damaged entry returns false
    // although out may already hold part of it.
    return n == 0;
}

}  // namespace

void exp_build_engine_data() {
    log_info("Making talvo.tvo file.");
    dat_open("../talvo.tvo", "talvo");
    dat_clear("talvo");
    log_info("Adding manual.");
    dat_set("talvo", "manual", file_read_text("man.dat"), false);
    import_all("Adding Talvo exports.", kExecutables);
    import_all("Adding DLL files.", kDlls);
    import_all("Adding dylib files.", kDylibs);
    import_all("Adding so files.", kSos);
    if (dat_save("talvo")) log_info("All done!");
}

void exp_scavenge() {
    log_info("Scavenging...");
    for (const std::string& key : prj_file_keys()) {
        log_info("Scavenging " + key);
        const std::string bytes = prj_read_file(key);
        const std::string path = key == "code" ? "code.lua" : key;
        if (!exp_entry_path_safe(path)) {
            log_warn("Skipped '" + path + "': its path leads outside the current folder.");
            continue;
        }
        // For "gfx/a.png" the cut is 3 and the folder "gfx" is made before the file is written; a
        // plain name needs no folder.
        const size_t cut = path.find_last_of("/\\");
        if (cut != std::string::npos && !path_is_folder(path.substr(0, cut)))
            path_make_folder_in_current(path.substr(0, cut), false);
        file_write_atomic(path_to_system(path_join_current(path)), bytes);
    }
    log_info("All done!");
}

void exp_unpack_block_zip(const std::string& block, const std::string& prefix, const std::string& folder,
                          ExportZip& archive) {
    const std::string loose = folder + "/" + prefix;
    // Declared before the reader, and so destroyed after it, because the reader uses these bytes
    // in place.
    const std::string bytes = dat_get("talvo", block);
    const ZipReader reader(bytes);
    // An archive that didn't open counts as having no entries, so the loop is skipped.
    const zip_int64_t count = reader.zip ? zip_get_num_entries(reader.zip, 0) : 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw_name = zip_get_name(reader.zip, index, ZIP_FL_ENC_RAW);
        const std::string name = raw_name ? raw_name : "";
        log_info(name);
        const std::string entry = prefix + name;
        // Prefix and name are tested together, so an entry named "../x" is refused whatever the
        // prefix is.
        if (!exp_entry_path_safe(entry)) {
            log_warn("Failed to write '" + entry + "' into zip file.");
            continue;
        }
        // Zip archives mark a folder by a trailing slash, which is dropped for the folder on disk.
        if (!name.empty() && name.back() == '/') {
            archive.add_folder(entry);
            path_make_folder(loose + name.substr(0, name.size() - 1), false);
            continue;
        }
        std::string data;
        const bool read = read_entry(reader.zip, index, &data);
        // The loose file is written first because the data is moved away into the archive below.
        // An entry that couldn't be read goes to neither.
        if (read) file_write_atomic(path_to_system(loose + name), data);
        if (!read || !archive.add(entry, std::move(data)))
            log_warn("Failed to write '" + entry + "' into zip file.");
    }
}
