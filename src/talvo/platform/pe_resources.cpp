// A PE image's resource tree is read whole into memory, changed there, and
// written back as a fresh resource section: directories breadth first, then
// the data entries, the name strings and the data, each block 8-aligned.
#include "talvo/platform/pe_resources.h"

#include <algorithm>
#include <deque>

#include "talvo/files/file_io.h"

namespace {

// PE layout (all little-endian).
constexpr size_t kPeHeaderPointer = 0x3C;
constexpr size_t kCoffSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr size_t kResourceDirectory = 2;
constexpr size_t kCertificateDirectory = 4;
constexpr uint32_t kInitializedData = 0x40;  // section characteristic
// In a tree entry this bit marks the first field as the offset of a name instead of an id, and the
// second as the offset of a subdirectory instead of a data entry. The other 31 bits are the
// offset.
constexpr uint32_t kHighBit = 0x80000000u;
// A resource tree has three levels (type, name, language); a file claiming
// more entries than this is refused rather than walked.
constexpr int kLevels = 3;
constexpr size_t kMaxEntries = 1 << 16;

// The bytes go through uint8_t first, because a signed char of 0x80 or more would spread its sign
// over the high bits: bytes 80 01 give 0x0180. Callers check the range beforehand.
uint16_t get16(std::string_view b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t get32(std::string_view b, size_t at) { return get16(b, at) | uint32_t{get16(b, at + 2)} << 16; }
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& b, size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
// Rounds up by division, so the alignment must not be zero but need not be a power of two: 1300 to
// 512 gives 1811 / 512 = 3, times 512 = 1536.
uint64_t align_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

struct Section {
    size_t header;  // file offset of its header
    uint32_t virtual_size, virtual_address, raw_size, raw_pointer, characteristics;
};

// Owns the file's bytes; the other fields are offsets and values that parse_image took from them,
// and they do not follow later edits. The header offsets survive a resize of the resource section
// because that section must start at or after headers_end.
struct Image {
    std::string bytes;
    size_t optional_header = 0;
    uint16_t magic = 0;
    size_t directories = 0;  // file offset of the data directories
    size_t headers_end = 0;  // end of the section table
    uint32_t directory_count = 0;
    uint32_t section_alignment = 0, file_alignment = 0;
    std::vector<Section> sections;

    size_t checksum_at() const { return optional_header + 64; }
    size_t directory_at(size_t index) const { return directories + index * 8; }

    // The file offset of `length` bytes at the address; false when they lie
    // outside every section's bytes in the file.
    bool map(uint32_t rva, uint64_t length, size_t* offset) const {
        for (const Section& s : sections) {
            if (rva < s.virtual_address) continue;
            const uint64_t into = rva - s.virtual_address;
            // The sums are 64-bit, so a huge length cannot wrap around and pass. Addresses in a
            // section's tail that exists only in memory have no file offset and are not found.
            if (into + length > s.raw_size) continue;
            const uint64_t at = s.raw_pointer + into;
            if (at + length > bytes.size()) return false;
            *offset = static_cast<size_t>(at);
            return true;
        }
        return false;
    }
};

// Fills the image from the headers, checking each range before it is read. The bytes are moved in
// last, since b views them until then; after a failure the image may be partly filled and must be
// dropped.
bool parse_image(std::string bytes, Image* image) {
    const std::string_view b = bytes;
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return false;
    const uint64_t pe = get32(b, kPeHeaderPointer);
    if (pe + 4 + kCoffSize > b.size() || b.substr(pe, 4) != std::string_view("PE\0\0", 4)) return false;
    const size_t coff = static_cast<size_t>(pe) + 4;
    const uint16_t section_count = get16(b, coff + 2);
    const uint16_t optional_size = get16(b, coff + 16);
    const size_t optional = coff + kCoffSize;
    if (optional + optional_size > b.size() || optional_size < 2) return false;
    image->magic = get16(b, optional);
    // Where the directory count lies in the optional header. PE32+ has wider fields before it,
    // which push it 16 bytes further; the fields this code uses at 8, 32, 36, 56 and 64 sit alike
    // in both formats.
    size_t count_at;
    if (image->magic == kMagicPe32)
        count_at = 92;
    else if (image->magic == kMagicPe32Plus)
        count_at = 108;
    else
        return false;
    if (optional_size < count_at + 4) return false;
    image->optional_header = optional;
    image->section_alignment = get32(b, optional + 32);
    image->file_alignment = get32(b, optional + 36);
    image->directory_count = get32(b, optional + count_at);
    image->directories = optional + count_at + 4;
    // Slots 2 and 4 are used later without a check, so the table needs at least five slots and
    // must end inside the optional header. A PE32 header with 16 slots needs 96 + 128 = 224 bytes.
    if (image->directory_count <= kCertificateDirectory ||
        image->directories + uint64_t{image->directory_count} * 8 > optional + optional_size)
        return false;
    // Both serve as divisors in align_up.
    if (image->file_alignment == 0 || image->section_alignment == 0) return false;
    const size_t table = optional + optional_size;
    if (table + uint64_t{section_count} * kSectionHeaderSize > b.size()) return false;
    image->headers_end = table + size_t{section_count} * kSectionHeaderSize;
    for (size_t i = 0; i < section_count; ++i) {
        const size_t h = table + i * kSectionHeaderSize;
        image->sections.push_back({h, get32(b, h + 8), get32(b, h + 12), get32(b, h + 16), get32(b, h + 20),
                                   get32(b, h + 36)});
    }
    image->bytes = std::move(bytes);
    return true;
}

// The resource tree.
struct Key {
    bool named = false;
    uint16_t id = 0;
    std::string name;  // UTF-16LE bytes of a named entry
};

struct Directory;
struct Entry {
    Key key;
    std::unique_ptr<Directory> directory;  // set for a subdirectory
    uint32_t codepage = 0;                 // a leaf's data entry
    std::string data;
};
struct Directory {
    uint32_t characteristics = 0, timestamp = 0;
    uint16_t major = 0, minor = 0;
    std::vector<Entry> entries;  // named ones first, then ids ascending
};

struct TreeReader {
    const Image& image;
    uint32_t base_rva;  // the resource directory's address; tree offsets count from here
    size_t entries_read = 0;

    bool at(uint32_t offset, uint64_t length, size_t* file_offset) const {
        return uint64_t{base_rva} + offset <= UINT32_MAX &&
               image.map(base_rva + offset, length, file_offset);
    }

    bool read_key(uint32_t field, Key* key) {
        if (!(field & kHighBit)) {
            key->id = static_cast<uint16_t>(field);
            return true;
        }
        size_t length_at, text_at;
        const uint32_t offset = field & ~kHighBit;
        if (!at(offset, 2, &length_at)) return false;
        const uint16_t length = get16(image.bytes, length_at);
        if (!at(offset + 2, uint64_t{length} * 2, &text_at)) return false;
        key->named = true;
        key->name.assign(image.bytes, text_at, size_t{length} * 2);
        return true;
    }

    bool read_directory(uint32_t offset, int level, Directory* directory) {
        size_t d;
        if (!at(offset, 16, &d)) return false;
        const std::string_view b = image.bytes;
        directory->characteristics = get32(b, d);
        directory->timestamp = get32(b, d + 4);
        directory->major = get16(b, d + 8);
        directory->minor = get16(b, d + 10);
        const size_t count = size_t{get16(b, d + 12)} + get16(b, d + 14);
        entries_read += count;
        // The count runs over the whole tree, so entries that share subdirectories cannot multiply
        // the work without limit. Exactly 65536 entries still pass.
        if (entries_read > kMaxEntries) return false;
        for (size_t i = 0; i < count; ++i) {
            size_t e;
            if (!at(static_cast<uint32_t>(offset + 16 + i * 8), 8, &e)) return false;
            Entry& entry = directory->entries.emplace_back();
            if (!read_key(get32(b, e), &entry.key)) return false;
            const uint32_t target = get32(b, e + 4);
            if (target & kHighBit) {
                // Types are level 0, names 1 and languages 2, so a subdirectory below a language
                // entry is refused. This also ends a chain of directories that leads back to
                // itself.
                if (level + 1 >= kLevels) return false;
                entry.directory = std::make_unique<Directory>();
                if (!read_directory(target & ~kHighBit, level + 1, entry.directory.get())) return false;
            } else {
                size_t data_entry, data;
                if (!at(target, 16, &data_entry)) return false;
                const uint32_t size = get32(b, data_entry + 4);
                // A data entry holds an address from the image base, not an offset into the tree,
                // so base_rva is not added and the data may lie in another section.
                if (!image.map(get32(b, data_entry), size, &data)) return false;
                entry.codepage = get32(b, data_entry + 8);
                entry.data.assign(image.bytes, data, size);
            }
        }
        return true;
    }
};

// The section that the resource directory starts.
const Section* resource_section(const Image& image) {
    const uint32_t rva = get32(image.bytes, image.directory_at(kResourceDirectory));
    // Zero means the image has no resource directory. Null is also the answer for a directory that
    // starts inside a section, which res_begin_update tells apart by reading the address again.
    if (rva == 0) return nullptr;
    for (const Section& s : image.sections)
        if (s.virtual_address == rva) return &s;
    return nullptr;
}

// Finds the entry with the numeric key, or adds it where the order wants it.
Entry& id_entry(Directory& directory, uint16_t id) {
    // Named entries come first, so the search for an id starts after them. With ids 3 and 10, id 5
    // stops at 10 and goes in before it, which keeps the ids ascending.
    auto it = std::find_if(directory.entries.begin(), directory.entries.end(),
                           [](const Entry& e) { return !e.key.named; });
    while (it != directory.entries.end() && it->key.id < id) ++it;
    if (it != directory.entries.end() && it->key.id == id) return *it;
    Entry& added = *directory.entries.emplace(it);
    added.key.id = id;
    return added;
}

// Turns a leaf into a directory where needed and drops its data, since an entry is written as one
// or the other.
Directory& subdirectory(Entry& entry) {
    if (!entry.directory) {
        entry.directory = std::make_unique<Directory>();
        entry.data.clear();
    }
    return *entry.directory;
}

// Writes the tree as a resource section at an address. Layout and writing walk
// the directories breadth first and each directory's entries in order, so the
// n-th subdirectory, leaf or name met while writing is the n-th one laid out.
class SectionWriter {
public:
    // A tree of one type, one name and one language puts directories at 0, 24 and 48, the data
    // entry at 72 and its data at 88; 5 bytes of data make the size 93. Directories and entries
    // are kept by pointer, so the tree must outlive the writer and stay unchanged until write is
    // done.
    explicit SectionWriter(const Directory& root) {
        // Offsets of every directory (breadth first), data entry and name.
        std::deque<const Directory*> queue{&root};
        std::vector<const Directory*> directories;
        std::vector<const Entry*> leaves, named;
        uint64_t size = 0;
        while (!queue.empty()) {
            const Directory* d = queue.front();
            queue.pop_front();
            directories.push_back(d);
            directory_offset_.push_back(size);
            size += 16 + d->entries.size() * 8;
            for (const Entry& e : d->entries) {
                if (e.directory) queue.push_back(e.directory.get());
                else leaves.push_back(&e);
                if (e.key.named) named.push_back(&e);
            }
        }
        for (size_t i = 0; i < leaves.size(); ++i) {
            leaf_offset_.push_back(size);
            size += 16;
        }
        for (const Entry* e : named) {
            name_offset_.push_back(size);
            size += 2 + e->key.name.size();
        }
        for (const Entry* e : leaves) {
            size = align_up(size, 8);
            data_offset_.push_back(size);
            size += e->data.size();
        }
        size_ = size;
        directories_ = std::move(directories);
        leaves_ = std::move(leaves);
        named_ = std::move(named);
    }

    uint64_t size() const { return size_; }

    std::string write(uint32_t rva) const {
        std::string out(static_cast<size_t>(size_), '\0');
        // The root is directory 0 and no entry points to it, so the first subdirectory met is
        // number 1.
        size_t next_directory = 1, next_leaf = 0, next_name = 0;
        for (size_t i = 0; i < directories_.size(); ++i) {
            const Directory& d = *directories_[i];
            const size_t at = static_cast<size_t>(directory_offset_[i]);
            put32(out, at, d.characteristics);
            put32(out, at + 4, d.timestamp);
            put16(out, at + 8, d.major);
            put16(out, at + 10, d.minor);
            const auto named = std::count_if(d.entries.begin(), d.entries.end(), [](const Entry& e) { return e.key.named; });
            put16(out, at + 12, static_cast<uint16_t>(named));
            put16(out, at + 14, static_cast<uint16_t>(d.entries.size() - static_cast<size_t>(named)));
            for (size_t k = 0; k < d.entries.size(); ++k) {
                const Entry& e = d.entries[k];
                const size_t field = at + 16 + k * 8;
                if (e.key.named) {
                    const size_t name_at = static_cast<size_t>(name_offset_[next_name++]);
                    put32(out, field, kHighBit | static_cast<uint32_t>(name_at));
                    put16(out, name_at, static_cast<uint16_t>(e.key.name.size() / 2));
                    out.replace(name_at + 2, e.key.name.size(), e.key.name);
                } else {
                    put32(out, field, e.key.id);
                }
                if (e.directory) {
                    put32(out, field + 4, kHighBit | static_cast<uint32_t>(directory_offset_[next_directory++]));
                } else {
                    const size_t leaf = static_cast<size_t>(leaf_offset_[next_leaf]);
                    const size_t data = static_cast<size_t>(data_offset_[next_leaf]);
                    ++next_leaf;
                    put32(out, field + 4, static_cast<uint32_t>(leaf));
                    // Data is addressed from the image base, while the other offsets count from
                    // the section's start. Content written for one address is therefore wrong at
                    // another.
                    put32(out, leaf, rva + static_cast<uint32_t>(data));
                    put32(out, leaf + 4, static_cast<uint32_t>(e.data.size()));
                    put32(out, leaf + 8, e.codepage);
                    out.replace(data, e.data.size(), e.data);
                }
            }
        }
        return out;
    }

private:
    std::vector<const Directory*> directories_;
    std::vector<const Entry*> leaves_, named_;
    std::vector<uint64_t> directory_offset_, leaf_offset_, name_offset_, data_offset_;
    uint64_t size_ = 0;
};

// Adds the file as 16-bit words, folding each carry back into the low bits, then adds the file's
// length: 0xFFFF + 2 = 0x10001 folds to 2. The field's own four bytes are left out, so the old
// value has no effect, and an odd last byte counts as a word of its own.
uint32_t pe_checksum(std::string_view bytes, size_t field) {
    uint64_t sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        if (i == field || i == field + 2) continue;
        const uint32_t word = i + 1 < bytes.size() ? get16(bytes, i) : static_cast<uint8_t>(bytes[i]);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + bytes.size());
}

}  // namespace

