#pragma once
// Banks: grids of 1-, 2- or 4-byte cells kept in memory chunks.

void bnk_delete_all();
