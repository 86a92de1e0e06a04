#include "talvo/gfx/sprite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "talvo/core/convert.h"
#include "talvo/core/log.h"
#include "talvo/core/maths.h"
#include "talvo/core/state.h"
#include "talvo/gfx/blend.h"
#include "talvo/gfx/surface.h"

namespace {

using i64 = int64_t;

bool fast_paths = true;

// What the State's sprite tables make of each sheet colour, worked out once
// per table stamp (which every write of the tables renews). Only meaningful
// when no fill entry has a pattern: then a sheet colour always becomes the
// same drawn colour.
struct SpriteColours {
    uint64_t stamp;
    bool patterned;         // some fill entry has pattern bits
    bool plain;             // colour 0 alone is skipped, every other colour drawn as itself
    bool sieved;            // every colour not skipped is drawn as itself
    alignas(16) uint8_t skipped[32];  // bit p: sheet colour p is skipped
    uint8_t colour[256];    // the colour written for sheet colour p (0 when skipped)
    uint8_t keep[256];      // 0xFF: sheet colour p is not drawn (the pixel keeps its byte), else 0
    uint32_t rule[256];     // keep[p] | colour[p] << 8, for lookups four bytes wide
#ifndef NDEBUG
    // Checked builds hold the tables too, to catch a write that took no new stamp.
    uint8_t transparency[256], draw_palette[256];
    uint32_t sprite_fill[256];
#endif
};

void work_out(SpriteColours& cache, const State& s) {
    cache.stamp = s.tables_stamp;
    cache.patterned = false;
    cache.plain = cache.sieved = true;
    std::memset(cache.skipped, 0, sizeof cache.skipped);
    for (int p = 0; p < 256; ++p) {
        const uint32_t e = s.sprite_fill[p];
        const uint8_t c = static_cast<uint8_t>(e);
        cache.patterned |= (e >> 16) != 0;
        const bool skip = s.transparency[c] != 0;
        cache.keep[p] = skip ? 0xFF : 0;
        cache.colour[p] = skip ? 0 : s.draw_palette[c];
        cache.plain &= skip == (p == 0) && (skip || cache.colour[p] == p);
        cache.sieved &= skip || cache.colour[p] == p;
        cache.skipped[p >> 3] |= static_cast<uint8_t>(skip) << (p & 7);
        cache.rule[p] = uint32_t{cache.keep[p]} | uint32_t{cache.colour[p]} << 8;
    }
#ifndef NDEBUG
    std::memcpy(cache.transparency, s.transparency, sizeof cache.transparency);
    std::memcpy(cache.draw_palette, s.draw_palette, sizeof cache.draw_palette);
    std::memcpy(cache.sprite_fill, s.sprite_fill, sizeof cache.sprite_fill);
#endif
}

const SpriteColours& sprite_colours(const State& s) {
    static SpriteColours cache;
    static bool valid = false;
    if (!valid || cache.stamp != s.tables_stamp) {
        work_out(cache, s);
        valid = true;
    }
#ifndef NDEBUG
    if (std::memcmp(cache.transparency, s.transparency, sizeof cache.transparency) != 0 ||
        std::memcmp(cache.draw_palette, s.draw_palette, sizeof cache.draw_palette) != 0 ||
        std::memcmp(cache.sprite_fill, s.sprite_fill, sizeof cache.sprite_fill) != 0) {
        std::fputs("sprite tables written without state_tables_changed\n", stderr);
        std::abort();
    }
#endif
    return cache;
}

// Plain rows: colour 0 keeps the destination byte, every other colour
// replaces it. A row is taken 16 (or 8) bytes at a time, its last piece
// overlapping the one before: writing a byte twice from the same source byte
// gives the same result, as the sheet and the target are apart.
#if defined(__SSE2__)
// Where the sheet byte is 0 the target byte stays; elsewhere the sheet byte
// is written, and its 0 bytes let an OR take the target's.
inline __m128i plain_merge(__m128i src, __m128i dst) {
    return _mm_or_si128(src, _mm_and_si128(_mm_cmpeq_epi8(src, _mm_setzero_si128()), dst));
}

inline void plain16(uint8_t* d, __m128i src) {
    const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), plain_merge(src, dst));
}

inline void plain8(uint8_t* d, __m128i src) {
    const __m128i dst = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), plain_merge(src, dst));
}

inline __m128i load16(const uint8_t* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); }
inline __m128i load8(const uint8_t* s) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)); }

// Two rows of 8 (apart from each other) merged in one vector.
inline void plain8_rows2(uint8_t* d, i64 d_stride, const uint8_t* s, i64 s_stride) {
    const __m128i src = _mm_unpacklo_epi64(load8(s), load8(s + s_stride));
    const __m128i merged = plain_merge(src, _mm_unpacklo_epi64(load8(d), load8(d + d_stride)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), merged);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + d_stride), _mm_unpackhi_epi64(merged, merged));
}

// The bytes of a vector in reverse order (the low 8 only for reverse8).
inline __m128i reverse16(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
inline __m128i reverse8(__m128i v) {
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

// n sheet bytes from s rightward onto d.
inline void blit_plain(uint8_t* d, const uint8_t* s, i64 n) {
#if defined(__SSE2__)
    if (n >= 16) {
        for (i64 i = 0; i + 16 <= n; i += 16) plain16(d + i, load16(s + i));
        if (n % 16) plain16(d + n - 16, load16(s + n - 16));
        return;
    }
    if (n >= 8) {
        plain8(d, load8(s));
        if (n > 8) plain8(d + n - 8, load8(s + n - 8));
        return;
    }
#endif
    for (i64 i = 0; i < n; ++i)
        if (s[i]) d[i] = s[i];
}

#if defined(__x86_64__) && defined(__GNUC__)
// The byte shuffle: every x86-64 processor of the last fifteen years has it,
// but the build targets the baseline, so it is asked for at run time (here
// before main, hence the explicit start of the feature query).
bool has_ssse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}

// The mirrored rows of a plain rectangle with the byte shuffle.
__attribute__((target("ssse3"))) void plain_rows_mirrored_shuffled(uint8_t* d, i64 d_stride, const uint8_t* s,
                                                                    i64 s_stride, i64 n, i64 rows) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    if (n == 16) {  // the common sprite width: one piece a row
        for (; rows > 0; --rows, d += d_stride, s += s_stride) plain16(d, _mm_shuffle_epi8(load16(s - 15), reverse));
        return;
    }
    for (; rows > 0; --rows, d += d_stride, s += s_stride) {
        for (i64 i = 0; i + 16 <= n; i += 16) plain16(d + i, _mm_shuffle_epi8(load16(s - i - 15), reverse));
        if (n % 16) plain16(d + n - 16, _mm_shuffle_epi8(load16(s - n + 1), reverse));
    }
}
const bool has_row_shuffle = has_ssse3();

// 0xFF for each of 16 sheet colours p that is skipped: bit p of the set of
// skipped colours, whose halves (colours below 128 and from 128) are low
// and high, looked up with byte shuffles.
__attribute__((target("ssse3"), always_inline)) inline __m128i skipped_mask(__m128i p, __m128i low, __m128i high) {
    const __m128i bit_of = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i top = _mm_set1_epi8(-128);
    // Byte p >> 3 of the set: an index with its top bit set gives 0, so each
    // half answers only for its own colours.
    const __m128i at = _mm_and_si128(_mm_srli_epi16(p, 3), _mm_set1_epi8(15)), upper = _mm_and_si128(p, top);
    const __m128i bits = _mm_or_si128(_mm_shuffle_epi8(low, _mm_or_si128(at, upper)),
                                      _mm_shuffle_epi8(high, _mm_or_si128(at, _mm_xor_si128(upper, top))));
    const __m128i bit = _mm_shuffle_epi8(bit_of, _mm_and_si128(p, _mm_set1_epi8(7)));
    return _mm_cmpeq_epi8(_mm_and_si128(bits, bit), bit);
}

// Rows whose colours are drawn as themselves unless skipped, any set of
// them. Rows of 16 pixels or more, in pieces as plain rows take them
// (sheet and target apart).
__attribute__((target("ssse3"))) void sieved_rows(uint8_t* d, i64 d_stride, const uint8_t* s, i64 s_stride, i64 n,
                                                   i64 rows, const uint8_t* skipped) {
    const __m128i low = load16(skipped), high = load16(skipped + 16);
    const auto piece = [&](uint8_t* to, const uint8_t* from) __attribute__((target("ssse3"), always_inline)) {
        const __m128i p = load16(from), keep = skipped_mask(p, low, high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_or_si128(_mm_and_si128(keep, load16(to)), _mm_andnot_si128(keep, p)));
    };
    for (; rows > 0; --rows, d += d_stride, s += s_stride) {
        for (i64 i = 0; i + 16 <= n; i += 16) piece(d + i, s + i);
        if (n % 16) piece(d + n - 16, s + n - 16);
    }
}
#endif

// n sheet bytes from s leftward onto d.
inline void blit_plain_mirrored(uint8_t* d, const uint8_t* s, i64 n) {
#if defined(__SSE2__)
    if (n >= 16) {
        for (i64 i = 0; i + 16 <= n; i += 16) plain16(d + i, reverse16(load16(s - i - 15)));
        if (n % 16) plain16(d + n - 16, reverse16(load16(s - n + 1)));
        return;
    }
    if (n >= 8) {
        plain8(d, reverse8(load8(s - 7)));
        if (n > 8) plain8(d + n - 8, reverse8(load8(s - n + 1)));
        return;
    }
#endif
    for (i64 i = 0; i < n; ++i)
        if (s[-i]) d[i] = s[-i];
}