struct ResourceUpdate {
    std::string path;
    Image image;
    Directory root;
};

void ResourceUpdateDeleter::operator()(ResourceUpdate* update) const { delete update; }

// Null means the file could not be read, is no usable PE image, or has a tree that cannot be read.
// An image with no resource directory opens with an empty tree, but res_end_update then refuses to
// commit it.
ResourceUpdateHandle res_begin_update(const std::string& path) {
    std::string bytes;
    if (file_read_bytes(path, &bytes) != 0) return nullptr;
    ResourceUpdateHandle update(new ResourceUpdate{path, {}, {}});
    if (!parse_image(std::move(bytes), &update->image)) return nullptr;
    if (const Section* section = resource_section(update->image)) {
        TreeReader reader{update->image, section->virtual_address};
        if (!reader.read_directory(0, 0, &update->root)) return nullptr;
    } else if (get32(update->image.bytes, update->image.directory_at(kResourceDirectory)) != 0) {
        return nullptr;  // resources inside another section's data
    }
    return update;
}

// Adds or replaces one leaf, making the type and name levels on the way. A replaced leaf keeps its
// code page and a new one gets 0. Empty data is stored as an empty leaf and removes nothing. The
// change stays in memory until a commit.
bool res_update(ResourceUpdate* update, uint16_t type, uint16_t id, uint16_t language, std::string_view data) {
    if (!update || data.size() > UINT32_MAX / 2) return false;
    Entry& leaf = id_entry(subdirectory(id_entry(subdirectory(id_entry(update->root, type)), id)), language);
    if (leaf.directory) return false;  // a deeper tree than resources have
    leaf.data = data;
    return true;
}

