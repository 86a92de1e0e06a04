// Control-definition texts ("name>id,id" lines): defined for a player (the
// first byte, signed), described, the description defined for another
// player, and the buttons read.
#include "support.h"
#include "talvo/input/players.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32_t player = static_cast<int8_t>(data[0]);
    inp_define_controls(std::string(fuzz_text(data + 1, size - 1)), player);
    const std::string described = inp_describe_controls(player);
    inp_define_controls(described, player + 1);
    for (const auto& [name, button] : inp_player(player).buttons) {
        inp_is_held(name, player);
        inp_get_value(name, player + 1);
    }
    inp_clear_players();
    return 0;
}
