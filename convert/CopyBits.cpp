/*
 * Copies bit runs at arbitrary bit offsets. CopyBitsOneByOne sets or clears each destination bit
 * in turn. CopyBits uses a block copy for the middle bytes when both offsets share a position
 * inside a byte, and the bit loop for the rest.
 */
#include "convert/CopyBits.h"

#include <algorithm>
#include <cstring>

void CopyBitsOneByOne(int32_t count, uint8_t* dst, int32_t dstBitOffset, const uint8_t* src,
                      int32_t srcBitOffset)
{
    for (int64_t i = 0; i < count; ++i) {
        const int64_t s = int64_t(srcBitOffset) + i;
        const int64_t d = int64_t(dstBitOffset) + i;
        const uint8_t bit = uint8_t(1u << (d & 7));
        if ((src[s >> 3] >> (s & 7)) & 1)
            dst[d >> 3] = uint8_t(dst[d >> 3] | bit);
        else
            dst[d >> 3] = uint8_t(dst[d >> 3] & ~bit);
    }
}

void CopyBits(int32_t count, uint8_t* dst, int32_t dstBitOffset, const uint8_t* src, int32_t srcBitOffset)
{
    if (count <= 0)
        return;
    // Example: with dstBitOffset 11 and srcBitOffset 3, both phases are 3. A head of 5 bits
    // reaches the byte boundary, then (count - 5) / 8 whole bytes move by memmove, and the
    // remaining bits go one by one.
    const int32_t phase = dstBitOffset & 7;
    if (phase != (srcBitOffset & 7)) {
        CopyBitsOneByOne(count, dst, dstBitOffset, src, srcBitOffset);
        return;
    }
    const int32_t head = phase != 0 ? std::min(count, 8 - phase) : 0;
    CopyBitsOneByOne(head, dst, dstBitOffset, src, srcBitOffset);
    const int64_t dstStart = int64_t(dstBitOffset) + head;
    const int64_t srcStart = int64_t(srcBitOffset) + head;
    const int32_t bytes = (count - head) / 8;
    if (bytes > 0)
        std::memmove(dst + (dstStart >> 3), src + (srcStart >> 3), size_t(bytes));
    const int32_t done = head + bytes * 8;
    // The tail covers the last (count - head) mod 8 bits, from 0 to 7 of them, starting right
    // after the moved bytes.
    CopyBitsOneByOne(count - done, dst, int32_t(dstStart + int64_t(bytes) * 8), src,
                     int32_t(srcStart + int64_t(bytes) * 8));
}
