/*
 * Parses a GIF byte string into a GifFile, so that tests can check the pictures and also how they
 * were encoded, such as the code width at each clear. decode_gif walks the bytes with one read
 * position: header, global colour table, then blocks up to the trailer. An image's sub-blocks are
 * joined into one buffer for lzw_decode, and the decoded indices are laid on a canvas that carries
 * over from image to image, each image keeping a copy. A block or flag the parser does not take
 * ends it with valid false and a reason in error.
 */
#pragma once
// A GIF decoder of the tests' own: blocks, colour table, extensions and LZW
// data decoded, and the images laid over each other as a viewer does
// (disposal "leave in place", transparent index skipped).
#include <cstdint>
#include <string>
#include <vector>

struct GifImage {
    // Bit 0 says whether transparent applies; the other bits are kept as read and play no part in
    // the drawing.
    uint8_t packed = 0;  // of the graphic control extension
    uint16_t delay = 0;
    uint8_t transparent = 0;
    int left = 0, top = 0, w = 0, h = 0;
    int min_code_size = 0;
    std::vector<int> clear_bits;  // the width each clear code was read with
    // The data sub-blocks' length bytes in file order, without the closing zero, so each is 1 to
    // 255.
    std::vector<int> block_sizes;
    std::vector<uint8_t> indices;  // decoded, w x h
    // Colour indices, not colours, and sized by the file's width x height rather than by w x h.
    std::vector<uint8_t> canvas;   // the whole picture after this image
};

struct GifFile {
    bool valid = false;
    std::string error;
    int width = 0, height = 0;
    uint8_t packed = 0;
    std::vector<uint32_t> colours;  // 0xRRGGBB
    std::vector<uint8_t> loop;      // the application extension's bytes, when present
    std::vector<GifImage> images;
};

