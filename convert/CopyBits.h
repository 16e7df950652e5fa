#pragma once
// Copying runs of bits between byte buffers at arbitrary bit offsets. Bit k of a buffer is bit
// (k mod 8) of byte k / 8, least significant bit first. Destination bits outside the run keep
// their value. Offsets are non-negative; a count of 0 or less copies nothing.
#include <cstdint>

// The reference: one bit at a time.
void CopyBitsOneByOne(int32_t count, uint8_t* dst, int32_t dstBitOffset, const uint8_t* src,
                      int32_t srcBitOffset);

// Same result as CopyBitsOneByOne; when both offsets share their position inside a byte, the
// whole bytes in the middle of the run move with one block copy.
void CopyBits(int32_t count, uint8_t* dst, int32_t dstBitOffset, const uint8_t* src, int32_t srcBitOffset);
