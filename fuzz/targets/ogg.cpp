// Ogg Vorbis sounds through our page reader and libvorbis, then mixed.
#include "support.h"
#include "talvo/audio/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sound sound;
    if (aud_decode_ogg(fuzz_text(data, size), "fuzz.ogg", sound)) fuzz_play_and_free(sound);
    return 0;
}
