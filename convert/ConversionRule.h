#pragma once
// Conversion rules: how one destination channel of a pixel is made from the matching source
// channel. A rule holds its encoder (a callable, in practice TDefaultEncoder), the first
// destination and source pixels, the channel's bit offset and width on each side and the bytes
// per pixel of each side. A source side with 0 bytes per pixel reads the same value for every
// pixel (the constant of a missing channel). Running rules writes only each rule's own
// destination bits; every other destination bit keeps its content. Offsets are 64-bit.
#include "image/PixelFormat.h"

#include <cstdint>
#include <functional>

namespace VEK {

struct TConversionRule;

using TConversionEncoder = std::function<void(const TConversionRule& rule, uint8_t* dstPixel,
                                              const uint8_t* srcPixel)>;

// Reads the source channel's bits, converts them with ConvertChannelValue and writes the
// destination channel's bits.
struct TDefaultEncoder {
    int32_t dstNumericType = 0;
    int32_t srcNumericType = 0;

    void operator()(const TConversionRule& rule, uint8_t* dstPixel, const uint8_t* srcPixel) const;
};

struct TConversionRule {
    TConversionEncoder encoder;
    uint8_t* dst = nullptr;
    int32_t dstBitOffset = 0;
    int32_t dstBits = 0;
    const uint8_t* src = nullptr;
    int32_t srcBitOffset = 0;
    int32_t srcBits = 0;  // 0 while no source channel matches
    int32_t dstBytesPerPixel = 0;
    int32_t srcBytesPerPixel = 0;
};

} // namespace VEK

struct TPitchedConversionRule : VEK::TConversionRule {
    int32_t dstPitch = 0;  // bytes per row
    int32_t srcPitch = 0;
};

// Stores the encoder, dst and src, and the offsets and widths of destination channel `channel`
// and of the first source slot with the same meaning (srcBits 0 when none has it).
void InitConversionRuleChannel(VEK::TConversionRule& rule, const VEK::TConversionEncoder& encoder,
                               int32_t channel, const PixelFormatDesc& dstDesc, uint8_t* dst,
                               const PixelFormatDesc& srcDesc, const uint8_t* src);

// InitConversionRuleChannel, then the bytes per pixel of both sides.
void MakeConversionRule(VEK::TConversionRule& rule, const VEK::TConversionEncoder& encoder,
                        int32_t channel, const PixelFormatDesc& dstDesc, uint8_t* dst,
                        const PixelFormatDesc& srcDesc, const uint8_t* src);

// Applies count rules (at most 4; more are ignored) to every pixel of width x height, rule by
// rule within a pixel. When every rule's pitches equal width x its bytes per pixel the image
// runs as one sequence of pixels, otherwise row by row, advancing by the pitches. The caller's
// rules are not changed.
// Rules of the default encoder over whole-byte channels run as compiled loops with the same
// result (convert/CompiledConversion.h); every other rule calls its encoder per pixel.
void RunConversionRules(int32_t width, int32_t height, const TPitchedConversionRule* rules, int32_t count);
