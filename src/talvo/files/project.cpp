/*
 * Reads and writes packed projects. On loading, prj_load reads the file and prj_load_bytes
 * unscrambles it as one block, inflates it and indexes its entries; the entries stay scrambled in
 * memory until prj_read_file asks for one. prj_write goes the other way: it scrambles each entry,
 * then prj_wrap compresses the whole and scrambles it again. Both directions meet in mix_block,
 * which takes over the shared random generator for the length of a block. The record g_project and
 * the loaded data in packed are shared by the functions here.
 */
#include "talvo/files/project.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "talvo/core/app.h"
#include "talvo/core/log.h"
#include "talvo/core/ordered_map.h"
#include "talvo/core/rng.h"
#include "talvo/files/compress.h"
#include "talvo/files/file_io.h"
#include "talvo/files/path.h"

Project g_project;

namespace {

// Mixed into every block's seed to make its trailer; shared by reader and writer.
constexpr uint32_t kScramblerConstant = 0x7A1B05E3u;

// An offset rather than a pointer, so it stays valid when the inner data is moved into packed
// after parsing.
struct PackedFile {
    uint32_t offset = 0;  // of the stored bytes in the inner data
    uint32_t length = 0;  // the file's length + 4 (its trailer)
};

struct PackedProject {
    bool loaded = false;
    std::string inner;
    OrderedMap<PackedFile> files;
} packed;

// Seeds the generator as the block's trailer says and skips the first outputs;
// then every even byte before the trailer is mixed with the next output.
void mix_block(uint32_t seed, const uint8_t* in, uint8_t* out, size_t length) {
    rng_seed(seed);
    // The low four bits of the first output choose how many more to drop, 0 to 15, so the number
    // of outputs spent before the first byte also depends on the seed.
    const uint32_t skip = rng_next() & 15;
    for (uint32_t i = 0; i < skip; ++i) rng_next();
    // XOR with the same outputs undoes itself, so one loop serves both directions. In a 10-byte
    // block offsets 0, 2 and 4 change; odd offsets are not written, so a separate out must already
    // hold them. Writing the bound as i + 4 avoids a subtraction that could wrap.
    for (size_t i = 0; i + 4 < length; i += 2) out[i] = static_cast<uint8_t>(in[i] ^ (rng_next() & 0xFF));
    // Without this, later users of the generator would continue a sequence fixed by the block's
    // seed.
    rng_seed_from_clock();
}

bool read_u32_at(std::string_view buffer, size_t& position, uint32_t* value) {
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (position > buffer.size() || buffer.size() - position < 4) return false;
    *value = read_u32_be(buffer.data() + position);
    position += 4;
    return true;
}

bool fail(std::string* error, std::string text) {
    *error = std::move(text);
    return false;
}

}  // namespace

void prj_scramble(uint32_t seed, uint8_t* block, size_t length) {
    if (length < 4) return;
    // The trailer is outside the range mix_block changes, so the reader can recover the seed from
    // it before anything else is unscrambled.
    write_u32_be(block + length - 4, seed ^ kScramblerConstant);
    mix_block(seed, block, block, length);
}

void prj_unscramble(uint8_t* block, size_t length, uint8_t* out) {
    if (length < 4) return;
    const uint32_t seed = read_u32_be(block + length - 4) ^ kScramblerConstant;
    mix_block(seed, block, out ? out : block, length);
}

bool prj_read_str16(std::string_view buffer, size_t& position, std::string* out) {
    if (position > buffer.size() || buffer.size() - position < 2) return false;
    // The casts to uint8_t stop a byte of 0x80 or more from being sign-extended where char is
    // signed. Bytes 01 02 give a count of 258.
    const size_t n = static_cast<size_t>(static_cast<uint8_t>(buffer[position])) << 8 |
                     static_cast<uint8_t>(buffer[position + 1]);
    if (buffer.size() - position - 2 < n) return false;
    out->assign(buffer.data() + position + 2, n);
    // The position moves only on success; the bytes 00 03 and "abc" advance it by 5.
    position += 2 + n;
    return true;
}

bool prj_write_str16(std::string& stream, std::string_view text) {
    if (text.size() > 0xFFFF) return false;
    stream += static_cast<char>(text.size() >> 8);
    stream += static_cast<char>(text.size() & 0xFF);
    stream += text;
    return true;
}

