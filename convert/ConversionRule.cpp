/*
 * Builds conversion rules from two pixel format descriptions and runs them over an image.
 * InitConversionRuleChannel and MakeConversionRule fill a rule's offsets, widths and bytes per
 * pixel. TDefaultEncoder moves one channel through a 32-bit word. RunConversionRules first offers
 * the rules to the compiled loops. Otherwise it works on a local copy and calls each rule's
 * encoder per pixel, either over one flat sequence or row by row.
 */
#include "convert/ConversionRule.h"

#include "convert/ChannelValue.h"
#include "convert/CompiledConversion.h"
#include "convert/CopyBits.h"

#include <algorithm>

namespace VEK {

void TDefaultEncoder::operator()(const TConversionRule& rule, uint8_t* dstPixel, const uint8_t* srcPixel) const
{
    // A channel never spans more than one 32-bit word.
    uint32_t word = 0;
    // word starts at zero, so a source narrower than 32 bits reads with its upper bits clear. A
    // srcBits of 0 copies nothing and converts the value 0.
    CopyBits(std::min(rule.srcBits, 32), reinterpret_cast<uint8_t*>(&word), 0, srcPixel, rule.srcBitOffset);
    const uint32_t result = ConvertChannelValue(word, dstNumericType, rule.dstBits, srcNumericType, rule.srcBits);
    // Only dstBits bits of result land in the pixel, at dstBitOffset; the bits of neighbouring
    // channels stay as they are.
    CopyBits(std::min(rule.dstBits, 32), dstPixel, rule.dstBitOffset, reinterpret_cast<const uint8_t*>(&result), 0);
}

} // namespace VEK

void InitConversionRuleChannel(VEK::TConversionRule& rule, const VEK::TConversionEncoder& encoder,
                               int32_t channel, const PixelFormatDesc& dstDesc, uint8_t* dst,
                               const PixelFormatDesc& srcDesc, const uint8_t* src)
{
    rule.encoder = encoder;
    rule.dst = dst;
    rule.src = src;

    int32_t dstOffset = 0;
    // The destination offset is the sum of the widths of the channels before this one, so channel
    // 2 of an 8-8-8-8 format starts at bit 16. i < 4 keeps an out-of-range channel from reading
    // past channelBits.
    for (int32_t i = 0; i < channel && i < 4; ++i)
        dstOffset += dstDesc.channelBits[i];
    rule.dstBitOffset = dstOffset;
    rule.dstBits = channel >= 0 && channel < 4 ? dstDesc.channelBits[channel] : 0;

    // Channels match by meaning over all four source slots, whatever the source's channel count.
    const uint8_t meaning = channel >= 0 && channel < 4 ? dstDesc.channelMeaning[channel] : uint8_t(ChannelNone);
    int32_t srcOffset = 0;
    int32_t slot = 0;
    // Stops at the first slot with the same meaning. When none matches, slot ends at 4, srcBits
    // becomes 0 and srcBitOffset holds the sum of all four widths.
    while (slot < 4 && srcDesc.channelMeaning[slot] != meaning)
        srcOffset += srcDesc.channelBits[slot++];
    rule.srcBitOffset = srcOffset;
    rule.srcBits = slot < 4 ? srcDesc.channelBits[slot] : 0;
}

void MakeConversionRule(VEK::TConversionRule& rule, const VEK::TConversionEncoder& encoder,
                        int32_t channel, const PixelFormatDesc& dstDesc, uint8_t* dst,
                        const PixelFormatDesc& srcDesc, const uint8_t* src)
{
    InitConversionRuleChannel(rule, encoder, channel, dstDesc, dst, srcDesc, src);
    // Bits per pixel divide down to whole bytes, so a format under 8 bits per pixel yields 0 and
    // every pixel of that side uses the same address.
    rule.dstBytesPerPixel = dstDesc.bitsPerPixel / 8;
    rule.srcBytesPerPixel = srcDesc.bitsPerPixel / 8;
}

void RunConversionRules(int32_t width, int32_t height, const TPitchedConversionRule* rules, int32_t count)
{
    // More than four rules are ignored, and a negative count is treated as none.
    count = std::clamp(count, 0, 4);
    if (width <= 0 || height <= 0 || count == 0)
        return;
    if (RunCompiledConversionRules(width, height, rules, count))
        return;

    // Working on a copy lets the row loop advance dst and src without touching the caller's rules.
    TPitchedConversionRule local[4];
    for (int32_t j = 0; j < count; ++j)
        local[j] = rules[j];

    bool contiguous = true;
    for (int32_t j = 0; j < count; ++j) {
        const TPitchedConversionRule& r = local[j];
        // A rule with 0 source bytes per pixel and a source pitch of 0 still counts as contiguous,
        // since width x 0 equals 0.
        contiguous = contiguous && int64_t(width) * r.dstBytesPerPixel == r.dstPitch &&
                     int64_t(width) * r.srcBytesPerPixel == r.srcPitch;
    }

    if (contiguous) {
        const int64_t pixels = int64_t(width) * height;
        // The pixel index is 64-bit because width x height can exceed the int32 range.
        for (int64_t n = 0; n < pixels; ++n) {
            for (int32_t j = 0; j < count; ++j) {
                const TPitchedConversionRule& r = local[j];
                r.encoder(r, r.dst + n * r.dstBytesPerPixel, r.src + n * r.srcBytesPerPixel);
            }
        }
        return;
    }

    for (int32_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            for (int32_t j = 0; j < count; ++j) {
                const TPitchedConversionRule& r = local[j];
                r.encoder(r, r.dst + x * r.dstBytesPerPixel, r.src + x * r.srcBytesPerPixel);
            }
        }
        // The last row does not advance: a pointer past the image would be out of bounds.
        if (y + 1 < height) {
            for (int32_t j = 0; j < count; ++j) {
                local[j].dst += local[j].dstPitch;
                local[j].src += local[j].srcPitch;
            }
        }
    }
}