// The sprite pixel rule for one drawing call (the blit context): sheet and
// target bytes and strides, the State's tables, and the fastest way to apply
// them that gives the bytes of the literal rule. Pixels are read and written
// in the order of the literal rule, each source byte read just before its
// pixel is written, so a sheet that is (or overlaps) the target reads what
// earlier pixels of the same call wrote; only the plain rows, which take 16
// pixels at a time, require the two apart.
//
// Loops keep what they use in locals: every byte stored could otherwise alias
// the members and force them to be read again.
class SpriteBlit {
public:
    explicit SpriteBlit(const State& s)
        : src_(s.spritesheet->bytes()), src_stride_(s.spritesheet->width), dst_(s.target->bytes()),
          dst_stride_(s.target->width), state_(s), blend_(blend_table()) {
        const SpriteColours& colours = sprite_colours(s);
        keep_ = colours.keep;
        rule_ = colours.rule;
        colour_ = colours.colour;
        skipped_ = colours.sieved ? colours.skipped : nullptr;
        apart_ = !overlapping(*s.spritesheet, *s.target);
        if (!fast_paths || colours.patterned) {
            mode_ = Mode::kGeneric;
        } else if (!blend_replaces_all()) {
            mode_ = Mode::kBlended;
        } else if (colours.plain && apart_) {
            mode_ = Mode::kPlain;
        } else {
            mode_ = Mode::kMapped;
        }
    }

    // The w x h sheet rectangle at (sx, sy) to the target at (dx, dy), row by
    // row from the top; flip_x reads each row from its right end, flip_y
    // takes the rows from the bottom.
    void rect(i64 dx, i64 dy, i64 w, i64 h, i64 sx, i64 sy, bool flip_x = false, bool flip_y = false) const {
        const i64 first_x = flip_x ? sx + w - 1 : sx, first_y = flip_y ? sy + h - 1 : sy, step_y = flip_y ? -1 : 1;
#if defined(__x86_64__) && defined(__GNUC__)
        if (mode_ == Mode::kMapped && skipped_ && apart_ && !flip_x && w >= 16 && has_row_shuffle)
            return sieved_rows(dst_ + dy * dst_stride_ + dx, dst_stride_, src_ + first_y * src_stride_ + first_x,
                               src_stride_ * step_y, w, h, skipped_);
#endif
        if (mode_ != Mode::kPlain) {
            for (i64 r = 0; r < h; ++r) {
                if (flip_x)
                    row_mirrored(dx, w, dy + r, first_x, first_y + r * step_y);
                else
                    row(dx, w, dy + r, first_x, first_y + r * step_y);
            }
            return;
        }
        uint8_t* d = dst_ + dy * dst_stride_ + dx;
        const uint8_t* p = src_ + first_y * src_stride_ + first_x;
        const i64 dst_stride = dst_stride_, src_stride = src_stride_ * step_y;
#if defined(__x86_64__) && defined(__GNUC__)
        if (flip_x && w >= 16 && has_row_shuffle) return plain_rows_mirrored_shuffled(d, dst_stride, p, src_stride, w, h);
#endif
#if defined(__SSE2__)
        // The common sprite widths: one piece a row.
        if (!flip_x && w == 16) {
            // Whole cells four rows a step: the rows are independent.
            i64 r = 0;
            for (; r + 4 <= h; r += 4, d += 4 * dst_stride, p += 4 * src_stride) {
                plain16(d, load16(p));
                plain16(d + dst_stride, load16(p + src_stride));
                plain16(d + 2 * dst_stride, load16(p + 2 * src_stride));
                plain16(d + 3 * dst_stride, load16(p + 3 * src_stride));
            }
            for (; r < h; ++r, d += dst_stride, p += src_stride) plain16(d, load16(p));
            return;
        }
        if (!flip_x && w == 8) {
            // Two rows a step: a target row holds at least the 8 bytes.
            i64 r = 0;
            for (; r + 2 <= h; r += 2, d += 2 * dst_stride, p += 2 * src_stride) plain8_rows2(d, dst_stride, p, src_stride);
            if (r < h) plain8(d, load8(p));
            return;
        }
#endif
        if (flip_x)
            for (i64 r = 0; r < h; ++r, d += dst_stride, p += src_stride) blit_plain_mirrored(d, p, w);
        else
            for (i64 r = 0; r < h; ++r, d += dst_stride, p += src_stride) blit_plain(d, p, w);
    }

    // Colour 0 is kept, every other colour replaces: no table applies.
    bool plain() const { return mode_ == Mode::kPlain; }
    // n plain sheet colours at p onto target row y from column x rightward.
    void plain_row(i64 x, i64 y, const uint8_t* p, i64 n) const { blit_plain(dst_ + y * dst_stride_ + x, p, n); }

    // True when the pixels of a row may be worked out before any is written:
    // a sheet colour becomes the same keep mask and colour wherever it lands,
    // and writing the target leaves the sheet as it is.
    bool rows_ahead() const { return mode_ != Mode::kGeneric && apart_; }
    // Per sheet colour: 0xFF where the pixel keeps its byte, and the colour written.
    const uint8_t* keep_masks() const { return keep_; }
    // The skipped colours' bits (see skipped_mask) when every other colour is drawn as itself, else null.
    const uint8_t* skipped() const { return skipped_; }
    const uint8_t* colours() const { return colour_; }
    // Both: keep | colour << 8.
    const uint32_t* rules() const { return rule_; }
    // Worked out ahead, a pixel goes through the blend table (else it is
    // kept or replaced).
    bool blends() const { return mode_ == Mode::kBlended; }
    const uint8_t* blend() const { return blend_; }
    uint8_t* target_row(i64 y) const { return dst_ + y * dst_stride_; }
    const uint8_t* target_end() const { return dst_ + dst_stride_ * state_.target->height; }
    i64 target_stride() const { return dst_stride_; }

    // n pixels of target row y from column x rightward, worked out ahead:
    // each keeps its byte where keep is 0xFF, else takes colour (through the
    // blend table when it blends).
    void merge_row(i64 x, i64 y, const uint8_t* keep, const uint8_t* colour, i64 n) const {
        uint8_t* const d = dst_ + y * dst_stride_ + x;
        if (mode_ == Mode::kBlended) {
            const uint8_t* const blend = blend_;
            for (i64 i = 0; i < n; ++i)
                d[i] = static_cast<uint8_t>((d[i] & keep[i]) | (blend[d[i] * 256 + colour[i]] & ~keep[i]));
            return;
        }
        i64 i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= n; i += 16) {
            const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + i));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + i));
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_or_si128(_mm_and_si128(t, k), c));
        }
#endif
        for (; i < n; ++i) d[i] = static_cast<uint8_t>((d[i] & keep[i]) | colour[i]);
    }

    // count pixels from sheet (sx, sy) rightward to target (dx, dy) rightward.
    void row(i64 dx, i64 count, i64 dy, i64 sx, i64 sy) const {
        const uint8_t* p = src_ + sy * src_stride_ + sx;
        if (mode_ == Mode::kPlain) return blit_plain(dst_ + dy * dst_stride_ + dx, p, count);
        pixels(dy, count, [p, x = dx](i64& column, uint8_t& colour) mutable {
            column = x++;
            colour = *p++;
            return true;
        });
    }

    // The same reading the sheet leftward from (sx, sy).
    void row_mirrored(i64 dx, i64 count, i64 dy, i64 sx, i64 sy) const {
        const uint8_t* p = src_ + sy * src_stride_ + sx;
        if (mode_ == Mode::kPlain) return blit_plain_mirrored(dst_ + dy * dst_stride_ + dx, p, count);
        pixels(dy, count, [p, x = dx](i64& column, uint8_t& colour) mutable {
            column = x++;
            colour = *p--;
            return true;
        });
    }

    // The rule along target row y: each of `steps` calls of
    // next(column, colour) gives a target column and the sheet colour that
    // lands there, or false for no pixel.
    template <typename Next>
    void pixels(i64 y, i64 steps, Next next) const {
        uint8_t* const row = dst_ + y * dst_stride_;
        const uint8_t* const keep = keep_;
        const uint8_t* const colour = colour_;
        i64 x;
        uint8_t p;
        switch (mode_) {
        case Mode::kPlain:
        case Mode::kMapped:
            for (i64 k = 0; k < steps; ++k)
                if (next(x, p)) row[x] = static_cast<uint8_t>((row[x] & keep[p]) | colour[p]);
            return;
        case Mode::kBlended: {
            const uint8_t* const blend = blend_;
            for (i64 k = 0; k < steps; ++k)
                if (next(x, p)) {
                    const uint8_t t = row[x];
                    row[x] = static_cast<uint8_t>((t & keep[p]) | (blend[t * 256 + colour[p]] & ~keep[p]));
                }
            return;
        }
        case Mode::kGeneric:
            for (i64 k = 0; k < steps; ++k)
                if (next(x, p)) literal(row[x], p, x, y);
            return;
        }
    }

    const uint8_t* sheet() const { return src_; }
    i64 sheet_stride() const { return src_stride_; }

private:
    enum class Mode { kGeneric, kBlended, kMapped, kPlain };

    static bool overlapping(const Surface& a, const Surface& b) {
        const uint8_t* a0 = a.bytes();
        const uint8_t* b0 = b.bytes();
        const size_t na = size_t{a.width} * a.height, nb = size_t{b.width} * b.height;
        return a0 < b0 + nb && b0 < a0 + na;
    }

    void literal(uint8_t& t, uint8_t p, i64 x, i64 y) const {
        const uint32_t e = state_.sprite_fill[p];
        const bool set = (e >> 16 >> ((y & 3) * 4 + (x & 3))) & 1;
        const uint8_t c = static_cast<uint8_t>(set ? e >> 8 : e);
        if (state_.transparency[c]) return;
        t = blend_[t * 256 + state_.draw_palette[c]];
    }

    const uint8_t* src_;
    i64 src_stride_;
    uint8_t* dst_;
    i64 dst_stride_;
    const State& state_;
    const uint8_t* blend_;
    const uint8_t* skipped_; // the skipped colours' bits when every other colour is drawn as itself
    const uint8_t* keep_;    // per sheet colour: 0xFF where the pixel keeps its byte
    const uint8_t* colour_;  // per sheet colour: the colour written (0 where kept)
    const uint32_t* rule_;
    bool apart_;             // the sheet's bytes and the target's do not overlap
    Mode mode_;
};

