#pragma once
// The font system: the TrueType library, the font registry and the built-in font.

// Starts the TrueType library and builds the default font.
void fnt_init();
// Deletes every font; with keep_none false the default font is made again.
void fnt_delete_all(bool keep_none);
// Releases the TrueType library.
void fnt_shutdown();
