// Banks: records, the registry and the current bank, cell access, and the
// bank data strings and ".bnk" files.
#include "talvo/gfx/bank.h"

#include <cstdint>
#include <cstring>

#include "talvo/core/log.h"
#include "talvo/core/ordered_map.h"
#include "talvo/files/file.h"
#include "talvo/files/project.h"
#include "talvo/gfx/chunk_scope.h"
#include "talvo/gfx/data_text.h"
#include "talvo/gfx/resource.h"

namespace {

// Banks by name, in creation order.
OrderedMap<std::unique_ptr<Bank>> registry;
// Points into a bank the registry owns, or is null. Each Bank has its own heap block, so the
// pointer stays good when the registry rearranges its entries, but it must be cleared before its
// bank is erased.
Bank* current_bank = nullptr;

// A ".bnk" file whose whole text names another is followed at most this deep.
constexpr int kMaxFileDepth = 8;

// Erasing destroys the Bank, which releases its cells. The name comes by reference, so a caller
// holding only the bank's own name must pass a copy, or the string would die during the erase.
void remove(const std::string& name) {
    std::unique_ptr<Bank>* found = registry.find(name);
    if (!found) return;
    if (found->get() == current_bank) current_bank = nullptr;
    registry.erase(name);
}

void report_misformatted(const std::string& name) {
    log_error("Couldn't make bank '" + name + "': data string is misformatted.");
}

// Needs at least one character before the ending, and matches lower case only.
bool is_bank_file(const std::string& text) {
    return text.size() > 4 && text.compare(text.size() - 4, 4, ".bnk") == 0;
}

uint8_t* cell_at(const Bank* bank, uint32_t x, uint32_t y) {
    if (!bank || x >= bank->width || y >= bank->height) return nullptr;
    // The offset is worked out in 64 bits so that large grids do not wrap: with width 16 and depth
    // 2, cell (3, 1) is at (16 + 3) * 2 = 38. The handle is followed anew on every call, so the
    // pointer returned must not be kept across anything that may move the chunk.
    return *bank->cells + (uint64_t{y} * bank->width + x) * bank->depth;
}

}  // namespace

Bank::~Bank() {
    // By handle: the request goes in the chunk that holds it, whichever is current.
    if (cells) chk_release_handle(cells);
}

std::unique_ptr<Bank> bnk_alloc(const std::string& name, uint32_t width, uint32_t height, uint32_t depth,
                                int32_t& address) {
    if (registry.contains(name)) {
        log_warn("Bank '" + name + "' already exists, deleting it.");
        // Releases the old request before one of the same name is made. The old bank is gone even
        // if the new one is then refused.
        remove(name);
    }
    if (depth != 1 && depth != 2 && depth != 4) {
        log_warn("Could not create bank '" + name + "': depth needs to be either 1, 2 or 4.");
        return nullptr;
    }
    // No product may wrap into a bank smaller than its cells: width x height
    // fits 64 bits, times the depth may not (2^31 x 2^31 x 4 is 2^64).
    const uint64_t area = uint64_t{width} * height;
    // The depth check above also keeps this division from meeting zero. For 2^31 x 2^31 x 4 the
    // area 2^62 is above UINT64_MAX / 4, which is 2^62 - 1, so the size becomes UINT64_MAX and is
    // refused instead of wrapping to 0.
    const uint64_t size = area > UINT64_MAX / depth ? UINT64_MAX : area * depth;
    const ChunkHandle cells = gfx_request("bank", name, "_bnk", size, address);
    if (!cells) return nullptr;
    auto bank = std::make_unique<Bank>();
    bank->name = name;
    bank->width = width;
    bank->height = height;
    bank->depth = depth;
    bank->cells = cells;
    bank->size = static_cast<uint32_t>(size);
    // The request was made in the current chunk; its name is kept because another chunk may be
    // current when the bank is exported.
    bank->chunk_name = chk_current()->name;
    bank->address = address;
    return bank;
}

bool bnk_create(const std::string& name, uint32_t width, uint32_t height, uint32_t depth, int32_t address) {
    std::unique_ptr<Bank> owned = bnk_alloc(name, width, height, depth, address);
    if (!owned) return false;
    // Taken before the move below empties owned; the owner callback and current_bank both use this
    // pointer.
    Bank* bank = owned.get();
    std::memset(*bank->cells, 0, bank->size);
    // Deleting the chunk that holds the cells deletes the bank first.
    chk_set_owner(bank->cells, {"bank", name, {}, [bank] { bnk_delete(std::string(bank->name)); }});
    registry.set(name, std::move(owned));
    current_bank = bank;
    return true;
}

bool bnk_load(const std::string& name, const std::string& data, int32_t address) {
    std::string text = data;
    // Each round replaces the text with the named file's content. Depths 0 to 7 are read, so eight
    // files are followed and a ninth name is refused, which also ends a file that names itself.
    for (int depth = 0; is_bank_file(text); ++depth) {
        if (depth == kMaxFileDepth) {
            report_misformatted(name);
            return false;
        }
        // The disk first, then the packed project.
        std::string next = file_read_text(text);
        // An empty file counts as a missing one. If neither place has text, the empty string ends
        // the loop and fails below for want of colons.
        if (next.empty()) next = prj_read_file(text);
        text = std::move(next);
    }
    // A missing colon carries npos through to c3, so testing c3 first covers all three and guards
    // the substr calls. In "16:8:2:00FF" the colons are at 2, 4 and 6, giving width 16, height 8,
    // depth 2 and the digits from 7 on.
    const size_t c1 = text.find(':');
    const size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
    const size_t c3 = c2 == std::string::npos ? c2 : text.find(':', c2 + 1);
    const std::string_view view(text);
    int32_t width, height, depth;
    if (c3 == std::string::npos || !data_read_i32(view.substr(0, c1), 10, width) ||
        !data_read_i32(view.substr(c1 + 1, c2 - c1 - 1), 10, height) ||
        !data_read_i32(view.substr(c2 + 1, c3 - c2 - 1), 10, depth)) {
        report_misformatted(name);
        return false;
    }
    if (!bnk_create(name, static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(depth),
                    address))
        return false;
    // Digits beyond the bank's own bytes go on into whatever follows it, up
    // to the chunk's end: scripts may rely on filling the next bytes this way.
    chk_write_hex(static_cast<uint32_t>(current_bank->address), text.substr(c3 + 1), false);
    return true;
}

