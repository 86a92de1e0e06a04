// The macOS package: an application bundle with its property list and icon.
#include "talvo/files/compress.h"
#include "talvo/tools/package.h"

namespace {

// Fixed by the two blocks that exp_make_icns writes: in the icns format both it32 and t8mk hold
// 128 x 128 cells. Source icons of other sizes are resampled to this grid.
constexpr uint32_t kIconSide = 128;
constexpr uint32_t kIconCells = kIconSide * kIconSide;

// exp_mac hands this one table to both exp_own_entries and exp_add_libraries, so the two work from
// the same set of libraries.
const std::vector<PackageLibrary> kLibraries = {
    {"sdl2_dylib", "libSDL2-2.0.0.dylib", false},
    {"freetype_dylib", "libfreetype.6.dylib", false},
    {"steam_api_dylib", "libsteam_api.dylib", true},
};

// Property-list values are XML text.
std::string xml_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Working character by character keeps the added ampersands from being escaped again:
        // "A&B" gives "A&amp;B". Quotes may stay, since the values stand between tags and not in
        // attributes.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

void append_u32_be(std::string& out, uint32_t value) {
    // Grow first, then take the pointer: resize may move the buffer.
    out.resize(out.size() + 4);
    write_u32_be(out.data() + out.size() - 4, value);
}

}  // namespace

// Nearest-neighbour lookup of the RGBA byte offset for a grid cell. For cell 130 of a 256 x 64
// icon, y = 1 and x = 2, giving row 1 * 64 / 128 = 0, column 2 * 256 / 128 = 4 and offset 16. The
// row is divided down before it is multiplied by the width, so it stays a whole row.
size_t exp_icon_sample_offset(uint32_t cell, uint32_t width, uint32_t height) {
    const uint64_t y = cell / kIconSide, x = cell % kIconSide;
    return static_cast<size_t>(((y * height / kIconSide) * width + x * width / kIconSide) * 4);
}

// Appends one colour channel as packets. A first byte of 0 to 127 announces that many plus one
// literal bytes; 128 and up announces a run, whose single value follows. Cells are walked as one
// flat sequence, so a run may cross from one icon row to the next.
void exp_icns_rle(std::string& out, int channel, const ExportIcon& icon) {
    auto sample = [&](uint32_t i) {
        return static_cast<char>(icon.rgba[exp_icon_sample_offset(i, icon.width, icon.height) + channel]);
    };
    std::string literal;
    uint32_t i = 0;
    while (i < kIconCells) {
        literal.clear();
        while (true) {
            // Only three equal cells end a literal; a pair costs no more inside it.
            if (i + 2 < kIconCells && sample(i + 1) == sample(i) && sample(i + 2) == sample(i)) break;
            literal += sample(i++);
            // 128 is the longest literal, since its length byte must stay below 128.
            if (literal.size() == 128 || i == kIconCells) break;
        }
        // Empty when a run starts at once; size() - 1 would then wrap round.
        if (!literal.empty()) {
            out += static_cast<char>(literal.size() - 1);
            out += literal;
        }
        // The literal may have used up the last cell, and sampling cell 16384 would read past the
        // icon.
        if (i == kIconCells) break;
        // After a full literal packet this position is coded even when no run starts here.
        const char value = sample(i);
        uint32_t n = 1;
        while (n < 128 && i + n < kIconCells && sample(i + n) == value) ++n;
        // Five equal cells give 128 + 5 - 3 = 130; the longest run here, 128, gives 253.
        if (n >= 3) {
            out += static_cast<char>(128 + n - 3);
            out += value;
        } else {
            // Reached with one or two cells only after a full literal, because otherwise the loop
            // above stopped where a run of three begins.
            out += static_cast<char>(n - 1);
            out.append(n, value);
        }
        i += n;
    }
}

std::string exp_make_icns(const ExportIcon& icon) {
    std::string out = "icns";
    // Placeholder for the total length at offset 4, patched once the size is known. The it32
    // length at offset 12 is treated the same way.
    append_u32_be(out, 0);
    out += "it32";
    append_u32_be(out, 0);
    // The it32 data opens with four zero bytes ahead of the packed channels.
    append_u32_be(out, 0);
    for (int channel = 0; channel < 3; ++channel) exp_icns_rle(out, channel, icon);
    const size_t image_end = out.size();
    // A block's length counts its own 8-byte header but not the file's, hence the 8 taken off.
    write_u32_be(out.data() + 12, static_cast<uint32_t>(image_end - 8));
    out += "t8mk";
    // The mask holds the alpha channel unpacked, so its length is known beforehand: 8 + 16384 =
    // 16392.
    append_u32_be(out, 8 + kIconCells);
    for (uint32_t i = 0; i < kIconCells; ++i)
        out += static_cast<char>(icon.rgba[exp_icon_sample_offset(i, icon.width, icon.height) + 3]);
    write_u32_be(out.data() + 4, static_cast<uint32_t>(out.size()));
    return out;
}

std::string exp_make_plist(const std::string& name) {
    // Escaped once here, so the entries built from it must not be escaped again.
    const std::string n = xml_text(name);
    const std::pair<const char*, std::string> keys[] = {
        {"CFBundleExecutable", n},
        {"CFBundleGetInfoString", n + "o"},
        {"CFBundleIconFile", n + ".icns"},
        {"CFBundleIdentifier", xml_text(kBundleIdPrefix) + n},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"CFBundleName", n},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleShortVersionString", n},
        {"CFBundleSignature", "????"},
        {"CFBundleVersion", n},
        {"LSMinimumSystemVersion", "10.7"},
        {"NSHighResolutionCapable", "YES"},
        {"NSSupportsAutomaticGraphicsSwitching", "TRUE"},
    };
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    // Keys go in as they are, being plain literals above; new values need xml_text if they can
    // hold markup characters.
    for (const auto& [key, value] : keys)
        text += std::string("\t<key>") + key + "</key>\n\t<string>" + value + "</string>\n";
    text += "</dict>\n</plist>";
    return text;
}

// Builds the zip in order: folders, program, packed game data, copied files, libraries, property
// list and icon. The raw name is used for paths and the escaped one only inside the property list,
// so the executable and icon entries still match once the XML is parsed.
void exp_mac(const std::string& base, const std::string& name, const std::string& packed,
             const std::vector<ExportInfoEntry>& copy_list, const ExportIcon* icon, bool without_steam) {
    ExportZip archive;
    exp_package_begin(base, archive);
    const std::string bundle = name + ".app";
    const std::string contents = bundle + "/Contents/";
    const std::string program = contents + "MacOS/";
    // Parents are listed before their children.
    for (const std::string& folder : {bundle, bundle + "/Contents", bundle + "/Contents/MacOS", bundle + "/Contents/Resources"})
        exp_zip_add_folder(folder, base, archive);
    exp_zip_add_block(without_steam ? "export_mac_sl" : "export_mac", program + name, base, archive);
    exp_zip_add_bytes(packed, program + "data.tvo", base, archive);
    exp_add_copy_list(copy_list, program, exp_own_entries({name}, kLibraries, without_steam), base, archive);
    exp_add_libraries(kLibraries, program, without_steam, base, archive);
    exp_zip_add_bytes(exp_make_plist(name), contents + "info.plist", base, archive);
    // A null icon simply leaves the icns file out.
    if (icon) exp_zip_add_bytes(exp_make_icns(*icon), contents + "Resources/" + name + ".icns", base, archive);
    archive.close();
    // This takes the path of the zip rather than the archive object, so it must follow close().
    exp_mark_executable(base + ".zip", program + name);
}
