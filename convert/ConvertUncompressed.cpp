/*
 * Builds one default-encoder rule per destination channel and runs them with RunConversionRules. A
 * destination channel with no source counterpart reads a float constant instead of the source.
 */
#include "convert/ConvertUncompressed.h"

#include <algorithm>

int32_t BuildUncompressedConversionRules(const PixelFormatDesc& dstDesc, int32_t dstPitch, uint8_t* dst,
                                         const PixelFormatDesc& srcDesc, int32_t srcPitch, const uint8_t* src,
                                         TPitchedConversionRule (&rules)[4], float (&constants)[4])
{
    // channelCount is clamped to 0..4, the size of the rules and constants arrays.
    const int32_t count = std::clamp(dstDesc.channelCount, 0, 4);
    const int32_t dstType = int32_t(dstDesc.numericType);
    const int32_t srcType = int32_t(srcDesc.numericType);

    for (int32_t i = 0; i < count; ++i) {
        TPitchedConversionRule& rule = rules[i];
        MakeConversionRule(rule, VEK::TDefaultEncoder{dstType, srcType}, i, dstDesc, dst, srcDesc, src);
        rule.dstPitch = dstPitch;
        rule.srcPitch = srcPitch;
        if (rule.srcBits == 0) {
            // A constant rule reads the same 32-bit float for every pixel, because its source
            // bytes per pixel and pitch are 0. Its encoder reads that value as Float rather than
            // as the source format's numeric type.
            constants[i] = dstDesc.channelMeaning[i] == ChannelAlpha ? 1.0f : 0.0f;
            rule.src = reinterpret_cast<const uint8_t*>(&constants[i]);
            rule.srcBits = 32;
            rule.srcBitOffset = 0;
            rule.srcBytesPerPixel = 0;
            rule.srcPitch = 0;
            rule.encoder = VEK::TDefaultEncoder{dstType, int32_t(NumericType::Float)};
        }
    }
    return count;
}

void ConvertUncompressed(int32_t width, int32_t height, const PixelFormatDesc& dstDesc, int32_t dstPitch,
                         uint8_t* dst, const PixelFormatDesc& srcDesc, int32_t srcPitch, const uint8_t* src)
{
    TPitchedConversionRule rules[4];
    float constants[4] = {};  // one per rule; they outlive RunConversionRules
    const int32_t count =
        BuildUncompressedConversionRules(dstDesc, dstPitch, dst, srcDesc, srcPitch, src, rules, constants);
    RunConversionRules(width, height, rules, count);
}