void bnk_delete(const std::string& name) {
    if (!registry.contains(name)) {
        log_warn("Could not delete inexistant bank '" + name + "'.");
        return;
    }
    remove(name);
    log_info("Deleted bank '" + name + "'.");
}

void bnk_delete_current() {
    // The name is copied because remove destroys the bank that holds it. Without a current bank
    // nothing happens and nothing is logged.
    if (current_bank) remove(std::string(current_bank->name));
}

// Takes the first entry afresh each round, since every deletion changes the registry and would
// spoil a running iterator.
void bnk_delete_all() {
    while (!registry.empty()) bnk_delete(std::string(registry.begin()->first));
    current_bank = nullptr;
}

void bnk_select(const std::string& name) {
    Bank* bank = bnk_find(name);
    // An unknown name leaves the current bank as it was.
    if (!bank) {
        log_warn("Bank '" + name + "' doesn't exist.");
        return;
    }
    current_bank = bank;
}

Bank* bnk_find(const std::string& name) {
    std::unique_ptr<Bank>* found = registry.find(name);
    return found ? found->get() : nullptr;
}

std::string bnk_get_current_name() { return current_bank ? current_bank->name : std::string(); }

void bnk_get_size(uint32_t* width, uint32_t* height, uint32_t* depth) {
    // Without a current bank the outputs are left untouched, so callers should set them
    // beforehand. Any of the pointers may be null.
    if (!current_bank) return;
    if (width) *width = current_bank->width;
    if (height) *height = current_bank->height;
    if (depth) *depth = current_bank->depth;
}

void bnk_set_cell(Bank* bank, uint32_t x, uint32_t y, uint32_t value, uint32_t byte_index) {
    uint8_t* cell = cell_at(bank, x, y);
    if (!cell) return;
    // One-byte cells ignore byte_index. With depth 2 and value 0x1234, byte_index 1 stores 0x34 in
    // the upper byte alone, while 2 or more stores the whole cell as 34 12.
    if (bank->depth == 1 || byte_index < bank->depth) {
        cell[bank->depth == 1 ? 0 : byte_index] = static_cast<uint8_t>(value);
        return;
    }
    for (uint32_t i = 0; i < bank->depth; ++i) cell[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t bnk_get_cell(const Bank* bank, uint32_t x, uint32_t y, uint32_t byte_index) {
    const uint8_t* cell = cell_at(bank, x, y);
    if (!cell) return 0;
    if (bank->depth == 1 || byte_index < bank->depth) return cell[bank->depth == 1 ? 0 : byte_index];
    uint32_t value = 0;
    // Mirrors the write: bytes 34 12 give 0x1234. Widening to unsigned before the shift keeps a
    // top byte of 0x80 or more from reaching the sign bit of an int.
    for (uint32_t i = 0; i < bank->depth; ++i) value |= uint32_t{cell[i]} << (8 * i);
    return value;
}

void bnk_set_current_cell(uint32_t x, uint32_t y, uint32_t value, uint32_t byte_index) {
    bnk_set_cell(current_bank, x, y, value, byte_index);
}

uint32_t bnk_get_current_cell(uint32_t x, uint32_t y, uint32_t byte_index) {
    return bnk_get_cell(current_bank, x, y, byte_index);
}

void bnk_set_named_cell(const std::string& name, uint32_t x, uint32_t y, uint32_t value, uint32_t byte_index) {
    // An unknown name gives a null bank, which cell_at turns into no write, without a warning.
    bnk_set_cell(bnk_find(name), x, y, value, byte_index);
}

uint32_t bnk_get_named_cell(const std::string& name, uint32_t x, uint32_t y, uint32_t byte_index) {
    return bnk_get_cell(bnk_find(name), x, y, byte_index);
}

std::string bnk_export(const Bank& bank) {
    std::string text = std::to_string(bank.width) + ":" + std::to_string(bank.height) + ":" +
                       std::to_string(bank.depth) + ":";
    // chk_read_hex takes an address but no chunk, so the bank's own chunk has to be in effect
    // while it reads. If that chunk is not found, the text ends after the three numbers.
    const ChunkScope scope(bank.chunk_name);
    if (scope.found()) text += chk_read_hex(static_cast<uint32_t>(bank.address), bank.size, false);
    return text;
}

std::string bnk_export_current() {
    if (!current_bank) {
        log_warn("Tried to export inexistant bank.");
        return {};
    }
    return bnk_export(*current_bank);
}

std::string bnk_export_named(const std::string& name) {
    const Bank* bank = bnk_find(name);
    if (!bank) {
        log_warn("Tried to export inexistant bank '" + name + "'.");
        return {};
    }
    return bnk_export(*bank);
}