// The sheet, or a warning when there is none.
Surface* sheet_or_warn(const char* message) {
    Surface* sheet = g_state->spritesheet;
    if (!sheet) log_warn(message);
    return sheet;
}

constexpr const char* kNoSheet = "Attempt to draw from inexistent spritesheet.";

void recount_cells(State& s) {
    const Surface* sheet = s.spritesheet;
    s.sheet_columns = sheet ? sheet->width / s.cell_w : 0;
    s.sheet_rows = sheet ? sheet->height / s.cell_h : 0;
    s.sheet_cells = s.sheet_columns * s.sheet_rows;
}

// Cuts what lies left of and above the clip from a w x h rectangle drawn at
// (dx, dy): the source start (sx, sy) moves with it unless that side is
// mirrored, where the cut part is the far end of the source.
void cut_left_top(const State& s, i64& dx, i64& dy, i64& w, i64& h, i64& sx, i64& sy, bool mirror_x = false,
                  bool mirror_y = false) {
    if (s.clip_x0 > dx) {
        const i64 d = s.clip_x0 - dx;
        w -= d;
        dx = s.clip_x0;
        if (!mirror_x) sx += d;
    }
    if (s.clip_y0 > dy) {
        const i64 d = s.clip_y0 - dy;
        h -= d;
        dy = s.clip_y0;
        if (!mirror_y) sy += d;
    }
}

// One axis of a scaled source run from `start` over `size` pixels: the part
// before the sheet's start, then the part past its end, are cut off, the
// destination (at d, size ds, negative when mirrored) losing its share.
void cut_scaled_to_sheet(i64& start, i64& size, i64& d, i64& ds, i64 limit) {
    if (start < 0) {
        const i64 q = ds * start / size;
        size = start + size;
        start = 0;
        ds += q;
        d -= q;
    }
    if (start + size > limit) {
        const i64 over = start + size - limit;
        const i64 q = ds * over / size;
        size -= over;
        ds -= q;
    }
}

// One axis of a scaled destination: the steps i0 ... i1 - 1 whose pixels
// d + i (or d - i when ds is negative) lie inside lo ... hi.
void scaled_index_range(i64 d, i64 ds, i64 steps, i64 lo, i64 hi, i64* i0, i64* i1) {
    if (ds >= 0) {
        *i0 = std::max<i64>(0, lo - d);
        *i1 = d + steps > hi ? hi - d + 1 : steps;
    } else {
        *i0 = std::max<i64>(0, d - hi);
        *i1 = d - steps < lo ? d - lo + 1 : steps;
    }
}

// Top-left sheet pixel of cell n (n below the cell count).
void cell_origin(const State& s, uint32_t n, i64* sx, i64* sy) {
    *sx = i64{n % s.sheet_columns} * s.cell_w;
    *sy = i64{n / s.sheet_columns} * s.cell_h;
}

struct Point {
    double x, y;
};

// Division by a fixed divisor. A power of two (with a finite reciprocal)
// divides by multiplying with its exact reciprocal: both round the same real
// number, so the results are those of the division.
class Divisor {
public:
    explicit Divisor(double d) : d_(d), r_(1.0 / d) {
        // A power of two: no fraction bits (normal), or a single one (subnormal).
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1), exponent = bits >> 52 & 0x7FF;
        const bool power = exponent == 0 ? fraction != 0 && (fraction & (fraction - 1)) == 0
                                         : exponent != 0x7FF && fraction == 0;
        exact_ = std::isfinite(r_) && power;
    }
    double divide(double x) const { return exact_ ? x * r_ : x / d_; }
    bool exact() const { return exact_; }

private:
    double d_, r_;
    bool exact_;
};

// An edge's x on a row: the row number itself stands for y.
double edge_x(const Point& a, const Point& b, double row) { return a.x + (row - a.y) * (b.x - a.x) / (b.y - a.y); }

// trunc() without a library call: doubles of 2^52 or more, infinities and NaN
// are already whole. (-0.5 gives 0 rather than -0: the same in every test.)
double whole(double x) { return std::fabs(x) < 4503599627370496.0 ? static_cast<double>(static_cast<i64>(x)) : x; }

// A double bound clamped to [lo, hi]; NaN gives an empty range through the caller's test.
double clamp_bound(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// What maps a target pixel of a turned rectangle back to its sheet pixel.
struct Turn {
    const uint8_t* sheet;
    i64 origin_index;             // of sheet pixel (sx, sy)
    i64 stride;                   // of the sheet
    double c, sn;                 // cosine and sine of the angle
    double pivot_u, pivot_v;      // the pivot plus the quarter pixel of the rounding
    double divisor_x, divisor_y;  // the scales, or their exact reciprocals when `multiply`
    bool multiply;
    int32_t pw, ph;               // the rectangle's size
    i64 dx, dy;                   // the drawing point in target pixels
    double clip_x0, clip_x1;
    bool c1_left;                 // the edges through the second corner bound rows on the left
};

// Rows first ... last of a band between the edge a1-b1 (through the second
// corner) and a2-b2.
struct TurnedBand {
    i64 first, last;
    Point a1, b1, a2, b2;
};

#if defined(__x86_64__) && defined(__GNUC__)
#define TALVO_TURNED_AVX2 1
bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
const bool has_wide_doubles = has_avx2();

enum class Scaling { kUnit, kMultiply, kDivide };

#define TALVO_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Four rows of a turned rectangle: row r draws n[r] pixels (none when 0)
// of target row y[r] from column from[r], and has ry * sin and ry * cos.
struct TurnedRows {
    int32_t y[4], from[4], n[4], unused[4];
    double ry_s[4], ry_c[4];
};

// The rows of one call in drawing order, and per column the products
// rx * cos and rx * -sin (as the general rule computes them, each rounded
// once, so a lane reading them gets the very same doubles). Kept between
// calls so that drawing allocates only when a call needs more than any
// before it.
std::vector<TurnedRows> g_turned_rows;
// Per pixel of those rows, one row after another: its sheet offset, then
// what it writes (keep mask and colour).
std::vector<int32_t> g_turned_offsets;
std::vector<uint8_t> g_turned_keeps, g_turned_colours;
std::vector<double> g_turned_columns;

// Bytes i < n of eight set, for n = 0 ... 8.
constexpr auto kFirstBytes = [] {
    std::array<uint64_t, 9> masks{};
    for (int n = 1; n <= 8; ++n) masks[n] = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    return masks;
}();

// Four lanes of one sheet coordinate: trunc(pivot + (base + product) / divisor).
template <Scaling S>
TALVO_AVX2_INLINE __m128i sheet_coordinate(__m256d base, __m256d product, __m256d divisor, __m256d pivot) {
    __m256d q = _mm256_add_pd(base, product);
    if constexpr (S == Scaling::kMultiply) q = _mm256_mul_pd(q, divisor);
    if constexpr (S == Scaling::kDivide) q = _mm256_div_pd(q, divisor);
    return _mm256_cvttpd_epi32(_mm256_add_pd(pivot, q));
}

// The pixel rule of a turned rectangle, eight pixels of a row at a time, each
// worked out before any is written (the blit allows it).
//
// Every lane is computed with the very operations of the scalar form: ry_c -
// rx * sn is ry_c + rx * -sn exactly, a multiplication by 1 changes nothing,
// and no fused multiply-add is enabled, so none is formed. A coordinate is
// inside exactly when its truncation lies in 0 ... size - 1 (compared
// unsigned): values above -1 and below 0 truncate to 0, and those outside the
// 32-bit range or NaN to the most negative value.
//
// Sheet bytes are gathered as the aligned 4-byte words that hold them, then
// shifted down: an aligned word never crosses a page, so the bytes read
// beside a sheet byte always exist (they are not used).
template <Scaling S, bool kPlain>
struct TurnedPixels {
    __m256d pivot_u, pivot_v, divisor_x, divisor_y;
    __m256i last_u, last_v, stride, origin, none, low_byte, three, pick_first, pick_two, halves;
    const uint8_t* words;  // the sheet's first byte rounded down to 4
    const int* rules;
    bool blends;
    const uint8_t* blend;

    TALVO_AVX2_INLINE TurnedPixels(const SpriteBlit& blit, const Turn& t) {
        pivot_u = _mm256_set1_pd(t.pivot_u);
        pivot_v = _mm256_set1_pd(t.pivot_v);
        divisor_x = _mm256_set1_pd(t.divisor_x);
        divisor_y = _mm256_set1_pd(t.divisor_y);
        last_u = _mm256_set1_epi32(t.pw - 1);
        last_v = _mm256_set1_epi32(t.ph - 1);
        stride = _mm256_set1_epi32(static_cast<int32_t>(t.stride));
        const uintptr_t misaligned = reinterpret_cast<uintptr_t>(t.sheet) & 3;
        words = t.sheet - misaligned;
        origin = _mm256_set1_epi32(static_cast<int32_t>(t.origin_index + misaligned));
        none = _mm256_set1_epi32(-1);
        low_byte = _mm256_set1_epi32(0xFF);
        three = _mm256_set1_epi32(3);
        // Byte 0 of each lane into bytes 0-3 of its half.
        pick_first = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                      0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        // Bytes 0 and 1 of each lane into bytes 0-3 and 4-7 of its half.
        pick_two = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                    0, 4, 8, 12, 1, 5, 9, 13, -1, -1, -1, -1, -1, -1, -1, -1);
        halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        rules = reinterpret_cast<const int*>(blit.rules());
        blends = blit.blends();
        blend = blit.blend();
    }

    // The sheet offsets (from `words`) of the 8 pixels whose rx * cos and
    // rx * -sin start at cu and cv, on the row of base_u = ry * sin, base_v =
    // ry * cos; -1 for those outside the rectangle.
    TALVO_AVX2_INLINE __m256i offsets(__m256d base_u, __m256d base_v, const double* cu, const double* cv) const {
        const __m256i u = _mm256_set_m128i(sheet_coordinate<S>(base_u, _mm256_loadu_pd(cu + 4), divisor_x, pivot_u),
                                           sheet_coordinate<S>(base_u, _mm256_loadu_pd(cu), divisor_x, pivot_u));
        const __m256i v = _mm256_set_m128i(sheet_coordinate<S>(base_v, _mm256_loadu_pd(cv + 4), divisor_y, pivot_v),
                                           sheet_coordinate<S>(base_v, _mm256_loadu_pd(cv), divisor_y, pivot_v));
        const __m256i in = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(u, last_u), u),
                                            _mm256_cmpeq_epi32(_mm256_min_epu32(v, last_v), v));
        const __m256i at = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v, stride), u), origin);
        return _mm256_or_si256(at, _mm256_xor_si256(in, none));
    }

    // What 8 offsets give: plain, the 8 sheet colours (0 outside) in the low 8
    // bytes; else keep masks (low 8 bytes) and colours (high 8 bytes).
    TALVO_AVX2_INLINE __m128i gathered(__m256i at) const {
        const __m256i in = _mm256_cmpgt_epi32(at, none);
        const __m256i word = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(words),
                                                         _mm256_andnot_si256(three, at), in, 1);
        // Lanes outside read 0.
        const __m256i colour = _mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(at, three), 3));
        if constexpr (kPlain) {
            const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(colour, pick_first), halves);
            return _mm256_castsi256_si128(packed);
        } else {
            // Outside lanes keep their byte: rule 0xFF.
            const __m256i packed = _mm256_shuffle_epi8(
                _mm256_mask_i32gather_epi32(low_byte, rules, _mm256_and_si256(colour, low_byte), in, 4), pick_two);
            return _mm_unpacklo_epi32(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
        }
    }

    // The 8 pixels at d by their rule (keep masks in the low 8 bytes, colours,
    // 0 where kept, in the high 8), kept or replaced: no blending.
    TALVO_AVX2_INLINE static void merge(uint8_t* d, __m128i rule) {
        const __m128i was = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d),
                         _mm_or_si128(_mm_and_si128(was, rule), _mm_unpackhi_epi64(rule, rule)));
    }

    // The 8 pixels at d by their plain colours: colour 0 keeps the byte.
    TALVO_AVX2_INLINE static void merge_plain(uint8_t* d, __m128i colour) {
        const __m128i was = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d),
                         _mm_blendv_epi8(colour, was, _mm_cmpeq_epi8(colour, _mm_setzero_si128())));
    }

    // Pixels 0 ... n - 1 of the 8 at d, one at a time.
    TALVO_AVX2_INLINE void write(uint8_t* d, __m128i rule, i64 n) const {
        alignas(16) uint8_t bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), rule);
        for (i64 i = 0; i < n; ++i) {
            const uint8_t keep = bytes[i], colour = bytes[8 + i], was = d[i];
            d[i] = static_cast<uint8_t>((was & keep) | ((blends ? blend[was * 256 + colour] : colour) & ~keep));
        }
    }
};

