#pragma once
// The steps of ConvertChannelValue as inline functions, so that the compiled conversion loops
// get the very same arithmetic specialised for the types and widths they run, and
// ConvertChannelValue stays one definition of it. Internal to the conversion module.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace ChannelValueSteps {

enum : int32_t { kUnorm = 0, kSnorm = 1, kSrgb = 2, kFloat = 3, kUint = 4, kSint = 5 };

inline uint32_t Mask(int32_t bits)
{
    if (bits <= 0)
        return 0;
    if (bits >= 32)
        return 0xFFFFFFFFu;
    return (1u << bits) - 1;
}

// v sign-extended from bits bits; a full word already holds the two's complement value.
inline int32_t SignExtend(uint32_t v, int32_t bits)
{
    if (bits <= 0 || bits >= 32)
        return int32_t(v);
    const uint32_t m = Mask(bits);
    v &= m;
    if (v & (1u << (bits - 1)))
        return int32_t(int64_t(v) - (int64_t(1) << bits));
    return int32_t(v);
}

inline float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t ToBits(float f) { return std::bit_cast<uint32_t>(f); }

// Truncation toward zero; NaN and out-of-range values give the lowest integer, as x86 does.
inline int64_t TruncateToInt64(float f)
{
    if (!(f >= -9223372036854775808.0f && f < 9223372036854775808.0f))
        return INT64_MIN;
    return int64_t(f);
}

inline int32_t TruncateToInt32(float f)
{
    if (!(f >= -2147483648.0f && f < 2147483648.0f))
        return INT32_MIN;
    return int32_t(f);
}

// roundf (halves away from zero), then the low 32 bits of the 64-bit integer.
inline uint32_t Rounded(float f) { return uint32_t(uint64_t(TruncateToInt64(std::roundf(f)))); }

// Small float channels to float32 bits. The exponent field all ones stays Inf/NaN; zero and
// subnormals are built as 1.m x 2^-14 minus 2^-14.
inline uint32_t Widen(uint32_t v, int32_t bits)
{
    uint32_t m;
    uint32_t exponent;
    uint32_t allOnes;
    uint32_t sign = 0;
    if (bits == 16) {
        m = (v & 0x7FFFu) << 13;
        exponent = v & 0x7C00u;
        allOnes = 0x7C00u;
        sign = (v & 0x8000u) << 16;
    } else if (bits == 11) {
        m = (v & 0xFFFFu) << 17;
        exponent = v & 0x7C0u;
        allOnes = 0x7C0u;
    } else if (bits == 10) {
        m = (v & 0xFFFFu) << 18;
        exponent = v & 0x3E0u;
        allOnes = 0x3E0u;
    } else {
        return v;
    }
    uint32_t out;
    if (exponent == allOnes)
        out = m + 0x70000000u;
    else if (exponent != 0)
        out = m + 0x38000000u;
    else
        out = ToBits(FromBits(m + 0x38800000u) - 6.1035156e-05f); // 2^-14
    return out | sign;
}

// Float32 to a small float: the magnitude with its dropped mantissa bits cleared is rebiased by
// a multiplication by 2^-112 (which also builds the subnormals), limited so that overflow lands on
// Inf, then rounded half up on the first dropped bit.
inline uint32_t NarrowFloat(uint32_t magnitude, int32_t shift, uint32_t limit)
{
    const uint32_t cleared = magnitude & ~((1u << (shift - 1)) - 1);
    uint32_t scaled = ToBits(FromBits(cleared) * FromBits(0x07800000u));
    scaled = std::min(scaled, limit);
    return (scaled + (1u << (shift - 1))) >> shift;
}

inline uint32_t ToFloatBits(float y, int32_t dstBits)
{
    const uint32_t bits = ToBits(y);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    const bool isInf = std::isinf(y);
    const bool isNan = std::isnan(y);
    switch (dstBits) {
    case 16: {
        const uint32_t sign = (bits >> 16) & 0x8000u;
        if (isInf)
            return 0x7C00u | sign;
        if (isNan)
            return 0x7E00u | sign;
        return NarrowFloat(magnitude, 13, 0x0F7FF000u) | sign;
    }
    case 11:
        if (isInf)
            return 0x7C0u;
        if (isNan)
            return 0x7E0u;
        return NarrowFloat(magnitude, 17, 0x0F7F0000u);
    case 10:
        if (isInf)
            return 0x3E0u;
        if (isNan)
            return 0x3F0u;
        return NarrowFloat(magnitude, 18, 0x0F7E0000u);
    default:
        return bits;
    }
}

