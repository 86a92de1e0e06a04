#pragma once
// What the parts of the Steam bridge share: awaiting asynchronous calls and
// the values read at start.
#include <cstdint>
#include <cstring>
#include <span>

#include "talvo/platform/steam_sdk.h"

// Handles one finished call. The result bytes are Steam's record for the call,
// valid only while the handler runs.
using StmHandler = void (*)(std::span<const uint8_t> result, bool io_failure, uint64_t call);
void stm_await(SteamApiCall call, StmHandler handler);

uint32_t stm_app_id();
SteamId stm_own_steam_id();

// Reads a result record; false when the bytes are too few to hold one.
template <typename Record>
bool stm_read_result(std::span<const uint8_t> bytes, Record* record) {
    if (bytes.size() < sizeof(Record)) return false;
    std::memcpy(record, bytes.data(), sizeof(Record));
    return true;
}

void stm_clear_leaderboards();
void stm_clear_workshop();
