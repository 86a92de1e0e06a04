#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Every seed is small and made here from scratch (PNG and TrueType files are
built byte by byte), except the sounds, which are copied from the audio test
fixtures, and the packed projects, which the packer makes. The sequence
target's seeds are written as calls and encoded with its own tables of calls
and values. It also writes the TrueType tests' small face
tests/data/fonts/tall_glyph.ttf.

    fuzz/make_seeds.py build/talvo-pack
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
AUDIO = os.path.join(ROOT, "tests", "fixtures", "audio")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- PNG ----

def chunk(tag, body):
    return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))


def png(width, height, colour_type, depth, rows, palette=None, trns=None, interlace=0):
    """rows: the raw scanline bytes of each row, without filter bytes."""
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace))
    if palette:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    raw = b"".join(b"\x00" + r for r in rows)
    out += chunk(b"IDAT", zlib.compress(raw, 9))
    return out + chunk(b"IEND", b"")


def rgb_rows(pixels):
    return [bytes(v for p in row for v in p) for row in pixels]


def strip(cells, height, background=(0, 0, 0, 255), ink=(255, 255, 255, 255)):
    """A glyph strip: each cell is a list of strings ('#' ink), separated by
    one blank column; the last row is the guide row under every glyph."""
    width = sum(len(c[0]) + 1 for c in cells) + 1
    pixels = [[background] * width for _ in range(height)]
    x = 1
    for c in cells:
        for y, line in enumerate(c):
            for dx, ch in enumerate(line):
                if ch == "#":
                    pixels[y][x + dx] = ink
        for dx in range(len(c[0])):
            pixels[height - 1][x + dx] = ink
        x += len(c[0]) + 1
    return png(width, height, 6, 8, rgb_rows(pixels))


def png_seeds():
    red, green, blue, white = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)
    put("png_image", "rgb_2x2.png", png(2, 2, 2, 8, rgb_rows([[red, green], [blue, white]])))
    put("png_image", "rgba_3x1.png", png(3, 1, 6, 8, rgb_rows([[(1, 2, 3, 0), (9, 9, 9, 128), (255, 0, 255, 255)]])))
    put("png_image", "grey_4x2.png", png(4, 2, 0, 8, [bytes([0, 64, 128, 255]), bytes([255, 128, 64, 0])]))
    put("png_image", "grey1_8x1.png", png(8, 1, 0, 1, [bytes([0b10110010])]))
    put("png_image", "palette4_3x2.png",
        png(3, 2, 3, 4, [bytes([0x01, 0x20]), bytes([0x21, 0x00])], palette=[red, green, blue], trns=b"\x00\xff"))
    put("png_image", "rgb16_1x1.png", png(1, 1, 2, 16, [bytes([0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC])]))
    put("png_image", "greyalpha_2x1.png", png(2, 1, 4, 8, [bytes([10, 255, 200, 0])]))
    # Adam7 of 2 x 2: pass 1 holds (0, 0), pass 6 (1, 0), pass 7 the second row.
    put("png_image", "interlaced_2x2.png",
        png(2, 2, 2, 8, [bytes(red), bytes(green), bytes(blue + white)], interlace=1))
    put("png_image", "truncated.png", png(2, 2, 2, 8, rgb_rows([[red, green], [blue, white]]))[:45])
    put("png_image", "wide_300x1.png", png(300, 1, 0, 8, [bytes(range(256)) + bytes(44)]))

    glyph_a = [".#.", "#.#", "###", "#.#"]
    glyph_b = ["##.", "###", "#.#", "##."]
    glyph_i = ["#", "#", ".", "#"]
    two = strip([glyph_a, glyph_b], 5)
    put("png_font", "ab.bin", bytes([1, 2]) + b"ab" + two)
    put("png_font", "abi_spaced.bin", bytes([3, 4]) + b"abi " + strip([glyph_a, glyph_b, glyph_i, ["..."]], 5))
    put("png_font", "repeat.bin", bytes([0xFF, 3]) + b"aaa" + strip([glyph_i, glyph_i, glyph_i], 5))
    put("png_font", "guide_only.bin", bytes([0, 1]) + b"x" + strip([["..", ".."]], 3))


# ---- TrueType ----