// An edge's x on four rows, as edge_x.
TALVO_AVX2_INLINE __m256d edge_x4(const Point& a, const Point& b, __m256d rows) {
    return _mm256_add_pd(_mm256_set1_pd(a.x), _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(rows, _mm256_set1_pd(a.y)),
                                                                          _mm256_set1_pd(b.x - a.x)),
                                                            _mm256_set1_pd(b.y - a.y)));
}

// The rows of the bands into g_turned_rows, four at a time with the
// operations of the scalar rows: trunc is whole() but for the sign of a
// zero, which no test or conversion tells apart, and the bounds of a row
// whose ends are in order are not NaN, so every way of clamping them agrees.
// Gives the number of groups of four and the columns their pixels span,
// *lo_col ... *hi_col (an empty span when none).
__attribute__((target("avx2"))) i64 turned_spans(const Turn& t, const TurnedBand* bands, int count, i64* lo_col,
                                                  i64* hi_col) {
    const __m256d lanes = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m256d half = _mm256_set1_pd(0.5), quarter = _mm256_set1_pd(0.25);
    const __m256d clip_x0 = _mm256_set1_pd(t.clip_x0), clip_x1 = _mm256_set1_pd(t.clip_x1);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d dy = _mm256_set1_pd(static_cast<double>(t.dy));
    const __m256d sn = _mm256_set1_pd(t.sn), c = _mm256_set1_pd(t.c);
    constexpr int kTrunc = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
    size_t groups = 0;
    for (int b = 0; b < count; ++b) groups += static_cast<size_t>(bands[b].last - bands[b].first + 4) / 4;
    if (g_turned_rows.size() < groups) g_turned_rows.resize(groups);
    TurnedRows* w = g_turned_rows.data();
    __m128i lo = _mm_set1_epi32(INT32_MAX), hi = _mm_set1_epi32(INT32_MIN);
    const __m128i lane_numbers = _mm_setr_epi32(0, 1, 2, 3), neutral_lo = lo, neutral_hi = hi;
    for (const TurnedBand* b = bands; b != bands + count; ++b) {
        // In locals: the rows written could otherwise alias the band.
        const i64 first = b->first, last = b->last;
        const Point a1 = b->a1, b1 = b->b1, a2 = b->a2, b2 = b->b2;
        for (i64 row0 = first; row0 <= last; row0 += 4, ++w) {
            const __m256d row = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(row0)), lanes);
            const __m256d x1 = edge_x4(a1, b1, row), x2 = edge_x4(a2, b2, row);
            const __m256d left = t.c1_left ? x1 : x2, right = t.c1_left ? x2 : x1;
            const __m256d from = _mm256_round_pd(_mm256_add_pd(left, half), kTrunc);
            const __m256d to = _mm256_round_pd(_mm256_add_pd(right, quarter), kTrunc);
            const __m128i from_col =
                _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(from, clip_x0), _mm256_add_pd(clip_x1, one)));
            const __m128i to_col =
                _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(to, _mm256_sub_pd(clip_x0, one)), clip_x1));
            const __m128i n = _mm_sub_epi32(_mm_sub_epi32(to_col, from_col), _mm_set1_epi32(-1));
            // Rows of the band whose ends are in order, with pixels inside the
            // clip (each 64-bit mask of the order packed to 32 bits).
            const __m256i in_order = _mm256_castpd_si256(_mm256_cmp_pd(from, to, _CMP_LE_OQ));
            const __m128i ordered =
                _mm_packs_epi32(_mm256_castsi256_si128(in_order), _mm256_extracti128_si256(in_order, 1));
            const __m128i in_band =
                _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int32_t>(std::min<i64>(4, last - row0 + 1))), lane_numbers);
            const __m128i drawn =
                _mm_and_si128(_mm_and_si128(in_band, ordered), _mm_cmpgt_epi32(n, _mm_setzero_si128()));
            lo = _mm_min_epi32(lo, _mm_blendv_epi8(neutral_lo, from_col, drawn));
            hi = _mm_max_epi32(hi, _mm_blendv_epi8(neutral_hi, to_col, drawn));
            // Whole numbers well inside 32 bits: exact differences.
            const __m256d ry = _mm256_add_pd(_mm256_sub_pd(row, dy), half);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w->y),
                             _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(row0)), lane_numbers));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w->from), from_col);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w->n), _mm_and_si128(n, drawn));
            _mm256_storeu_pd(w->ry_s, _mm256_mul_pd(ry, sn));
            _mm256_storeu_pd(w->ry_c, _mm256_mul_pd(ry, c));
        }
    }
    lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    *lo_col = _mm_cvtsi128_si32(lo);
    *hi_col = _mm_cvtsi128_si32(hi);
    return w - g_turned_rows.data();
}

// The rows of the first `count` groups of g_turned_rows in three passes: the
// sheet offset of every pixel, rows one after another; what each pixel
// writes, eight pixels a time with no gaps between rows (so that few gathers
// run part empty); then each row from the left, eight pixels at a time. The
// lanes of a row's last piece past its end keep their bytes (where those 8
// bytes lie inside the target; else that piece is written pixel by pixel, as
// are all pieces of blending rows).
template <Scaling S, bool kPlain>
__attribute__((target("avx2"))) void turned_rows(const SpriteBlit& blit, const Turn& t, i64 count, i64 lo_col,
                                                  i64 hi_col) {
    const TurnedPixels<S, kPlain> k(blit, t);
    const std::span<const TurnedRows> groups(g_turned_rows.data(), static_cast<size_t>(count));
    // A row's last piece reads up to 7 columns past the last.
    const size_t columns = static_cast<size_t>(hi_col - lo_col + 1 + 8) & ~size_t{3};
    if (g_turned_columns.size() < 2 * columns) g_turned_columns.resize(2 * columns);
    double* const cu = g_turned_columns.data();
    double* const cv = cu + columns;
    {
        // rx steps by whole pixels from a whole number plus one half: exact.
        __m256d rx = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(lo_col - t.dx) + 0.5),
                                   _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
        const __m256d c = _mm256_set1_pd(t.c), minus_sn = _mm256_set1_pd(-t.sn), four = _mm256_set1_pd(4.0);
        for (size_t j = 0; j < columns; j += 4, rx = _mm256_add_pd(rx, four)) {
            _mm256_storeu_pd(cu + j, _mm256_mul_pd(rx, c));
            _mm256_storeu_pd(cv + j, _mm256_mul_pd(rx, minus_sn));
        }
    }
    size_t pixels = 0;
    for (const TurnedRows& w : groups) pixels += static_cast<size_t>(w.n[0]) + w.n[1] + w.n[2] + w.n[3];
    // Pieces run up to 8 past the last pixel.
    if (g_turned_offsets.size() < pixels + 16) {
        g_turned_offsets.resize(pixels + 16);
        g_turned_keeps.resize(pixels + 16);
        g_turned_colours.resize(pixels + 16);
    }
    int32_t* const offsets = g_turned_offsets.data();
    uint8_t* const keeps = g_turned_keeps.data();
    uint8_t* const colours = g_turned_colours.data();
    // A row's lanes past its end are overwritten by the next row, the last
    // row's by pixels outside.
    i64 at = 0;
    for (const TurnedRows& w : groups)
        for (int r = 0; r < 4; ++r) {
            const i64 n = w.n[r];
            const double* const pu = cu + (w.from[r] - lo_col);
            const double* const pv = cv + (w.from[r] - lo_col);
            const __m256d base_u = _mm256_set1_pd(w.ry_s[r]), base_v = _mm256_set1_pd(w.ry_c[r]);
            for (i64 a = 0; a < n; a += 8)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + at + a),
                                    k.offsets(base_u, base_v, pu + a, pv + a));
            at += n;
        }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(offsets + at), k.none);
    for (i64 a = 0; a < at; a += 8) {
        const __m128i worked = k.gathered(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + a)));
        if constexpr (kPlain) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(colours + a), worked);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(keeps + a), worked);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(colours + a), _mm_unpackhi_epi64(worked, worked));
        }
    }
    // The rule of the 8 pixels from pixel i, those from `lanes` on kept.
    const auto rule = [&](i64 i, __m128i lanes) {
        const __m128i colour = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(colours + i)), lanes);
        const __m128i keep =
            kPlain ? _mm_cmpeq_epi8(colour, _mm_setzero_si128())
                   : _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(keeps + i)),
                                  _mm_andnot_si128(lanes, _mm_set1_epi8(-1)));
        return _mm_unpacklo_epi64(keep, colour);
    };
    const uint8_t* const end = blit.target_end();
    const __m128i all = _mm_set1_epi8(-1);
    at = 0;
    for (const TurnedRows& w : groups)
        for (int r = 0; r < 4; ++r) {
            const i64 n = w.n[r];
            if (n == 0) continue;
            uint8_t* const d = blit.target_row(w.y[r]) + w.from[r];
            i64 a = 0;
            for (; a + 8 <= n; a += 8) {
                if constexpr (kPlain)
                    k.merge_plain(d + a, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colours + at + a)));
                else if (k.blends)
                    k.write(d + a, rule(at + a, all), 8);
                else
                    k.merge(d + a, rule(at + a, all));
            }
            if (a < n) {
                const __m128i lanes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kFirstBytes[n - a]));
                if (kPlain && end - (d + a) >= 8)
                    k.merge_plain(d + a, _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(colours + at + a)),
                                                     lanes));
                else if (!kPlain && !k.blends && end - (d + a) >= 8)
                    k.merge(d + a, rule(at + a, lanes));
                else
                    k.write(d + a, rule(at + a, lanes), n - a);
            }
            at += n;
        }
}

