// The colour half of BC1 and BC3: two 5:6:5 endpoints and sixteen 2-bit selectors (8 bytes).
// Candidates are judged with the decoder's own integer arithmetic: 5:6:5 values widened by bit
// replication, middle colours (2 * c0 + c1) / 3 and (c0 + 2 * c1) / 3, truncated.
#pragma once

#include <cstdint>

// rgba: 16 texels of R, G, B, A bytes, row by row. allowThreeColour lets a BC1 block use the
// mode whose third colour is the average of the endpoints (its fourth, transparent black, is
// never chosen); BC3 colour blocks always decode with four colours.
void EncodeColourBlock(const uint8_t* rgba, bool allowThreeColour, uint8_t* out);