bool prj_load_bytes(std::string bytes, const std::string& path, std::string* error) {
    // Unloading first means that each failure below leaves no project loaded.
    prj_unload();
    const std::string cannot = "Could not read packed project '" + path + "': ";
    // Eight bytes are the length field and the trailer; a shorter file would make the stream size
    // below wrap.
    if (bytes.size() < 8) return fail(error, cannot + "the file is shorter than 8 bytes.");
    auto* block = reinterpret_cast<uint8_t*>(bytes.data());
    prj_unscramble(block, bytes.size(), nullptr);
    const uint32_t declared = read_u32_be(block);
    std::string inner;
    // The stream lies between the 4-byte length and the 4-byte trailer: in a 108-byte file it is
    // the 100 bytes from offset 4.
    const int status = zlib_inflate_bounded(std::string_view(bytes).substr(4, bytes.size() - 8), declared, &inner);
    if (status != Z_OK) return fail(error, "Failed to uncompress export data with error code " + std::to_string(status));

    // Parsing fills a copy, so a header or entry that turns out broken leaves g_project as it was.
    Project header = g_project;
    size_t position = 0;
    if (!prj_read_str16(inner, position, &header.title) || !prj_read_str16(inner, position, &header.developer) ||
        !prj_read_str16(inner, position, &header.path))
        return fail(error, cannot + "its header is cut short.");
    OrderedMap<PackedFile> files;
    // No entry count is stored: the list ends exactly where the data ends, and a few stray bytes
    // there are reported as a broken entry.
    while (position < inner.size()) {
        std::string key;
        uint32_t length = 0;
        if (!prj_read_str16(inner, position, &key) || !read_u32_at(inner, position, &length))
            return fail(error, cannot + "an entry header runs past the end of the data.");
        // prj_read_file subtracts the 4 trailer bytes from this length, which would wrap for a
        // smaller value.
        if (length < 4) return fail(error, cannot + "the entry '" + key + "' is shorter than its trailer.");
        if (inner.size() - position < length)
            return fail(error, cannot + "the entry '" + key + "' runs past the end of the data.");
        files.set(key, PackedFile{static_cast<uint32_t>(position), length});
        position += length;
    }
    // Nothing can fail from here on, so the record and the loaded data change together. The other
    // fields of g_project keep their values.
    g_project.title = header.title;
    g_project.developer = header.developer;
    g_project.path = header.path;
    packed.inner = std::move(inner);
    packed.files = std::move(files);
    packed.loaded = true;
    return true;
}

std::string prj_load(const std::string& path) {
    prj_unload();
    g_project.data_file_path = path;
    std::string bytes;
    // Missing files are allowed in the resolver so that a path is still returned and the read
    // itself supplies the system's reason for the message.
    const int read_error = file_read_bytes(path_resolve(path, true), &bytes);
    std::string error;
    if (read_error != 0)
        error = "Could not read packed project '" + path + "': " + std::strerror(read_error) + ".";
    else if (prj_load_bytes(std::move(bytes), path, &error))
        return g_project.path;
    // Before the log exists: the line reaches standard output only.
    log_write_line("ERR " + error, true);
    log_show_error_box("Error while loading project", error);
    app_exit_failure();
}

bool prj_is_loaded() { return packed.loaded; }

std::string prj_read_file(const std::string& path) {
    if (!packed.loaded) {
        log_error("Could not load project file '" + path + "' because no project is loaded at the moment.");
        return {};
    }
    log_info("Loading " + path);
    const PackedFile* file = packed.files.find(path);
    if (!file) return {};
    auto* stored = reinterpret_cast<uint8_t*>(packed.inner.data() + file->offset);
    // The copy supplies the odd bytes, and unscrambling then writes the even ones into it. The
    // stored block stays scrambled, so the same key can be read again.
    std::string copy(reinterpret_cast<const char*>(stored), file->length - 4);
    prj_unscramble(stored, file->length, reinterpret_cast<uint8_t*>(copy.data()));
    return copy;
}

void prj_unload() {
    packed.loaded = false;
    packed.inner.clear();
    // clear alone would usually keep the buffer, which is as large as the whole unpacked project.
    packed.inner.shrink_to_fit();
    packed.files.clear();
}

std::vector<std::string> prj_file_keys() {
    std::vector<std::string> keys;
    for (const auto& [key, file] : packed.files) keys.push_back(key);
    return keys;
}