def ttf_table_checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def simple_glyph(contours):
    """contours: lists of (x, y, on_curve) with absolute coordinates."""
    points = [p for c in contours for p in c]
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    out += bytes(1 if p[2] else 0 for p in points)
    px = py = 0
    dx, dy = b"", b""
    for x, y, _ in points:
        dx += struct.pack(">h", x - px)
        dy += struct.pack(">h", y - py)
        px, py = x, y
    return out + dx + dy


def composite_glyph(component, dx, dy):
    # ARG_1_AND_2_ARE_WORDS | ARGS_ARE_XY_VALUES
    return struct.pack(">hhhhhHHhh", -1, 0, 0, 600, 700, 0x0003, component, dx, dy)


def cmap_format4(mapping):
    """mapping: list of (first code, last code, first glyph) runs, ascending."""
    segments = [(a, b, (g - a) & 0xFFFF) for a, b, g in mapping] + [(0xFFFF, 0xFFFF, 1)]
    n = len(segments)
    search = 2 ** (n.bit_length() - 1) * 2
    body = struct.pack(">HHHH", n * 2, search, (search // 2).bit_length() - 1, n * 2 - search)
    body += b"".join(struct.pack(">H", s[1]) for s in segments) + b"\0\0"
    body += b"".join(struct.pack(">H", s[0]) for s in segments)
    body += b"".join(struct.pack(">H", s[2]) for s in segments)
    body += b"\0\0" * n
    sub = struct.pack(">HHH", 4, 6 + len(body), 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def truetype(glyphs, mapping, advances):
    glyf, loca = b"", []
    for g in glyphs:
        loca.append(len(glyf))
        glyf += g + b"\0" * (len(g) % 2)
    loca.append(len(glyf))
    n = len(glyphs)
    tables = {
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, 1000, 0, 0,
                             0, -200, 800, 800, 0, 8, 2, 0, 0),
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, max(advances), 0, 0, 800, 1, 0, 0,
                             0, 0, 0, 0, 0, n),
        b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, n, 16, 4, 16, 4, 2, 0, 0, 0, 0, 0, 0, 1, 1),
        b"hmtx": b"".join(struct.pack(">Hh", a, 0) for a in advances),
        b"loca": b"".join(struct.pack(">H", o // 2) for o in loca),
        b"glyf": glyf,
        b"cmap": cmap_format4(mapping),
        b"name": struct.pack(">HHH", 0, 0, 6),
        b"post": struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0),
    }
    tags = sorted(tables)
    count = len(tags)
    search = 2 ** (count.bit_length() - 1) * 16
    out = struct.pack(">IHHHH", 0x00010000, count, search, (search // 16).bit_length() - 1, count * 16 - search)
    offset = 12 + 16 * count
    body = b""
    for tag in tags:
        data = tables[tag]
        out += struct.pack(">4sIII", tag, ttf_table_checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def truetype_seeds():
    square = simple_glyph([[(100, 0, 1), (100, 700, 1), (500, 700, 1), (500, 0, 1)]])
    curve = simple_glyph([[(50, 0, 1), (300, 900, 0), (550, 0, 1)], [(200, 100, 1), (300, 300, 1), (400, 100, 1)]])
    face = truetype([b"", square, curve, composite_glyph(1, 50, -100), b""],
                    [(0x20, 0x20, 4), (0x41, 0x43, 1), (0xE9, 0xE9, 2)], [500, 600, 600, 650, 300])
    put("truetype", "small_12.bin", bytes([12]) + face)
    put("truetype", "small_40.bin", bytes([40]) + face)
    put("truetype", "small_1.bin", bytes([1]) + face)

    # 'A' is a bar 16384 units tall: exactly 2^15 pixels at 2000 pixels per em,
    # a size at which FreeType's monochrome rasterizer never finishes it.
    tall = simple_glyph([[(100, -3000, 1), (100, 13384, 1), (1476, 13384, 1), (1476, -3000, 1)]])
    with open(os.path.join(ROOT, "tests", "data", "fonts", "tall_glyph.ttf"), "wb") as f:
        f.write(truetype([b"", tall, curve], [(0x41, 0x42, 1)], [500, 600, 600]))


# ---- Sounds ----

def sound_seeds():
    for target, names in {
        "wav": ["mono16_44100.wav", "mono8_22050.wav", "silence.wav", "junk.wav", "stereo16_48000.wav"],
        "ogg": ["mono_22050.ogg", "stereo_44100.ogg", "three_44100.ogg", "junk.ogg"],
        "mp3": ["one_frame.mp3", "mono_22050.mp3", "stereo_44100.mp3"],
    }.items():
        for name in names:
            folder = os.path.join(CORPUS, target)
            os.makedirs(folder, exist_ok=True)
            shutil.copy(os.path.join(AUDIO, name), os.path.join(folder, name))

    def audio(name):
        with open(os.path.join(AUDIO, name), "rb") as f:
            return f.read()
    # Ogg pages read by hand: cut short, with a changed byte, chained, with
    # bytes between pages.
    one = audio("tone_1s.ogg")
    put("ogg", "cut_1s.ogg", one[:-30])
    put("ogg", "changed_1s.ogg", one[:6000] + bytes([one[6000] ^ 0x55]) + one[6001:])
    put("ogg", "chained.ogg", audio("stereo_44100.ogg") + audio("mono_22050.ogg"))
    stereo = audio("stereo_44100.ogg")
    second = stereo.find(b"OggS", 1)
    put("ogg", "gap.ogg", stereo[:second] + b"\x07" * 40 + stereo[second:])
    # MP3 streams found by their frame headers: frames inside an ID3v2 tag,
    # then a stream after other bytes, then an ID3v1 tag.
    frame = audio("one_frame.mp3")
    body = frame * 3
    size = bytes((len(body) >> shift) & 0x7F for shift in (21, 14, 7, 0))
    put("mp3", "tags_and_junk.mp3", b"ID3\x04\x00\x00" + size + body + b"RIFF" + bytes(300) + frame * 4 + b"TAG" + bytes(125))
    # WAV encodings that SDL decodes in its own ways, each a few frames long.
    def wav(fmt, channels, rate, bits, data, extra=b""):
        block = channels * max(bits, 8) // 8
        fmt_body = struct.pack("<HHIIHH", fmt, channels, rate, rate * block, block, bits) + extra
        body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt_body)) + fmt_body
        body += b"data" + struct.pack("<I", len(data)) + data
        return b"RIFF" + struct.pack("<I", len(body)) + body
    put("wav", "float32_stereo.wav", wav(3, 2, 8000, 32, struct.pack("<8f", 0, 0.5, -0.5, 1, -1, 0.25, 2, -2)))
    put("wav", "alaw_mono.wav", wav(6, 1, 8000, 8, bytes(range(0, 256, 16))))
    put("wav", "mulaw_mono.wav", wav(7, 1, 11025, 8, bytes(range(255, 0, -17))))
    put("wav", "s24_stereo.wav", wav(1, 2, 96000, 24, bytes(range(24))))
    put("wav", "s32_mono.wav", wav(1, 1, 1000, 32, struct.pack("<4i", 0, 2**31 - 1, -2**31, 5)))

    # ADPCM: one block of 36 bytes per channel (a 4-byte header, then 64 nibbles).
    def adpcm_wav(fmt, channels, extra, block):
        align = len(block) * channels
        fmt_body = struct.pack("<HHIIHH", fmt, channels, 8000, 8000 * align // 65, align, 4) + extra
        body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt_body)) + fmt_body
        data = block * channels
        body += b"data" + struct.pack("<I", len(data)) + data
        return b"RIFF" + struct.pack("<I", len(body)) + body
    ima_block = struct.pack("<hBB", 100, 20, 0) + bytes((i * 37) & 0xFF for i in range(32))
    put("wav", "ima_adpcm_mono.wav", adpcm_wav(0x11, 1, struct.pack("<HH", 2, 65), ima_block))
    coefficients = [(256, 0), (512, -256), (0, 0), (192, 64), (240, 0), (460, -208), (392, -232)]
    ms_extra = struct.pack("<HHH", 32, 60, 7) + b"".join(struct.pack("<hh", a, b) for a, b in coefficients)
    ms_block = struct.pack("<Bhhh", 1, 16, 300, -200) + bytes((i * 53) & 0xFF for i in range(29))
    put("wav", "ms_adpcm_mono.wav", adpcm_wav(0x02, 1, ms_extra, ms_block))


# ---- Data strings and files ----

def builtin_font():
    text = open(os.path.join(ROOT, "src", "talvo", "gfx", "font_builtin.cpp")).read()
    literal = text[text.index("fnt_builtin_data =") :]
    literal = literal[: literal.index(";")]
    return "".join(re.findall(r'"([^"]*)"', literal))


def text_seeds():
    put("surface_string", "bytes", "4:00FF10203040506070")
    put("surface_string", "digits", "h3:0123456789AB")
    put("surface_string", "short", "2:0")
    put("surface_string", "png_path", "missing.png")

    put("font_string", "builtin", builtin_font())
    put("font_string", "two_glyphs_text", "3|41=03050000|42=0305FE02|FF7F00FF\0AB BA A\xff")
    put("font_string", "empty_glyph", "0|20=00000000|")

    put("bank_string", "bytes", "2:2:1:00FF10EF")
    put("bank_string", "words", "3:1:2:0102030405")
    put("bank_string", "long", "1:1:4:DEADBEEF")

    put("bank_file", "direct", "2:1:1:ABCD")
    put("bank_file", "chain", "b.bnk\0c.bnk\0" "1:2:2:01020304")
    put("bank_file", "loop", "b.bnk\0a.bnk")

    for i, id in enumerate(["k:space", "k:anypress", "K:A", "m:lb", "m:scroll:up", "m:dx", "c:a", "c:dpad:left",
                            "c:3", "c:ltrigger", "c:lstick:left", "c:2+", "c:2-", "c:hat:18", "268435500", "k:",
                            "c:rstick:", " k : left shift"]):
        put("input_id", "id_%02d" % i, id)
    put("control_text", "two_buttons", "\0jump > k:space, c:a\nfire>k:x")
    put("control_text", "crlf_comment", "\x01# comment\r\njump>k:space\r\n")
    put("control_text", "odd_lines", "\xff>\n>>k:b\nmy button>k:a,m:lb,c:hat:1,,bad\n\nnoarrow")

    put("compressed_file", "text", struct.pack(">I", 11) + zlib.compress(b"hello world", 1))
    put("compressed_file", "empty", struct.pack(">I", 0) + zlib.compress(b"", 1))
    put("compressed_file", "short_length", struct.pack(">I", 3) + zlib.compress(b"abcdef" * 10, 9))

    def record(name, data):
        return bytes([len(name)]) + name + struct.pack("<I", len(data)) + data
    put("dat_file", "blocks", record(b"__tvo_ver", b"7") + record(b"key", b"old") + record(b"a", b"\0\1\2"))
    put("dat_file", "newer", record(b"__tvo_ver", b"8") + record(b"x", b"y"))
    put("dat_file", "cut", record(b"k", b"value")[:-2])

    put("export_info", "typical",
        "# comment\n> title: Game\n> dev: Me\n> package: game\n> icon: icon.png\n"
        "include : lua : main.lua\n ignore : png : art.png\n   copy : : save.txt\n   make : dir : out\n")
    put("export_info", "odd",
        ">nocolon value\r\n\n\t\nunknown : wav : a.wav\ninclude : x.lua\n>other: 1\n#\n")


def packed_seeds(packer):
    def inner(title, developer, main, entries):
        def str16(b):
            return struct.pack(">H", len(b)) + b
        out = str16(title) + str16(developer) + str16(main)
        for key, data in entries:
            out += str16(key) + struct.pack(">I", len(data) + 4) + data + b"\0\0\0\0"
        return out
    put("packed_project", "inner_two", b"\1" + inner(b"Game", b"Me", b"main.lua",
                                                      [(b"main.lua", b"log('hi')"), (b"a.png", b"")]))
    put("packed_project", "inner_empty", b"\3" + inner(b"", b"", b"", []))
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "main.lua")
        with open(script, "w") as f:
            f.write("function _update() end\n")
        for name, args in {
            "packed_one": ["-t", "T", "-d", "D", "-p", "pkg", "main.lua=" + script],
            "packed_two": ["-p", "x", "main.lua=" + script, "lib/a.lua=" + script],
        }.items():
            out = os.path.join(work, name)
            subprocess.run([packer, "-o", out, "-m", "main.lua"] + args, check=True)
            with open(out, "rb") as f:
                put("packed_project", name, b"\0" + f.read())


