/*
 * Allocates a zero-filled string of the image's full size, then writes values into it at fixed
 * little-endian file offsets, so a field left unwritten, such as the checksum, reads as zero. The
 * constants give callers the offsets make_pe() itself uses, for reading the result back with
 * get32(). No helper grows the string, so a field must already lie inside it. Only the overlay is
 * appended, as the last step.
 */
#pragma once
// A small hand-laid PE32 image for the resource tests: headers, a code
// section, a resource section holding icon 1 ("OLDICON") and icon group 1
// ("GROUP"), optionally a relocation section after it and bytes after the
// last section (an overlay, addressed by the certificate directory).
#include <cstdint>
#include <string>

namespace pe_test {

inline void put16(std::string& b, size_t at, uint32_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& b, size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}
inline uint32_t get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t keeps a byte of 0x80 or more from sign-extending over the higher bytes
    // already gathered.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// Offsets of the fields the tests read.
constexpr size_t kOptional = 0x58;
constexpr size_t kSizeOfImage = kOptional + 56;
constexpr size_t kCheckSum = kOptional + 64;
constexpr size_t kDirectories = kOptional + 96;
constexpr size_t kResourceDirectory = kDirectories + 2 * 8;
constexpr size_t kCertificateDirectory = kDirectories + 4 * 8;
constexpr size_t kSections = kOptional + 224;
constexpr size_t kResourceHeader = kSections + 40;  // the second section
constexpr uint32_t kResourceRva = 0x2000;
constexpr size_t kResourceRaw = 0x400;

struct Options {
    bool relocations_after = false;
    uint16_t icon_language = 0;
    std::string overlay;
};

inline std::string make_pe(const Options& o = {}) {
    const uint16_t sections = o.relocations_after ? 3 : 2;
    std::string b(o.relocations_after ? 0x800 : 0x600, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, 0x40);
    // The explicit length keeps both NUL bytes. Without it the replacement would be two bytes
    // long, and each later offset would shift.
    b.replace(0x40, 4, std::string("PE\0\0", 4));
    put16(b, 0x44, 0x14C);
    put16(b, 0x46, sections);
    put16(b, 0x54, 224);
    put16(b, 0x56, 0x102);
    put16(b, kOptional, 0x10B);
    put32(b, kOptional + 8, 0x400 * (sections - 1));  // initialised data
    put32(b, kOptional + 32, 0x1000);
    put32(b, kOptional + 36, 0x200);
    // Sections lie 0x1000 apart in memory, after one such unit for the headers: two sections give
    // 0x3000, three give 0x4000.
    put32(b, kSizeOfImage, 0x1000 * (sections + 1));
    put32(b, kOptional + 60, 0x200);
    put32(b, kOptional + 92, 16);
    put32(b, kResourceDirectory, kResourceRva);
    put32(b, kResourceDirectory + 4, 0xAD);

    auto section = [&](size_t index, const char* name, uint32_t rva, uint32_t vsize, uint32_t raw, uint32_t flags) {
        const size_t h = kSections + index * 40;
        b.replace(h, std::string(name).size(), name);
        put32(b, h + 8, vsize);
        put32(b, h + 12, rva);
        put32(b, h + 16, 0x200);
        put32(b, h + 20, raw);
        put32(b, h + 36, flags);
    };
    section(0, ".text", 0x1000, 0x10, 0x200, 0x60000020);
    section(1, ".rsrc", kResourceRva, 0xAD, kResourceRaw, 0x40000040);
    if (o.relocations_after) section(2, ".reloc", 0x3000, 0x10, 0x600, 0x42000040);
    b.replace(0x200, 9, "CODEBYTES");
    if (o.relocations_after) b.replace(0x600, 6, "RELOCS");

    // The resource tree, offsets from the section's start.
    const size_t r = kResourceRaw;
    // Only the count of entries with numeric IDs is set; the count of named entries stays zero.
    auto directory = [&](size_t at, uint16_t ids) { put16(b, r + at + 14, ids); };
    // A target with its top bit set is the offset of another directory, otherwise that of a data
    // entry. Icon 1 is reached through the entries at 0x10, 0x30 and 0x60, then the data entry at
    // 0x80.
    auto entry = [&](size_t at, uint32_t id, uint32_t target) {
        put32(b, r + at, id);
        put32(b, r + at + 4, target);
    };
    directory(0x00, 2);
    entry(0x10, 3, 0x80000020);
    entry(0x18, 14, 0x80000038);
    directory(0x20, 1);
    entry(0x30, 1, 0x80000050);
    directory(0x38, 1);
    entry(0x48, 1, 0x80000068);
    directory(0x50, 1);
    entry(0x60, o.icon_language, 0x80);
    directory(0x68, 1);
    entry(0x78, 0, 0x90);
    put32(b, r + 0x80, kResourceRva + 0xA0);
    put32(b, r + 0x84, 7);
    put32(b, r + 0x90, kResourceRva + 0xA8);
    put32(b, r + 0x94, 5);
    b.replace(r + 0xA0, 7, "OLDICON");
    b.replace(r + 0xA8, 5, "GROUP");

    if (!o.overlay.empty()) {
        // This directory holds a file offset, not an RVA, so the size is read before the overlay
        // is appended: 0x600 without relocations.
        put32(b, kCertificateDirectory, static_cast<uint32_t>(b.size()));
        put32(b, kCertificateDirectory + 4, static_cast<uint32_t>(o.overlay.size()));
        b += o.overlay;
    }
    return b;
}

}  // namespace pe_test