__attribute__((target("avx2"))) void draw_turned_rows(const SpriteBlit& blit, const Turn& t, const TurnedBand* bands,
                                                       int count) {
    i64 lo_col, hi_col;
    const i64 groups = turned_spans(t, bands, count, &lo_col, &hi_col);
    if (lo_col > hi_col) return;  // no pixel
    const auto rows = [&](auto plain) {
        constexpr bool kPlain = decltype(plain)::value;
        if (!t.multiply)
            turned_rows<Scaling::kDivide, kPlain>(blit, t, groups, lo_col, hi_col);
        else if (t.divisor_x == 1 && t.divisor_y == 1)
            turned_rows<Scaling::kUnit, kPlain>(blit, t, groups, lo_col, hi_col);
        else
            turned_rows<Scaling::kMultiply, kPlain>(blit, t, groups, lo_col, hi_col);
    };
    if (blit.plain())
        rows(std::true_type{});
    else
        rows(std::false_type{});
}
#endif

// The quad of the pw x ph source rectangle at (sx, sy), turned by angle about
// the pivot and scaled, filled row by row in three bands between its sorted
// corners; each pixel maps back to the source and is drawn when it lands inside.
//
// Corners are sorted by y, then x, so equal rows have a fixed order. An edge
// whose ends lie on the same row bounds no band (quarter turns, degenerate
// sizes): its band draws nothing. Rows and columns are computed and clipped as
// doubles and converted only once inside the clip, so huge pivots, tiny
// scales and non-finite values never convert out of range.
void draw_turned(const State& s, i64 sx, i64 sy, double pwd, double phd, i64 pw, i64 ph, int32_t x, int32_t y,
                 double angle, double scale_x, double scale_y, double pivot_x, double pivot_y) {
    if (scale_x == 0 || scale_y == 0) return;  // every pixel would map to an infinite or undefined source
    if (pw < 1 || ph < 1) return;              // no sheet pixel lies inside
    const i64 dxi = i64{x} - s.camera_x, dyi = i64{y} - s.camera_y;
    const double dx = static_cast<double>(dxi), dy = static_cast<double>(dyi);
    const double c = math_cos(angle), sn = math_sin(angle);
    const double ox[2] = {(0.5 - pivot_x) * scale_x, (pwd - pivot_x) * scale_x};
    const double oy[2] = {(0.5 - pivot_y) * scale_y, (phd - pivot_y) * scale_y};
    Point corner[4];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            Point& p = corner[j * 2 + i];
            p = {dx - 0.5 + ox[i] * c - oy[j] * sn, dy - 0.5 + ox[i] * sn + oy[j] * c};
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        }
    // Four corners in place, equal ones keeping their order (no buffer, unlike std::stable_sort).
    for (int i = 1; i < 4; ++i)
        for (int j = i; j > 0 && (corner[j].y < corner[j - 1].y ||
                                  (corner[j].y == corner[j - 1].y && corner[j].x < corner[j - 1].x));
             --j)
            std::swap(corner[j], corner[j - 1]);
    const Point &c0 = corner[0], &c1 = corner[1], &c2 = corner[2], &c3 = corner[3];
    const bool c1_left = c2.x > c1.x;

    // The three bands; e1 passes through C1, e2 through C2. An edge whose
    // ends lie on the same row bounds no band.
    const double clip_y0 = s.clip_y0, clip_y1 = s.clip_y1;
    TurnedBand bands[3];
    int band_count = 0;
    const auto band = [&](double first, double last, const Point& a1, const Point& b1, const Point& a2,
                          const Point& b2) {
        if (a1.y == b1.y || a2.y == b2.y) return;
        first = clamp_bound(whole(first), clip_y0, clip_y1 + 1);
        last = clamp_bound(whole(last), clip_y0 - 1, clip_y1);
        if (first <= last) bands[band_count++] = {static_cast<i64>(first), static_cast<i64>(last), a1, b1, a2, b2};
    };
    band(c0.y + 0.5, c1.y - 0.5, c0, c1, c0, c2);
    band(c1.y + 0.5, c2.y, c1, c3, c0, c2);
    band(c2.y, c3.y, c1, c3, c2, c3);
    if (band_count == 0) return;

    const SpriteBlit blit(s);
    const uint8_t* const sheet = blit.sheet();
    const i64 stride = blit.sheet_stride();
    const Divisor by_x(scale_x), by_y(scale_y);
    // A divisor with an exact reciprocal multiplies in both coordinates or in
    // neither, which divides all the same.
    const bool multiply = by_x.exact() && by_y.exact();
    const double pivot_u = pivot_x + 0.25, pivot_v = pivot_y + 0.25;
#ifdef TALVO_TURNED_AVX2
    const Surface& sheet_surface = *s.spritesheet;
    // Offsets into the sheet (and the aligned words around it) are 32-bit there.
    if (fast_paths && has_wide_doubles && blit.rows_ahead() &&
        i64{sheet_surface.width} * sheet_surface.height <= INT32_MAX - 3) {
        const Turn turn{sheet, sy * stride + sx, stride, c, sn, pivot_u, pivot_v,
                        multiply ? 1.0 / scale_x : scale_x, multiply ? 1.0 / scale_y : scale_y, multiply,
                        static_cast<int32_t>(pw), static_cast<int32_t>(ph), dxi, dyi, static_cast<double>(s.clip_x0),
                        static_cast<double>(s.clip_x1), c1_left};
        return draw_turned_rows(blit, turn, bands, band_count);
    }
#endif
#if defined(__SSE2__)
    // Both sheet coordinates of a pixel in one vector, (u, v), each lane
    // computed with the very operations of the scalar form: ry_c - rx * sn is
    // ry_c + rx * -sn exactly.
    const __m128d slope = _mm_set_pd(-sn, c), pivot = _mm_set_pd(pivot_v, pivot_u);
    const __m128d divisor = multiply ? _mm_set_pd(1.0 / scale_y, 1.0 / scale_x) : _mm_set_pd(scale_y, scale_x);
    // whole(p) >= 0 exactly when p > -1, and whole(p) < n exactly when p < n.
    const __m128d low = _mm_set1_pd(-1.0), high = _mm_set_pd(static_cast<double>(ph), static_cast<double>(pw));