// LZW as a viewer decodes it: one entry added per code after the first,
// codes one bit wider once the next free code reaches the current width.
inline bool lzw_decode(const std::vector<uint8_t>& data, int min_size, size_t count, std::vector<uint8_t>& out,
                       std::vector<int>& clear_bits) {
    const int clear = 1 << min_size, end = clear + 1;
    std::vector<std::vector<uint8_t>> table;
    const auto reset = [&] {
        // The slots for the clear and end codes stay empty and are never looked up; they make the
        // first added entry land on code clear + 2.
        table.assign(static_cast<size_t>(clear + 2), {});
        for (int i = 0; i < clear; ++i) table[static_cast<size_t>(i)] = {static_cast<uint8_t>(i)};
    };
    reset();
    int size = min_size + 1, previous = -1;
    size_t bit = 0;
    while (true) {
        // Running out of bits before an end code is a failure, so the stream has to close itself.
        if (bit + static_cast<size_t>(size) > data.size() * 8) return false;
        int code = 0;
        // Codes are packed lowest bit first and may straddle bytes: a 3-bit code starting at bit 7
        // takes the top bit of byte 0 and the two lowest of byte 1.
        for (int i = 0; i < size; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
        if (code == clear) {
            clear_bits.push_back(size);
            reset();
            size = min_size + 1;
            previous = -1;
            continue;
        }
        if (code == end) break;
        std::vector<uint8_t> entry;
        if (code < static_cast<int>(table.size()) && (code < clear || code > end)) {
            entry = table[static_cast<size_t>(code)];
        } else if (code == static_cast<int>(table.size()) && previous >= 0) {
            // The code names the entry this very step is about to add, so it must be the previous
            // string plus its own first index. With min_size 2, code 1 followed by code 6 gives
            // {1} and then {1, 1}.
            entry = table[static_cast<size_t>(previous)];
            entry.push_back(entry[0]);
        } else {
            return false;
        }
        // The first code after a clear has no predecessor to extend. At 4096 entries the table is
        // full: nothing more is added and codes stay 12 bits wide until a clear.
        if (previous >= 0 && table.size() < 4096) {
            std::vector<uint8_t> added = table[static_cast<size_t>(previous)];
            added.push_back(entry[0]);
            table.push_back(std::move(added));
            // With min_size 2 the table starts at 6 entries and codes at 3 bits. The second and
            // third codes add entries 6 and 7, the size reaches 8, and the fourth code is read
            // with 4 bits.
            if (table.size() == (size_t{1} << size) && size < 12) ++size;
        }
        out.insert(out.end(), entry.begin(), entry.end());
        previous = code;
    }
    return out.size() == count;
}

inline GifFile decode_gif(const std::string& bytes) {
    GifFile gif;
    size_t at = 0;
    const auto fail = [&gif](const std::string& why) {
        gif.error = why;
        return gif;
    };
    // The end of the input reads as -1, which no byte can equal. A file without a trailer
    // therefore ends in the error "block -1".
    const auto u8 = [&]() -> int { return at < bytes.size() ? static_cast<uint8_t>(bytes[at++]) : -1; };
    const auto u16 = [&] {
        // Low byte first: 0x40 0x01 gives 320. The two declarators are evaluated in order, which
        // keeps the reads in file order.
        const int lo = u8(), hi = u8();
        return lo | hi << 8;
    };
    if (bytes.compare(0, 6, "GIF89a") != 0) return fail("header");
    at = 6;
    gif.width = u16();
    gif.height = u16();
    gif.packed = static_cast<uint8_t>(u8());
    if (u8() != 0 || u8() != 0) return fail("background or aspect");
    if (!(gif.packed & 0x80)) return fail("no global colour table");
    // The low three bits give 2 entries for 0 up to 256 for 7.
    const int table_size = 2 << (gif.packed & 7);
    for (int i = 0; i < table_size; ++i) {
        const int r = u8(), g = u8(), b = u8();
        gif.colours.push_back(static_cast<uint32_t>(r << 16 | g << 8 | b));
    }
    std::vector<uint8_t> canvas(static_cast<size_t>(gif.width) * gif.height, 0);
    // A graphic control extension comes before the image it describes, so its fields wait here.
    // They are reset once an image takes them, and an image without an extension gets no delay or
    // transparency.
    GifImage pending;
    while (true) {
        const int kind = u8();
        if (kind == 0x3B) break;
        if (kind == 0x21) {
            const int label = u8();
            if (label == 0xF9) {
                if (u8() != 4) return fail("control size");
                pending.packed = static_cast<uint8_t>(u8());
                pending.delay = static_cast<uint16_t>(u16());
                pending.transparent = static_cast<uint8_t>(u8());
                if (u8() != 0) return fail("control end");
            } else if (label == 0xFF) {
                // Both the introducer and the label have been read, so this steps back to the
                // 0x21; the stored bytes run from there through the closing zero.
                const size_t start = at - 2;
                for (int n = u8(); n > 0; n = u8()) at += static_cast<size_t>(n);
                gif.loop.assign(bytes.begin() + static_cast<ptrdiff_t>(start), bytes.begin() + static_cast<ptrdiff_t>(at));
            } else {
                return fail("extension");
            }
            continue;
        }
        if (kind != 0x2C) return fail("block " + std::to_string(kind));
        GifImage image = pending;
        pending = GifImage{};
        image.left = u16();
        image.top = u16();
        image.w = u16();
        image.h = u16();
        // The whole flag byte must be zero, which rules out interlaced rows as well as a local
        // colour table.
        if (u8() != 0) return fail("local table");
        image.min_code_size = u8();
        std::vector<uint8_t> data;
        for (int n = u8(); n > 0; n = u8()) {
            if (n < 0) return fail("truncated");
            image.block_sizes.push_back(n);
            data.insert(data.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                        bytes.begin() + static_cast<ptrdiff_t>(at + static_cast<size_t>(n)));
            at += static_cast<size_t>(n);
        }
        if (!lzw_decode(data, image.min_code_size, static_cast<size_t>(image.w) * image.h, image.indices,
                        image.clear_bits))
            return fail("lzw data of image " + std::to_string(gif.images.size()));
        const bool keyed = image.packed & 1;
        for (int y = 0; y < image.h; ++y)
            for (int x = 0; x < image.w; ++x) {
                // Indices are stored row by row at the image's own width, while the canvas below
                // uses the file's width, shifted by left and top.
                const uint8_t v = image.indices[static_cast<size_t>(y) * image.w + x];
                if (keyed && v == image.transparent) continue;
                canvas[static_cast<size_t>(image.top + y) * gif.width + image.left + x] = v;
            }
        image.canvas = canvas;
        gif.images.push_back(std::move(image));
    }
    if (at != bytes.size()) return fail("bytes after the trailer");
    gif.valid = true;
    return gif;
}