# ---- Call sequences ----

# Each seed is a list of steps: a call as the target prints it (every argument
# one of its pool's values), or a native step: "@state_create",
# "@state_select <slot>", "@window <event index> <w|v> <size index> <size index>",
# "@input <kind> <byte> <byte>".
SEQUENCE_SEEDS = {
    "window_draw": [
        "newwin('w', 64, 32)", "cls(1)", "rectfill(0, 0, 10, 10, 8)", "circfill(32, 16, 4, 7)",
        "line(0, 31, 63, 0, 15)", "print('hello world', 1, 1, 7)", "talvo_step()", "pget(5, 5)",
        "fillp(0xFFFF, true)", "rect(2, 2, 31, 16, 8)", "talvo_step()",
    ],
    "surfaces": [
        "newsrf(16, 16, 's', -1)", "target('s')", "cls(3)", "pset(1, 1, 7)", "spritesheet('s')", "sprgrid(8, 8)",
        "target()", "spr(0, 10, 10)", "sspr(0, 0, 8, 8, 16, 16)", "delsrf('s')", "spr(0, 10, 10)",
        "E = expsrf()", "newsrf(E)", "srfsize('1')",
    ],
    "chunks": [
        "newchk(4096, 'c')", "newsrf(16, 16, 's', -1)", "poke(0, 7)", "memset(0, 64, 1)", "chunk('_talvo_')",
        "target('s')", "rectfill(0, 0, 15, 15, 7)", "delchk('c')", "modchk(16)", "chunk('c')", "pset(3, 3, 1)",
    ],
    "overlay": [
        "newwin('w', 64, 32)", "newsrf(64, 32, 's', -1)", "winspec('overlay', 's', 0)", "newwin('v', 32, 32)",
        "winspec('overlay', 's', 0)", "talvo_step()", "delwin('w')", "delsrf('s')", "talvo_step()",
    ],
    "clip_camera": [
        "newsrf(32, 32, 's', -1)", "target('s')", "clip(3, 3, 16, 16, true)", "camera(-8, -8)",
        "rectfill(0, 0, 31, 31, 7)", "tcamera(5, 5)", "circ(8, 8, 100, 3)", "clip()", "camera()",
        "trifill(0, 0, 31, 0, 16, 31, 2)", "aspr(0, 16, 16, 0.25, 1, 1, 2, 2)",
    ],
    "fonts": [
        "newfnt('3|41=03050000|42=0305FE02|FF7F00FF', 'f', -1)", "font('f')", "fntspec('fallback', 'default')",
        "print('hello world', 5, 5, 7)", "bprint('hello world', 0, 0, 32, 7)", "E = expfnt()", "delfnt('f')",
        "print('A', 1, 1, 7)", "newfnt(E, 'g', -1)", "strwidth('hello world')",
        "newfnt('face.ttf', 8, 'f', -1)", "font('f')", "print('A', 1, 1, 7)",
    ],
    "banks": [
        "newbnk('b', 4, 4, 1, -1)", "bset(1, 1, 0, 255, -1)", "bget(1, 1, 0)", "E = expbnk('b')",
        "newbnk('k', E, -1)", "bank('k')", "bnksize()", "delbnk('b')", "bget('b', 1, 1, 0)", "newbnk('b', 'b.bnk')",
    ],
    "audio": [
        "newsfx('s.wav', 'x', 1)", "sfx('x', 0)", "newmus('m.ogg', 'y', 1)", "music('y', 1, true, 0.5, -1, 0)",
        "talvo_step()", "chnlfx(0, 'speed', 2)", "chnlprog(1)", "delsfx('x')", "talvo_step()",
        "newmus('m.mp3', 'x', 0.5)", "nxtmusic('x', 1, true)", "delmus('y')", "talvo_step()",
    ],
    "files": [
        "mkdir('d')", "file('a.txt', 'hello world')", "encfile('d/e.txt', 'A')", "ls('d', true)", "cd('d')",
        "file('a.txt')", "cd('')", "rm('a.txt')", "E = afile('a.txt', 'B', true)", "talvo_step()", "E()",
        "srfshot('shot')", "namefind('a.txt', 'A', 3)",
    ],
    "online": [
        "steam('init', 1)", "steamlb('init', 'A')", "talvo_step()", "steamlb('ready', 'A')",
        "steamlb('submit', 'A', 7)", "talvo_step()", "steamlb('request', 'A', 'B', 1, 7)", "talvo_step()",
        "steamlb('retrieve', 1)", "steamws('new', 'A', 'B', 'img.png', 'd', function(...) log(...) end)",
        "talvo_step()", "talvo_step()", "steamws('error')", "discord('init', '42', false)",
        "discord('activity', {foo = 1})", "talvo_step()",
    ],
    "states": [
        "newwin('w', 64, 32)", "@state_create", "newsrf(16, 16, 's', -1)", "target('s')", "@state_select 0",
        "delsrf('s')", "@state_select 1", "rectfill(0, 0, 100, 100, 7)", "delwin('w')", "@state_select 0",
        "cls(1)",
    ],
    "gif": [
        "newwin('w', 64, 32)", "cls(2)", "newgif(64, 16, 16, 0.25)", "gifframe(0, 0)", "rectfill(0, 0, 8, 8, 7)",
        "gifframe(0, 0)", "endgif('g.gif', 1)", "gifstream(0, 0, 0)", "gifstream(1, 0, 0, 32, 16)",
    ],
    "events": [
        "newwin('w', 64, 64, 1, 'resize', 'resize', -1)", "_window_resize = function() winspec('screen', 9, 7) end",
        "@window 1 w 4 3", "talvo_step()", "winspec('lay', 5, 5, 100, 100)", "@window 0 w 0 0", "talvo_step()",
    ],
    "input": [
        "controls('jump > k:space, c:a\\nfire>k:x', 0)", "defbtn('a', 0, 'k:space')", "@input 1 1 44",
        "talvo_step()", "btn('a', 0)", "btnp('a', 0)", "txtinp(function(...) log(...) end)", "@input 0 1 0",
        "talvo_step()", "mouse('setpos', 10, 10)", "btnv('left', 0)",
    ],
}