void prj_report() {
    log_info("Successfully loaded " + g_project.data_file_path + ".");
    log_info(g_project.title + " :: by " + g_project.developer);
    std::string line = "Found " + std::to_string(packed.files.size()) + " files: ";
    bool first = true;
    for (const auto& [key, file] : packed.files) {
        if (!first) line += ", ";
        line += key;
        first = false;
    }
    log_info(line);
}

void prj_get_info(std::string* title, std::string* developer) {
    if (title) *title = g_project.title;
    if (developer) *developer = g_project.developer;
}

void prj_set_path(const std::string& path) {
    g_project.path = path;
    // The dot is searched before the folders are cut.
    const std::string stem = path.substr(0, path.rfind('.'));
    const size_t cut = stem.find_last_of("/\\");
    // "scripts/main.lua" loses its extension, then its folder, and leaves the name "main".
    g_project.name = cut == std::string::npos ? stem : stem.substr(cut + 1);
}

uint32_t prj_package_seed(std::string_view package) {
    uint32_t seed = 0;
    // "com.x" gives 0x2E6D6F63, with 'c' in the lowest byte. A shorter name leaves the upper bytes
    // zero.
    for (size_t i = 0; i < 4 && i < package.size(); ++i) seed |= uint32_t{static_cast<uint8_t>(package[i])} << (8 * i);
    return seed;
}

uint32_t prj_entry_seed(uint32_t package_seed, std::string_view key) {
    uint32_t mix = 0;
    // The fifth byte from the end in bits 0 to 7, the one before it next, and
    // so on, stopping at the start of the key.
    for (size_t taken = 0; taken < 4 && key.size() >= 5 + taken; ++taken)
        mix |= uint32_t{static_cast<uint8_t>(key[key.size() - 5 - taken])} << (8 * taken);
    // For "main.lua" the bytes n, i, a, m are taken, giving 0x6D61696E, so the part before a
    // four-character extension sets the mix. A key under five bytes leaves the package seed as it
    // is.
    return package_seed ^ mix;
}

bool prj_write(const PackedHeader& header, const std::vector<PackedEntry>& entries, std::string_view package,
               std::string* out, std::string* error, int* compress_status) {
    if (compress_status) *compress_status = Z_OK;
    std::string inner;
    if (!prj_write_str16(inner, header.title)) return fail(error, "the title is longer than 65535 bytes.");
    if (!prj_write_str16(inner, header.developer)) return fail(error, "the developer is longer than 65535 bytes.");
    if (!prj_write_str16(inner, header.main_path))
        return fail(error, "the main script path is longer than 65535 bytes.");
    const uint32_t package_seed = prj_package_seed(package);
    for (const PackedEntry& entry : entries) {
        if (!prj_write_str16(inner, entry.key)) return fail(error, "the key '" + entry.key + "' is too long.");
        // The stored length includes the trailer and must still fit 32 bits after the 4 is added.
        if (entry.data.size() > UINT32_MAX - 4) return fail(error, "the file '" + entry.key + "' is too large.");
        const uint32_t length = static_cast<uint32_t>(entry.data.size() + 4);
        const size_t at = inner.size();
        inner.resize(at + 4);
        write_u32_be(inner.data() + at, length);
        inner += entry.data;
        // Makes room for the trailer that prj_scramble fills in. The block's address is taken only
        // after this, because appending may move the string's buffer.
        inner.append(4, '\0');
        prj_scramble(prj_entry_seed(package_seed, entry.key),
                     reinterpret_cast<uint8_t*>(inner.data() + at + 4), length);
    }
    if (inner.size() > UINT32_MAX) return fail(error, "the project is larger than 4 GiB.");
    const int status = prj_wrap(inner, package_seed, Z_BEST_COMPRESSION, out);
    if (status != Z_OK) {
        if (compress_status) *compress_status = status;
        return fail(error, "compression failed with error code " + std::to_string(status) + ".");
    }
    return true;
}

int prj_wrap(std::string_view inner, uint32_t seed, int level, std::string* out) {
    // The 4 leaves room in front of the stream, which the inner length fills next.
    const int status = zlib_compress(inner, level, 4, out);
    if (status != Z_OK) return status;
    write_u32_be(out->data(), static_cast<uint32_t>(inner.size()));
    out->append(4, '\0');
    // Scrambling comes last, since it covers the length field as well as the stream and needs the
    // four trailer bytes in place.
    prj_scramble(seed, reinterpret_cast<uint8_t*>(out->data()), out->size());
    return Z_OK;
}
