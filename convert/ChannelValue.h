#pragma once
// Conversion of one channel value between numeric types and bit widths. A value travels as the
// channel's raw bits in the low bits of a 32-bit word; float channels of 16, 11 and 10 bits are
// the half and the unsigned packed floats, 32-bit float channels the float32 bits. All
// arithmetic is single precision, so results are the same on every machine. Float to integer
// conversions of NaN or of out-of-range values give fixed results (the lowest integer of the
// target width) instead of leaving them to the hardware.
#include <cstdint>

// numericType values as in PixelFormatDesc: 0 unorm, 1 snorm, 2 srgb, 3 float, 4 uint, 5 sint.
// Returns the destination bits; some paths return more than dstBits bits, which the caller
// drops when it writes the channel.
uint32_t ConvertChannelValue(uint32_t value, int32_t dstType, int32_t dstBits, int32_t srcType,
                             int32_t srcBits);