#endif
    const double pw_d = static_cast<double>(pw), ph_d = static_cast<double>(ph);
    const double clip_x0 = s.clip_x0, clip_x1 = s.clip_x1;
    for (const TurnedBand& b : std::span(bands, band_count))
        for (i64 row = b.first; row <= b.last; ++row) {
            const double r = static_cast<double>(row);
            const double x1 = edge_x(b.a1, b.b1, r), x2 = edge_x(b.a2, b.b2, r);
            const double left = c1_left ? x1 : x2, right = c1_left ? x2 : x1;
            const double lo = whole(left + 0.5), hi = whole(right + 0.25);
            if (!(lo <= hi)) continue;
            const double from = clamp_bound(lo, clip_x0, clip_x1 + 1), to = clamp_bound(hi, clip_x0 - 1, clip_x1);
            const double ry = static_cast<double>(row - dyi) + 0.5;
            const double ry_s = ry * sn, ry_c = ry * c;
            const i64 first_col = static_cast<i64>(from);
#if defined(__SSE2__)
            // rx steps by whole pixels from a whole number plus one half: exact.
            const __m128d base = _mm_set_pd(ry_c, ry_s);
            const double rx0 = static_cast<double>(first_col - dxi) + 0.5;
            const auto turned = [&](auto divide) {
                blit.pixels(row, static_cast<i64>(to) - first_col + 1,
                            [=, col = first_col, rx = rx0](i64& x, uint8_t& colour) mutable {
                                const __m128d p =
                                    _mm_add_pd(pivot, divide(_mm_add_pd(base, _mm_mul_pd(_mm_set1_pd(rx), slope))));
                                rx += 1.0;
                                x = col++;
                                const __m128d inside = _mm_and_pd(_mm_cmpgt_pd(p, low), _mm_cmplt_pd(p, high));
                                if (_mm_movemask_pd(inside) != 3) return false;
                                const __m128i uv = _mm_cvttpd_epi32(p);
                                const i64 u = _mm_cvtsi128_si32(uv), v = _mm_cvtsi128_si32(_mm_shuffle_epi32(uv, 1));
                                colour = sheet[(sy + v) * stride + sx + u];
                                return true;
                            });
            };
            if (fast_paths) {
                if (multiply)
                    turned([divisor](__m128d t) { return _mm_mul_pd(t, divisor); });
                else
                    turned([divisor](__m128d t) { return _mm_div_pd(t, divisor); });
                continue;
            }
#endif
            blit.pixels(row, static_cast<i64>(to) - first_col + 1, [=, col = first_col](i64& x, uint8_t& colour) mutable {
                const double rx = static_cast<double>(col - dxi) + 0.5;
                const double u = whole(pivot_u + by_x.divide(ry_s + rx * c));
                const double v = whole(pivot_v + by_y.divide(ry_c - rx * sn));
                x = col++;
                if (!(u >= 0 && u < pw_d && v >= 0 && v < ph_d)) return false;
                colour = sheet[(sy + static_cast<i64>(v)) * stride + sx + static_cast<i64>(u)];
                return true;
            });
        }
}

// How a block of up to kBlock target pixels of a scaled row gathers its
// sheet colours from a sheet row: source[a] is the sheet column of target
// pixel a, or -1 for none. The block is cut into pieces of 16 pixels, the
// last one ending at the block's end when the block has 16 or more (it then
// overlaps the one before), else padded with none. A piece whose columns lie
// in one 16-byte window of the row is gathered with one byte shuffle.
constexpr i64 kBlock = 256;
struct Gather {
    i64 n;
    i64 pieces;
    i64 source[kBlock];                 // then -1 up to 16 when n is below 16
    i64 at[kBlock / 16];                // first pixel of each piece
    i64 window[kBlock / 16];            // first byte of each piece's window (when it fits)
    alignas(16) uint8_t index[kBlock];  // per piece, per pixel: its byte in the window, 0x80 for none
    bool all_windows;                   // every piece fits its window
    bool all_pixels;                    // no pixel is none
};

void plan_gather(Gather& g, i64 sheet_w) {
    g.all_windows = sheet_w >= 16;
    g.all_pixels = true;
    g.pieces = (g.n + 15) / 16;
    for (i64 a = g.n; a < 16; ++a) g.source[a] = -1;  // a short block's tail: no pixel
    for (i64 piece = 0; piece < g.pieces; ++piece) {
        const i64 at = g.n < 16 ? 0 : std::min(piece * 16, g.n - 16);
        const i64* const source = g.source + at;
        // As unsigned, "none" (-1) is the largest: it never wins the minimum.
        uint64_t lo = UINT64_MAX;
        i64 hi = -1;
        for (int k = 0; k < 16; ++k) {
            lo = std::min(lo, static_cast<uint64_t>(source[k]));
            hi = std::max(hi, source[k]);
            g.all_pixels &= source[k] >= 0;
        }
        if (hi < 0) lo = 0;
        // The window stays inside the sheet row.
        const i64 base = std::min(static_cast<i64>(lo), sheet_w - 16);
        const bool fits = hi - base < 16;
        g.at[piece] = at;
        g.window[piece] = base;
        g.all_windows &= fits;
        // A set high bit makes the shuffle give 0: "none" is negative.
        for (int k = 0; k < 16; ++k)
            g.index[piece * 16 + k] = static_cast<uint8_t>((source[k] - base) | ((source[k] >> 63) & 0x80));
    }
}

// The sheet columns of n target pixels whose first step lands at fx, in
// target order (leftward steps fill the block from its end); fx is left at
// the step after the block.
void plan_columns(Gather& g, i64 n, double& fx, double xs, i64 xdir, i64 sheet_w) {
    g.n = n;
    i64* at = xdir > 0 ? g.source : g.source + n - 1;
    for (i64 j = 0; j < n; ++j, fx += xs, at += xdir) {
        const auto u = static_cast<i64>(fx);
        *at = u < sheet_w ? u : -1;
    }
    plan_gather(g, sheet_w);
}

// The last single-block plan made: games draw the same sizes again and again.
// Its key holds everything the plan is made of, so a plan found is the plan
// that would be made.
struct PlanKey {
    uint64_t fx0, xs;  // their bits
    i64 n, xdir, sheet_w;
    bool operator==(const PlanKey&) const = default;
};

PlanKey plan_key(double fx0, double xs, i64 n, i64 xdir, i64 sheet_w) {
    PlanKey key{0, 0, n, xdir, sheet_w};
    std::memcpy(&key.fx0, &fx0, sizeof fx0);
    std::memcpy(&key.xs, &xs, sizeof xs);
    return key;
}

Gather g_columns;
PlanKey g_columns_key;
bool g_columns_kept = false;

#if defined(__x86_64__) && defined(__GNUC__)
#define TALVO_GATHER_SHUFFLE 1
__attribute__((target("ssse3"))) void gather_shuffled(const Gather& g, const uint8_t* row, uint8_t* out) {
    for (i64 piece = 0; piece < g.pieces; ++piece) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + g.window[piece]));
        const __m128i index = _mm_load_si128(reinterpret_cast<const __m128i*>(g.index + piece * 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g.at[piece]), _mm_shuffle_epi8(bytes, index));
    }
}
const bool has_shuffle = has_ssse3();

#endif

#ifdef TALVO_TURNED_AVX2
#define TALVO_GATHER_WIDE 1
const bool has_wide_shuffle = has_avx2();

// Keep masks and colours of 16 sheet colours through the rules (keep |
// colour << 8 per sheet colour).
TALVO_AVX2_INLINE void map_colours(const int* rules, __m128i sheet_colours, __m128i& keep, __m128i& colour) {
    const __m256i low = _mm256_i32gather_epi32(rules, _mm256_cvtepu8_epi32(sheet_colours), 4);
    const __m256i high =
        _mm256_i32gather_epi32(rules, _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(sheet_colours, sheet_colours)), 4);
    // One word a pixel, in order: the pack interleaves the halves' quarters.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i keeps = _mm256_and_si256(words, _mm256_set1_epi16(0xFF)), colours = _mm256_srli_epi16(words, 8);
    keep = _mm_packus_epi16(_mm256_castsi256_si128(keeps), _mm256_extracti128_si256(keeps, 1));
    colour = _mm_packus_epi16(_mm256_castsi256_si128(colours), _mm256_extracti128_si256(colours, 1));
}

// Lambdas take no target from the function around them.
#define TALVO_AVX2_LAMBDA __attribute__((target("avx2"), always_inline))

// Target rows from d, d_step apart, their sheet rows stepped from fy by ys,
// ending at the sheet's bottom: load(sheet row) once for each sheet row they
// land on, then write(target row) for every one.
template <typename Load, typename Write>
TALVO_AVX2_INLINE void walk_scaled_rows(const uint8_t* sheet, i64 sheet_stride, i64 sheet_h, uint8_t* d, i64 d_step,
                                        i64 rows, double fy, double ys, Load& load, Write& write) {
    i64 line = -1;
    for (; rows > 0; --rows, d += d_step, fy += ys) {
        const auto v = static_cast<i64>(fy);
        if (v != line) {
            if (v >= sheet_h) break;
            line = v;
            load(sheet + v * sheet_stride);
        }
        write(d);
    }
}

// The rows of a scaled block of 16 pixels or more whose pieces all fit their
// windows, kept in registers: each sheet row is gathered once, with its keep
// masks, for all the target rows it lands on. Plain blocks keep colour 0
// (which also stands for no pixel); mapped ones, with a pixel at every
// place, take the rules, or the set of skipped colours when every other
// colour is drawn as itself. `pieces` is the piece count when it is not
// fixed (kFixed 0). Rows run as walk_scaled_rows takes them.
template <i64 kFixed, bool kMapped>
__attribute__((target("avx2"))) void scaled_rows_in_registers(const Gather& g, const int* rules, const uint8_t* skipped,
                                                               const uint8_t* sheet, i64 sheet_stride, i64 sheet_h,
                                                               uint8_t* d, i64 d_step, i64 rows, double fy,
                                                               double ys) {
    constexpr i64 kMax = kFixed ? kFixed : kBlock / 16;
    const i64 pieces = kFixed ? kFixed : g.pieces;
    // Locals: the stores to the target may alias anything in memory.
    __m128i index[kMax], colour[kMax], keep[kMax];
    i64 window[kMax], at[kMax];
    const __m128i low = skipped ? load16(skipped) : __m128i{}, high = skipped ? load16(skipped + 16) : __m128i{};
    for (i64 p = 0; p < pieces; ++p) {
        index[p] = _mm_load_si128(reinterpret_cast<const __m128i*>(g.index + p * 16));
        window[p] = g.window[p];
        at[p] = g.at[p];
        colour[p] = keep[p] = _mm_setzero_si128();
    }
    const auto load = [&](const uint8_t* row) TALVO_AVX2_LAMBDA {
        for (i64 p = 0; p < pieces; ++p) {
            const __m128i sheet_colours = _mm_shuffle_epi8(load16(row + window[p]), index[p]);
            if constexpr (kMapped) {
                if (skipped) {
                    keep[p] = skipped_mask(sheet_colours, low, high);
                    colour[p] = _mm_andnot_si128(keep[p], sheet_colours);
                } else {
                    map_colours(rules, sheet_colours, keep[p], colour[p]);
                }
            } else {
                colour[p] = sheet_colours;
                keep[p] = _mm_cmpeq_epi8(sheet_colours, _mm_setzero_si128());
            }
        }
    };
    // Every piece is read before any is written: the overlapping last one
    // would otherwise wait for the store before it, and the bytes the two
    // share come out the same from the target's bytes as they were.
    const auto write = [&](uint8_t* d) TALVO_AVX2_LAMBDA {
        __m128i merged[kMax];
        for (i64 p = 0; p < pieces; ++p)
            merged[p] = _mm_or_si128(colour[p], _mm_and_si128(keep[p], load16(d + at[p])));
        for (i64 p = 0; p < pieces; ++p) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + at[p]), merged[p]);
    };
    walk_scaled_rows(sheet, sheet_stride, sheet_h, d, d_step, rows, fy, ys, load, write);
    _mm256_zeroupper();
}

