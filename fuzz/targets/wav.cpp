// WAV sounds through SDL's reader and converter, then mixed.
#include "support.h"
#include "talvo/audio/sound.h"

// SDL reserves the size a data chunk declares (up to 4 GiB) before reading
// it. Under AddressSanitizer each such reservation costs a tenth of a second,
// so allocations beyond 512 MiB fail at once here, as on a machine without
// the memory (SDL then reports that it is out of memory).
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=512"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sound sound;
    if (aud_decode_wav(fuzz_text(data, size), "fuzz.wav", sound)) fuzz_play_and_free(sound);
    return 0;
}