inline float SrgbToLinear(uint32_t v)
{
    const float c = float(v & 0xFFu) / 255.0f;
    if (c <= 0.04045f)
        return c * 0.07739938f;
    return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The source as a real, for the unorm, snorm, srgb and float source types.
inline float SourceReal(uint32_t v, int32_t srcType, int32_t srcBits)
{
    switch (srcType) {
    case kUnorm:
        return float(v) / float(Mask(srcBits));
    case kSnorm:
        return std::max(-1.0f, float(SignExtend(v, srcBits)) / float(Mask(srcBits - 1)));
    case kSrgb:
        return SrgbToLinear(v);
    default:
        return FromBits(v);
    }
}

inline bool IsKnownType(int32_t type) { return type >= kUnorm && type <= kSint; }

inline uint32_t ToUnorm(uint32_t v, int32_t dstBits, int32_t srcType, int32_t srcBits)
{
    const float scale = float(Mask(dstBits));
    switch (srcType) {
    case kUnorm:
        if (srcBits == dstBits)
            return v;
        [[fallthrough]];
    case kSnorm:
    case kSrgb:
        return Rounded(SourceReal(v, srcType, srcBits) * scale);
    case kFloat: {
        float u = SourceReal(v, srcType, srcBits);
        u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
        return Rounded(scale * u);
    }
    case kUint:
    case kSint:
        return v & Mask(dstBits);
    default:
        return v;
    }
}

inline uint32_t ToSnorm(uint32_t v, int32_t dstBits, int32_t srcType, int32_t srcBits)
{
    const uint32_t r = Mask(dstBits - 1);
    switch (srcType) {
    case kSnorm:
        if (srcBits == dstBits)
            return v;
        [[fallthrough]];
    case kUnorm:
    case kSrgb:
    case kFloat: {
        const float u = SourceReal(v, srcType, srcBits);
        return (Rounded((u + 1.0f) * float(r)) - r) & Mask(dstBits);
    }
    case kUint:
    case kSint:
        return v & Mask(dstBits);
    default:
        return v;
    }
}

inline uint32_t ToSrgb(uint32_t v, int32_t dstBits, int32_t srcType, int32_t srcBits)
{
    switch (srcType) {
    case kUnorm:
    case kSnorm:
    case kFloat: {
        const float u = SourceReal(v, srcType, srcBits);
        const float y = u <= 0.0031308f ? 12.92f * u : 1.055f * std::pow(u, 0.41666f) - 0.0549999475f;
        return uint32_t(TruncateToInt32(y * 255.0f)) & 0xFFu;
    }
    case kUint:
    case kSint:
        return v & Mask(dstBits);
    default:
        return v;
    }
}

inline uint32_t ToFloat(uint32_t v, int32_t dstBits, int32_t srcType, int32_t srcBits)
{
    float y;
    if (srcType == kUint)
        y = float(v);
    else if (srcType == kSint)
        y = float(SignExtend(v, srcBits));
    else if (IsKnownType(srcType))
        y = SourceReal(v, srcType, srcBits);
    else
        y = FromBits(v);
    return ToFloatBits(y, dstBits);
}

inline uint32_t ToUint(uint32_t v, int32_t dstBits, int32_t srcType, int32_t srcBits)
{
    if (srcType == kFloat) {
        const float u = std::max(0.0f, FromBits(v));
        return uint32_t(uint64_t(TruncateToInt64(u))) & Mask(dstBits);
    }
    if (srcType == kSint)
        return uint32_t(SignExtend(v, srcBits)) & Mask(dstBits);
    return v & Mask(dstBits);
}

inline uint32_t ToSint(uint32_t v, int32_t dstBits, int32_t srcType, int32_t srcBits)
{
    if (srcType == kFloat)
        return uint32_t(TruncateToInt32(FromBits(v))) & Mask(dstBits);
    if (srcType == kSint)
        return uint32_t(SignExtend(v, srcBits)) & Mask(dstBits);
    return v & Mask(dstBits);
}

// The whole conversion; ConvertChannelValue is this.
[[gnu::always_inline]] inline uint32_t Convert(uint32_t value, int32_t dstType, int32_t dstBits, int32_t srcType,
                                             int32_t srcBits)
{
    uint32_t v = value;
    if (srcType == kFloat)
        v = Widen(v, srcBits);
    switch (dstType) {
    case kUnorm:
        return ToUnorm(v, dstBits, srcType, srcBits);
    case kSnorm:
        return ToSnorm(v, dstBits, srcType, srcBits);
    case kSrgb:
        return ToSrgb(v, dstBits, srcType, srcBits);
    case kFloat:
        return ToFloat(v, dstBits, srcType, srcBits);
    case kUint:
        return ToUint(v, dstBits, srcType, srcBits);
    case kSint:
        return ToSint(v, dstBits, srcType, srcBits);
    default:
        return v;
    }
}

} // namespace ChannelValueSteps