template <bool kMapped>
void rows_in_registers(const Gather& g, const int* rules, const uint8_t* skipped, const uint8_t* sheet,
                       i64 sheet_stride, i64 sheet_h, uint8_t* d, i64 d_step, i64 rows, double fy, double ys) {
    const auto run = [&](auto rows_of) { rows_of(g, rules, skipped, sheet, sheet_stride, sheet_h, d, d_step, rows, fy, ys); };
    switch (g.pieces) {
    case 1: return run(scaled_rows_in_registers<1, kMapped>);
    case 2: return run(scaled_rows_in_registers<2, kMapped>);
    case 3: return run(scaled_rows_in_registers<3, kMapped>);
    default: return run(scaled_rows_in_registers<0, kMapped>);
    }
}

// Plain rows in registers for a block of a multiple of 32 pixels, two pieces
// (32 bytes) at a time: `units` is its number of 32-pixel units when not fixed.
template <i64 kFixed>
__attribute__((target("avx2"))) void plain_scaled_rows_wide(const Gather& g, const uint8_t* sheet,
                                                             i64 sheet_stride, i64 sheet_h, uint8_t* d, i64 d_step,
                                                             i64 rows, double fy, double ys) {
    constexpr i64 kMax = kFixed ? kFixed : kBlock / 32;
    const i64 units = kFixed ? kFixed : g.n / 32;
    __m256i index[kMax], colour[kMax], keep[kMax];
    i64 low[kMax], high[kMax];  // the windows of each unit's two pieces
    for (i64 u = 0; u < units; ++u) {
        index[u] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.index + u * 32));
        low[u] = g.window[2 * u];
        high[u] = g.window[2 * u + 1];
        colour[u] = keep[u] = _mm256_setzero_si256();
    }
    const auto load = [&](const uint8_t* row) TALVO_AVX2_LAMBDA {
        for (i64 u = 0; u < units; ++u) {
            const __m256i bytes =
                _mm256_inserti128_si256(_mm256_castsi128_si256(load16(row + low[u])), load16(row + high[u]), 1);
            colour[u] = _mm256_shuffle_epi8(bytes, index[u]);
            keep[u] = _mm256_cmpeq_epi8(colour[u], _mm256_setzero_si256());
        }
    };
    const auto write = [&](uint8_t* d) TALVO_AVX2_LAMBDA {
        for (i64 u = 0; u < units; ++u) {
            __m256i* const to = reinterpret_cast<__m256i*>(d + u * 32);
            _mm256_storeu_si256(to, _mm256_or_si256(colour[u], _mm256_and_si256(keep[u], _mm256_loadu_si256(to))));
        }
    };
    walk_scaled_rows(sheet, sheet_stride, sheet_h, d, d_step, rows, fy, ys, load, write);
    _mm256_zeroupper();
}
#endif

// The sheet colours of sheet row `row` for the block's pixels (0 for none);
// out has room for the block rounded up to 16.
void gather(const Gather& g, const uint8_t* row, uint8_t* out) {
#ifdef TALVO_GATHER_SHUFFLE
    if (has_shuffle && g.all_windows) return gather_shuffled(g, row, out);
#endif
    for (i64 a = 0; a < g.n; ++a) out[a] = g.source[a] >= 0 ? row[g.source[a]] : 0;
}

// A scaled rectangle whose rows are worked out ahead, in blocks of columns:
// each block's sheet columns are found once, each sheet row of a block is
// gathered once, and every target row it lands on takes the same pixels.
// Source steps accumulate exactly as the literal walk's do, row by row from
// fy and column by column from fx0, so the same sheet pixels land.
void scaled_rows_ahead(const SpriteBlit& blit, i64 sheet_w, i64 sheet_h, i64 dx, i64 dy, i64 xdir, i64 ydir, i64 i0,
                       i64 i1, i64 k0, i64 k1, double fx0, double xs, double fy0, double ys) {
    const bool plain = blit.plain();
    Gather& g = g_columns;
    const bool one_block = i1 - i0 <= kBlock;
    const PlanKey key = plan_key(fx0, xs, i1 - i0, xdir, sheet_w);
    g_columns_kept = g_columns_kept && one_block && g_columns_key == key;
    double fx = fx0;
    for (i64 b0 = i0; b0 < i1; b0 += kBlock) {
        if (!g_columns_kept) {
            plan_columns(g, std::min(kBlock, i1 - b0), fx, xs, xdir, sheet_w);
            g_columns_key = key;
            g_columns_kept = one_block;
        }
        const i64 left = xdir > 0 ? dx + b0 : dx - (b0 + g.n - 1);
#ifdef TALVO_GATHER_WIDE
        const bool mapped = !plain && !blit.blends() && g.all_pixels;
        if ((plain || mapped) && has_wide_shuffle && g.all_windows && g.n >= 16) {
            uint8_t* const d = blit.target_row(dy + k0 * ydir) + left;
            const i64 d_step = ydir * blit.target_stride(), rows = k1 - k0;
            const uint8_t* const sheet = blit.sheet();
            const i64 stride = blit.sheet_stride();
            // Plain pieces that end 32 pixels apart go two at a time.
            if (plain && g.n == 32)
                plain_scaled_rows_wide<1>(g, sheet, stride, sheet_h, d, d_step, rows, fy0, ys);
            else if (plain && g.n % 32 == 0)
                plain_scaled_rows_wide<0>(g, sheet, stride, sheet_h, d, d_step, rows, fy0, ys);
            else if (plain)
                rows_in_registers<false>(g, nullptr, nullptr, sheet, stride, sheet_h, d, d_step, rows, fy0, ys);
            else
                rows_in_registers<true>(g, reinterpret_cast<const int*>(blit.rules()), blit.skipped(), sheet, stride,
                                        sheet_h, d, d_step, rows, fy0, ys);
            continue;
        }
#endif
        alignas(16) uint8_t colour[kBlock], keep[kBlock];
        const uint8_t* const keep_of = blit.keep_masks();
        const uint8_t* const colour_of = blit.colours();
        i64 line = -1;
        double fy = fy0;
        for (i64 k = k0; k < k1; ++k, fy += ys) {
            const auto v = static_cast<i64>(fy);
            if (v >= sheet_h) break;
            const i64 y = dy + k * ydir;
            if (v != line) {
                line = v;
                gather(g, blit.sheet() + v * blit.sheet_stride(), colour);
                if (!plain)
                    for (i64 a = 0; a < g.n; ++a) {
                        const uint8_t p = colour[a];
                        keep[a] = g.source[a] >= 0 ? keep_of[p] : 0xFF;
                        colour[a] = g.source[a] >= 0 ? colour_of[p] : 0;
                    }
            }
            if (plain)  // colour 0, kept, also stands for no pixel
                blit.plain_row(left, y, colour, g.n);
            else
                blit.merge_row(left, y, keep, colour, g.n);
        }
    }
}

}  // namespace

void spr_set_sheet(const std::string& name) {
    Surface* surface = srf_find(name);
    if (!surface) {
        log_error("Cannot set inexistent surface '" + name + "' as spritesheet.");
        return;
    }
    State& s = *g_state;
    s.spritesheet = surface;
    s.cell_w = surface->grid_w;
    s.cell_h = surface->grid_h;
    recount_cells(s);
}

std::string spr_get_sheet_name() { return g_state->spritesheet ? g_state->spritesheet->name : std::string(); }

void spr_set_grid(uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) {
        log_warn("sprgrid(w,h) arguments cannot be 0.");
        return;
    }
    State& s = *g_state;
    s.cell_w = w;
    s.cell_h = h;
    if (s.spritesheet) {
        s.spritesheet->grid_w = w;
        s.spritesheet->grid_h = h;
    }
    recount_cells(s);
}

void spr_set_transparent(uint8_t colour, uint8_t flag) {
    g_state->transparency[colour] = flag;
    state_tables_changed(*g_state);
}

void spr_reset_fill_table() {
    for (uint32_t i = 0; i < 256; ++i) g_state->sprite_fill[i] = i;
    state_tables_changed(*g_state);
}

void spr_set_fill_entry(uint8_t colour, uint16_t pattern, uint16_t colours) {
    g_state->sprite_fill[colour] = uint32_t{pattern} << 16 | colours;
    state_tables_changed(*g_state);
}

void spr_draw_cell(uint32_t n, int32_t x, int32_t y) {
    const State& s = *g_state;
    const Surface* sheet = sheet_or_warn(kNoSheet);
    if (!sheet || n >= s.sheet_cells) return;
    i64 dx = i64{x} - s.camera_x, dy = i64{y} - s.camera_y;
    const i64 cw = s.cell_w, ch = s.cell_h;
    i64 sx, sy, w = cw, h = ch;
    cell_origin(s, n, &sx, &sy);
    // Most cells lie wholly inside the clip: nothing to cut.
    if (dx < s.clip_x0 || dy < s.clip_y0 || dx + cw > s.clip_x1 + i64{1} || dy + ch > s.clip_y1 + i64{1}) {
        if (s.clip_x1 < dx || s.clip_y1 < dy || dx + cw <= s.clip_x0 || dy + ch <= s.clip_y0) return;
        w = std::min(cw, s.clip_x1 - dx + 1);
        h = std::min(ch, s.clip_y1 - dy + 1);
        cut_left_top(s, dx, dy, w, h, sx, sy);
        if (w <= 0 || h <= 0) return;
    }
    SpriteBlit(s).rect(dx, dy, w, h, sx, sy);
}