// Lays the tree out afresh and puts it in the old section's place. A section that is last may grow
// or shrink, and whatever follows it in the file moves along; any other must fit the space it has.
// Without commit the file stays untouched and the result is true.
bool res_end_update(ResourceUpdateHandle update, bool commit) {
    if (!update) return false;
    if (!commit) return true;
    Image& image = update->image;
    const Section* found = resource_section(image);
    if (!found) return false;  // an image without a resource section gets none added
    const Section section = *found;
    const SectionWriter writer(update->root);
    const uint64_t size = writer.size();
    const uint64_t raw_size = align_up(size, image.file_alignment);
    const uint64_t old_end = uint64_t{section.raw_pointer} + section.raw_size;
    // The section is rewritten whole: it must lie in the file, after the headers.
    if (old_end > image.bytes.size() || section.raw_pointer < image.headers_end) return false;

    bool last = true;
    // Order in memory and order in the file can differ, so both are checked: growth could run into
    // a later address, or shift raw data that another section's header points to.
    for (const Section& s : image.sections)
        if (s.header != section.header &&
            (s.virtual_address >= section.virtual_address || uint64_t{s.raw_pointer} + s.raw_size > old_end))
            last = false;
    std::string& b = image.bytes;
    const std::string content = writer.write(section.virtual_address);
    if (last) {
        // The image size in the headers ends on a section boundary: a section at 0x5000 with
        // 0x1300 bytes and an alignment of 0x1000 ends at 0x7000.
        const uint64_t virtual_end = align_up(uint64_t{section.virtual_address} + size, image.section_alignment);
        if (virtual_end > UINT32_MAX || raw_size > UINT32_MAX) return false;
        std::string rebuilt = b.substr(0, section.raw_pointer) + content;
        rebuilt.resize(section.raw_pointer + raw_size, '\0');
        rebuilt += b.substr(static_cast<size_t>(old_end));
        const int64_t moved = static_cast<int64_t>(raw_size) - section.raw_size;
        b = std::move(rebuilt);
        put32(b, image.optional_header + 56, static_cast<uint32_t>(virtual_end));
        if (section.characteristics & kInitializedData)
            put32(b, image.optional_header + 8,
                  static_cast<uint32_t>(get32(b, image.optional_header + 8) + moved));
        put32(b, section.header + 16, static_cast<uint32_t>(raw_size));
        // A certificate table after the section is addressed by file offset.
        const size_t certificate = image.directory_at(kCertificateDirectory);
        // An image without such a table holds offset 0 here, which is below old_end and stays as
        // it is.
        if (get32(b, certificate) >= old_end)
            put32(b, certificate, static_cast<uint32_t>(get32(b, certificate) + moved));
    } else {
        // The distance to the next section in memory, or no limit when none follows. The content
        // must fit this as well as the old raw size, because here no other section and no file
        // offset may move.
        uint32_t room = UINT32_MAX;
        for (const Section& s : image.sections)
            if (s.virtual_address > section.virtual_address)
                room = std::min(room, s.virtual_address - section.virtual_address);
        if (raw_size > section.raw_size || size > room) return false;
        std::fill(b.begin() + section.raw_pointer, b.begin() + static_cast<std::ptrdiff_t>(old_end), '\0');
        b.replace(section.raw_pointer, content.size(), content);
    }
    put32(b, section.header + 8, static_cast<uint32_t>(size));
    put32(b, image.directory_at(kResourceDirectory) + 4, static_cast<uint32_t>(size));
    // Done after the other edits, since the sum covers them. A zero field is taken as no checksum
    // and stays zero.
    if (get32(b, image.checksum_at()) != 0) put32(b, image.checksum_at(), pe_checksum(b, image.checksum_at()));
    return file_write_atomic(update->path, b) == 0;
}

// The list is cleared first, so it is empty after a failure. Only resources with numbers at all
// three levels are listed; named ones are passed over without an error. An image without a
// resource section gives false.
bool res_list(std::string_view bytes, std::vector<ResourceItem>* items) {
    items->clear();
    Image image;
    if (!parse_image(std::string(bytes), &image)) return false;
    const Section* section = resource_section(image);
    if (!section) return false;
    Directory root;
    TreeReader reader{image, section->virtual_address};
    if (!reader.read_directory(0, 0, &root)) return false;
    for (const Entry& type : root.entries) {
        if (type.key.named || !type.directory) continue;
        for (const Entry& name : type.directory->entries) {
            if (name.key.named || !name.directory) continue;
            for (const Entry& language : name.directory->entries)
                if (!language.key.named && !language.directory)
                    items->push_back({type.key.id, name.key.id, language.key.id, language.data});
        }
    }
    return true;
}