def sequence_tables():
    """The pools (letter: values) and calls (function, arguments) of the target."""
    text = open(os.path.join(ROOT, "fuzz", "targets", "sequence.cpp")).read()
    pools_text = text[text.index("// pools:begin") : text.index("// pools:end")]
    calls_text = text[text.index("// calls:begin") : text.index("// calls:end")]
    literal = r'"((?:[^"\\]|\\.)*)"'
    pools = {}
    for letter, body in re.findall(r"\{'(.)', \{(.*?)\}\},\n", pools_text, re.S):
        # Adjacent literals are one string, as in C++.
        body = re.sub(r'"\s*\n\s*"', "", body)
        pools[letter] = [v.encode().decode("unicode_escape") for v in re.findall(literal, body)]
    calls = re.findall(r'\{"([^"]+)", "([^"]*)"\}', calls_text)
    return pools, calls


def split_arguments(text):
    """Splits at the commas outside quotes and brackets."""
    out, depth, quote, start, i = [], 0, None, 0, 0
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            out.append(text[start:i].strip())
            start = i + 1
        i += 1
    last = text[start:].strip()
    return out + [last] if last or out else out


def encode_step(step, pools, calls):
    kinds = len(calls) + 4
    def kind(index):
        return bytes([index & 0xFF, index >> 8])
    if step.startswith("@"):
        words = step[1:].split()
        natives = ["state_create", "state_select", "window", "input"]
        index = natives.index(words[0])
        if words[0] == "window":
            a, b, c = int(words[2] == "v"), int(words[1]), int(words[3]) + 8 * int(words[4])
        else:
            a, b, c = ([int(w) for w in words[1:]] + [0, 0, 0])[:3]
        return kind(len(calls) + index) + bytes([a, b, c])
    match = re.fullmatch(r"(?:(\w+) = )?([\w.]+)\((.*)\)", step, re.S)
    if match and match.group(1):
        key, args = match.group(1) + "=" + match.group(2), split_arguments(match.group(3))
    elif match:
        key, args = match.group(2), split_arguments(match.group(3))
    else:
        name, value = step.split(" = ", 1)
        key, args = name + "=", [value]
    for index, (function, arguments) in enumerate(calls):
        slots = arguments.split()
        if function != key or len(slots) != len(args):
            continue
        picks = b""
        for slot, arg in zip(slots, args):
            if len(slot) > 1:
                if slot != arg:
                    break
            elif arg in pools[slot] and pools[slot].index(arg) < 208:
                picks += bytes([pools[slot].index(arg)])
            else:
                break
        else:
            assert index < kinds
            return kind(index) + b"\0" + picks
    sys.exit("sequence seed step matches no call of the target: " + step)


def sequence_seeds():
    pools, calls = sequence_tables()
    for name, steps in SEQUENCE_SEEDS.items():
        put("sequence", name, b"".join(encode_step(step, pools, calls) for step in steps))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    png_seeds()
    truetype_seeds()
    sound_seeds()
    text_seeds()
    sequence_seeds()
    packed_seeds(sys.argv[1])


if __name__ == "__main__":
    main()