void spr_draw(uint32_t n, int32_t x, int32_t y, double w, double h, bool flip_x, bool flip_y) {
    const State& s = *g_state;
    const Surface* sheet = sheet_or_warn("Attempting to draw from inexistant spritesheet.");
    if (!sheet || w <= 0 || h <= 0) return;
    if (n >= uint64_t{s.sheet_columns} * s.sheet_rows) return;
    i64 dx = i64{x} - s.camera_x, dy = i64{y} - s.camera_y;
    if (s.clip_x1 < dx || s.clip_y1 < dy) return;
    i64 sx, sy;
    cell_origin(s, n, &sx, &sy);
    // Sizes beyond 64 bits (or NaN) convert to the most negative value: nothing.
    const i64 pw = conv_trunc_i64(w * s.cell_w), ph = conv_trunc_i64(h * s.cell_h);
    const i64 sheet_w = sheet->width, sheet_h = sheet->height;
    i64 width = pw <= sheet_w - sx ? pw : sheet_w - sx;
    i64 height = ph <= sheet_h - sy ? ph : sheet_h - sy;
    if (width <= 0 || height <= 0 || dx + width <= s.clip_x0 || dy + height <= s.clip_y0) return;
    cut_left_top(s, dx, dy, width, height, sx, sy, flip_x, flip_y);
    if (dx + width > i64{s.clip_x1} + 1) {
        const i64 d = dx + width - (i64{s.clip_x1} + 1);
        width -= d;
        if (flip_x) sx += d;
    }
    if (dy + height > i64{s.clip_y1} + 1) {
        const i64 d = dy + height - (i64{s.clip_y1} + 1);
        height -= d;
        if (flip_y) sy += d;
    }
    SpriteBlit(s).rect(dx, dy, width, height, sx, sy, flip_x, flip_y);
}

void spr_draw_part(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t x, int32_t y) {
    const State& s = *g_state;
    const Surface* sheet = sheet_or_warn(kNoSheet);
    if (!sheet) return;
    i64 dx = i64{x} - s.camera_x, dy = i64{y} - s.camera_y;
    if (s.clip_x1 < dx || s.clip_y1 < dy || dx + sw <= s.clip_x0 || dy + sh <= s.clip_y0) return;
    i64 ux = sx, uy = sy;
    i64 w = std::min({i64{sheet->width} - ux, i64{sw}, s.clip_x1 - dx + 1});
    i64 h = std::min({i64{sheet->height} - uy, i64{sh}, s.clip_y1 - dy + 1});
    if (w <= 0 || h <= 0) return;
    cut_left_top(s, dx, dy, w, h, ux, uy);
    if (ux < 0) {
        w += ux;
        dx -= ux;
        ux = 0;
    }
    if (uy < 0) {
        h += uy;
        dy -= uy;
        uy = 0;
    }
    if (w <= 0 || h <= 0) return;
    SpriteBlit(s).rect(dx, dy, w, h, ux, uy);
}

void spr_draw_part_scaled(int32_t sx32, int32_t sy32, int32_t sw32, int32_t sh32, int32_t x, int32_t y, int32_t dw32,
                          int32_t dh32) {
    const State& s = *g_state;
    const Surface* sheet = sheet_or_warn(kNoSheet);
    if (!sheet) return;
    const i64 sheet_w = sheet->width, sheet_h = sheet->height;
    i64 sx = sx32, sy = sy32, sw = sw32, sh = sh32, dw = dw32, dh = dh32;
    if (sw <= 0 || sh <= 0 || dw == 0 || dh == 0 || sheet_w < sx || sheet_h < sy || sx + sw <= 0 || sy + sh <= 0)
        return;
    i64 dx = i64{x} - s.camera_x, dy = i64{y} - s.camera_y;
    cut_scaled_to_sheet(sx, sw, dx, dw, sheet_w);
    cut_scaled_to_sheet(sy, sh, dy, dh, sheet_h);
    const i64 aw = dw < 0 ? -dw : dw, ah = dh < 0 ? -dh : dh;
    const i64 xdir = dw < 0 ? -1 : 1, ydir = dh < 0 ? -1 : 1;
    if (aw == 0 || ah == 0) return;
    i64 i0, i1, k0, k1;
    scaled_index_range(dx, dw, aw, s.clip_x0, s.clip_x1, &i0, &i1);
    scaled_index_range(dy, dh, ah, s.clip_y0, s.clip_y1, &k0, &k1);
    if (i0 >= i1 || k0 >= k1) return;
    const double xs = std::fabs(static_cast<double>(sw) / static_cast<double>(dw));
    const double ys = std::fabs(static_cast<double>(sh) / static_cast<double>(dh));
    double fy = static_cast<double>(sy) + ys * static_cast<double>(k0);
    const double fx0 = static_cast<double>(sx) + xs * static_cast<double>(i0);
    const SpriteBlit blit(s);
    if (blit.rows_ahead()) return scaled_rows_ahead(blit, sheet_w, sheet_h, dx, dy, xdir, ydir, i0, i1, k0, k1, fx0, xs, fy, ys);
    // Source coordinates stay inside the rectangle cut to the sheet; the test
    // against the sheet only guards against rounding at its far edge.
    for (i64 k = k0; k < k1; ++k, fy += ys) {
        const i64 v = static_cast<i64>(fy);
        if (v >= sheet_h) break;
        const uint8_t* const line = blit.sheet() + v * blit.sheet_stride();
        blit.pixels(dy + k * ydir, i1 - i0, [=, i = i0, fx = fx0](i64& x, uint8_t& colour) mutable {
            const i64 u = static_cast<i64>(fx);
            x = dx + i * xdir;
            ++i;
            fx += xs;
            if (u >= sheet_w) return false;
            colour = line[u];
            return true;
        });
    }
}

void spr_draw_rotated(uint32_t n, int32_t x, int32_t y, double angle, double w, double h, double scale_x,
                      double scale_y, double pivot_x, double pivot_y) {
    const State& s = *g_state;
    if (!sheet_or_warn(kNoSheet)) return;
    if (scale_x == 0 || scale_y == 0 || w <= 0 || h <= 0) return;
    if (n >= uint64_t{s.sheet_columns} * s.sheet_rows) return;
    const uint32_t a = n % s.sheet_columns, b = n / s.sheet_columns;
    if (w + a > s.sheet_columns) w = static_cast<double>(s.sheet_columns - a);
    if (h + b >= s.sheet_rows) h = static_cast<double>(s.sheet_rows - b);
    const i64 sx = i64{a} * s.cell_w, sy = i64{b} * s.cell_h;
    const double pwd = w * s.cell_w, phd = h * s.cell_h;
    const int32_t pw = conv_trunc_i32(pwd), ph = conv_trunc_i32(phd);
    if (angle == 0) {
        spr_draw_part_scaled(static_cast<int32_t>(sx), static_cast<int32_t>(sy), pw, ph,
                             conv_trunc_i32(x - scale_x * pivot_x), conv_trunc_i32(y - scale_y * pivot_y),
                             conv_trunc_i32(scale_x * pwd), conv_trunc_i32(phd * scale_y));
        return;
    }
    draw_turned(s, sx, sy, pwd, phd, pw, ph, x, y, angle, scale_x, scale_y, pivot_x, pivot_y);
}

void spr_draw_rotated_centred(uint32_t n, int32_t x, int32_t y, double angle, double w, double h, double scale_x,
                              double scale_y) {
    const State& s = *g_state;
    spr_draw_rotated(n, x, y, angle, w, h, scale_x, scale_y, w * s.cell_w * 0.5, h * s.cell_h * 0.5);
}

void spr_draw_part_rotated(int32_t sx32, int32_t sy32, int32_t sw32, int32_t sh32, int32_t x, int32_t y, double angle,
                           double scale_x, double scale_y, double pivot_x, double pivot_y) {
    const State& s = *g_state;
    const Surface* sheet = sheet_or_warn(kNoSheet);
    if (!sheet) return;
    const i64 sheet_w = sheet->width, sheet_h = sheet->height;
    i64 sx = sx32, sy = sy32, sw = sw32, sh = sh32;
    if (sw < 1 || sh < 1 || sheet_w < sx || sheet_h < sy || sx + sw <= 0 || sy + sh <= 0) return;
    if (angle == 0) {
        spr_draw_part_scaled(sx32, sy32, sw32, sh32, conv_trunc_i32(x - scale_x * pivot_x),
                             conv_trunc_i32(y - scale_y * pivot_y), conv_trunc_i32(scale_x * sw32),
                             conv_trunc_i32(sh32 * scale_y));
        return;
    }
    if (sx < 0) {
        sw += sx;
        pivot_x += static_cast<double>(sx);
        sx = 0;
    }
    if (sy < 0) {
        sh += sy;
        pivot_y += static_cast<double>(sy);
        sy = 0;
    }
    sw = std::min(sw, sheet_w - sx);
    sh = std::min(sh, sheet_h - sy);
    draw_turned(s, sx, sy, static_cast<double>(sw), static_cast<double>(sh), sw, sh, x, y, angle, scale_x, scale_y,
                pivot_x, pivot_y);
}

void spr_draw_part_rotated_centred(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t x, int32_t y,
                                   double angle, double scale_x, double scale_y) {
    spr_draw_part_rotated(sx, sy, sw, sh, x, y, angle, scale_x, scale_y, sw * 0.5, sh * 0.5);
}

void spr_set_sheet_pixel(uint32_t x, uint32_t y, uint8_t colour) {
    const Surface* sheet = g_state->spritesheet;
    if (sheet && x < sheet->width && y < sheet->height) sheet->bytes()[size_t{y} * sheet->width + x] = colour;
}

uint8_t spr_get_sheet_pixel(uint32_t x, uint32_t y) {
    const Surface* sheet = g_state->spritesheet;
    if (sheet && x < sheet->width && y < sheet->height) return sheet->bytes()[size_t{y} * sheet->width + x];
    return 0;
}

void spr_set_fast_paths(bool enabled) { fast_paths = enabled; }
