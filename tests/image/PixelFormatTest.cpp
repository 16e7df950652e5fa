/*
 * Checks the pixel-format table and its persisted form. g_PixelFormatDescs and g_DxgiFormatPairs
 * are both indexed by format code, and lookups by code, DXGI number or name are checked against
 * them, with unmatched input landing on row 0, fmt_invalid. Two in-memory streams drive the
 * persisted form: CaptureStream gathers what WritePixelFormat emits and SourceStream feeds
 * ReadPixelFormat. Each has a small buffer, so values pass through both the inline cursor and
 * Serialize. A persisted format is a 4-byte code, a 4-byte length and the name, and reading
 * resolves it by the name, not the code.
 */
#include "image/PixelFormat.h"

#include "blocks/PersistStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Block-compressed formats form one run of codes, from fmt_unorm_bc1 to fmt_float_bc6u, the last
// row.
bool IsBlockCompressed(int32_t code) { return code >= fmt_unorm_bc1 && code <= fmt_float_bc6u; }

TEST(PixelFormatTable, EnumeratorsMatchRowNames)
{
    EXPECT_STREQ(g_PixelFormatDescs[fmt_invalid].name, "fmt_invalid");
    EXPECT_STREQ(g_PixelFormatDescs[fmt_unorm8_c4].name, "fmt_unorm8_c4");
    EXPECT_STREQ(g_PixelFormatDescs[fmt_unorm8_bgra].name, "fmt_unorm8_bgra");
    EXPECT_STREQ(g_PixelFormatDescs[fmt_float_r11g11b10].name, "fmt_float_r11g11b10");
    EXPECT_STREQ(g_PixelFormatDescs[fmt_float_bc6u].name, "fmt_float_bc6u");
    // Code 78 is the last row, so valid codes run from 0 to 78.
    EXPECT_EQ(int(fmt_float_bc6u), 78);
}

TEST(PixelFormatTable, RowInvariants)
{
    std::set<std::string> names;
    size_t longest = 0;
    for (int32_t i = 0; i < kPixelFormatCount; ++i) {
        SCOPED_TRACE(i);
        const PixelFormatDesc& d = g_PixelFormatDescs[i];
        // Names must be unique, since reading resolves a format by its name alone.
        EXPECT_TRUE(names.insert(d.name).second) << "duplicate name " << d.name;
        EXPECT_EQ(std::strncmp(d.name, "fmt_", 4), 0);
        longest = std::max(longest, std::strlen(d.name));
        if (i == 0) {
            EXPECT_EQ(d.blockSize, 0);
            EXPECT_EQ(d.bitsPerPixel, 0);
            continue;
        }
        if (IsBlockCompressed(i)) {
            EXPECT_EQ(d.blockSize, 4);
            EXPECT_TRUE(d.bitsPerPixel == 4 || d.bitsPerPixel == 8);
            EXPECT_EQ(d.channelCount, 0);
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(d.channelBits[c], 0);
            // A 4 by 4 block of 16 texels at 4 or 8 bits each takes 8 or 16 bytes, which is
            // bitsPerPixel times 2; BC1 at 4 bits gives 8.
            EXPECT_EQ(GetBytesPerBlock(d), d.bitsPerPixel * 2);
            continue;
        }
        EXPECT_EQ(d.blockSize, 1);
        int sum = 0;
        int present = 0;
        for (int c = 0; c < 4; ++c) {
            sum += d.channelBits[c];
            // A channel has a meaning exactly when it has bits.
            EXPECT_EQ(d.channelBits[c] != 0, d.channelMeaning[c] != ChannelNone);
            present += d.channelBits[c] != 0;
        }
        // The X formats count their padding byte as a fourth channel; the 32-bit depth with
        // 8-bit stencil layout pads to 64 bits.
        if (i == fmt_unorm8_bgrx || i == fmt_srgb8_bgrx) {
            EXPECT_EQ(sum + 8, d.bitsPerPixel);
            EXPECT_EQ(d.channelCount, 4);
        } else if (i == fmt_float_r32_uint_g8) {
            EXPECT_EQ(sum + 24, d.bitsPerPixel);
            EXPECT_EQ(d.channelCount, 2);
        } else {
            EXPECT_EQ(sum, d.bitsPerPixel);
            EXPECT_EQ(d.channelCount, present);
        }
    }
    // No name is longer than 21 characters, the length of fmt_float_r32_uint_g8.
    EXPECT_EQ(longest, 21u);
}

TEST(PixelFormatTable, NotableRows)
{
    // These codes store blue in the first channel and red in the third.
    for (int32_t code : {51, 52, 53, 54, 55, 56, 62, 63, 64}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(g_PixelFormatDescs[code].channelMeaning[0], ChannelBlue);
        EXPECT_EQ(g_PixelFormatDescs[code].channelMeaning[2], ChannelRed);
    }
    EXPECT_EQ(g_PixelFormatDescs[57].numericType, NumericType::None);
    EXPECT_EQ(g_PixelFormatDescs[58].numericType, NumericType::None);
    // These codes have no DXGI counterpart: both numbers of their pair are 0.
    for (int32_t code : {15, 21, 22, 29, 30, 37, 38, 41, 47, 48, 51, 54}) {
        EXPECT_EQ(g_DxgiFormatPairs[code].dxgiFormat, 0u) << code;
        EXPECT_EQ(g_DxgiFormatPairs[code].dxgiTypeless, 0u) << code;
    }
    // For codes 61 to 64 the format and its typeless number are the same.
    for (int32_t code : {61, 62, 63, 64})
        EXPECT_EQ(g_DxgiFormatPairs[code].dxgiFormat, g_DxgiFormatPairs[code].dxgiTypeless) << code;
    const PixelFormatDesc& r11 = g_PixelFormatDescs[fmt_float_r11g11b10];
    EXPECT_EQ(r11.channelBits[0], 11);
    EXPECT_EQ(r11.channelBits[1], 11);
    EXPECT_EQ(r11.channelBits[2], 10);
    EXPECT_EQ(GetBytesPerBlock(g_PixelFormatDescs[fmt_unorm_bc1]), 8);
    EXPECT_EQ(GetBytesPerBlock(g_PixelFormatDescs[fmt_unorm_bc3]), 16);
    EXPECT_EQ(GetBytesPerBlock(g_PixelFormatDescs[fmt_unorm8_bgr]), 3);
}

TEST(PixelFormatTable, DxgiPairsAreConsistent)
{
    for (int32_t i = 0; i < kPixelFormatCount; ++i) {
        const DxgiFormatPair& p = g_DxgiFormatPairs[i];
        EXPECT_EQ(p.dxgiFormat == 0, p.dxgiTypeless == 0) << i;
        // Every non-zero DXGI format names exactly one row.
        if (p.dxgiFormat != 0) {
            EXPECT_EQ(PixelFormatFromDxgi(p.dxgiFormat), PixelFormat(i)) << i;
        }
    }
}

struct DxgiCase {
    uint32_t dxgi;
    PixelFormat expected;
};

TEST(PixelFormatTable, FromDxgi)
{
    // Several numbers lead to one row, as 27 and 28 both give fmt_unorm8_c4 and 97 and 98 give
    // fmt_unorm_bc7; numbers that match no row, 0 and 0xFFFFFFFF among them, give fmt_invalid.
    const DxgiCase cases[] = {
        {28, fmt_unorm8_c4},  {87, fmt_unorm8_bgra}, {98, fmt_unorm_bc7},   {2, fmt_float32_c4},
        {26, fmt_float_r11g11b10}, {27, fmt_unorm8_c4}, {70, fmt_unorm_bc1}, {94, fmt_float_bc6s},
        {29, fmt_srgb8_c4},   {72, fmt_srgb_bc1},    {0, fmt_invalid},      {39, fmt_float32_c1},
        {92, fmt_unorm8_bgrx}, {90, fmt_unorm8_bgra}, {115, fmt_unorm4_bgra}, {97, fmt_unorm_bc7},
        {21, fmt_invalid},    {100, fmt_invalid},    {0xFFFFFFFFu, fmt_invalid},
    };
    for (const DxgiCase& c : cases)
        EXPECT_EQ(PixelFormatFromDxgi(c.dxgi), c.expected) << c.dxgi;
}

TEST(PixelFormatTable, CodesOutsideTheTableGetTheInvalidRow)
{
    // Codes below 0 or past 78 are not refused by the getters: both hand back row 0 of their table
    // instead.
    for (int32_t code : {-1, 79, 1000}) {
        EXPECT_FALSE(IsValidPixelFormat(code));
        EXPECT_EQ(&GetPixelFormatDesc(PixelFormat(code)), &g_PixelFormatDescs[0]);
        EXPECT_EQ(&GetDxgiFormatPair(PixelFormat(code)), &g_DxgiFormatPairs[0]);
    }
    EXPECT_EQ(&GetPixelFormatDesc(fmt_float_bc6u), &g_PixelFormatDescs[78]);
}

TEST(PixelFormatTable, FromName)
{
    // Only the given length is compared, so the trailing x is ignored; the match must be whole, so
    // a 12-character prefix of a name gives fmt_invalid, as do empty and unknown names.
    EXPECT_EQ(PixelFormatFromName("fmt_unorm8_c4", 13), fmt_unorm8_c4);
    EXPECT_EQ(PixelFormatFromName("fmt_unorm8_c4x", 13), fmt_unorm8_c4);
    EXPECT_EQ(PixelFormatFromName("fmt_unorm8_c", 12), fmt_invalid);
    EXPECT_EQ(PixelFormatFromName("rgb", 3), fmt_invalid);
    EXPECT_EQ(PixelFormatFromName("", 0), fmt_invalid);
    EXPECT_EQ(PixelFormatFromName("fmt_invalid", 11), fmt_invalid);
}

// Gathers written bytes; its buffer is small so that longer values go through Serialize.
class CaptureStream : public VEK::IPersistStream {
public:
    // Reset points the inherited cursor and limit at the empty buffer.
    explicit CaptureStream(size_t room) : m_buffer(room) { Reset(); }
    ErrorKind Serialize(void* data, uint64_t size) override
    {
        ++serializeCalls;
        // Draining first keeps the bytes already written inline ahead of those passed here, so the
        // order on the stream holds.
        Drain();
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return nullptr;
    }
    ErrorKind Flush(bool) override
    {
        Drain();
        return nullptr;
    }
    uint64_t Tell() override { return bytes.size(); }

    std::vector<uint8_t> bytes;
    int serializeCalls = 0;

private:
    void Reset()
    {
        cursor = m_buffer.data();
        limit = m_buffer.data() + m_buffer.size();
    }
    void Drain()
    {
        // Everything between the buffer's start and the cursor has been written inline by the
        // caller.
        bytes.insert(bytes.end(), m_buffer.data(), cursor);
        Reset();
    }
    std::vector<uint8_t> m_buffer;
};

// Serves stored bytes through a window of `window` bytes; a read past the end fails.
class SourceStream : public VEK::IPersistStream {
public:
    SourceStream(std::vector<uint8_t> data, size_t window) : m_data(std::move(data)), m_window(window)
    {
        SetWindow(0);
    }
    ErrorKind Serialize(void* data, uint64_t size) override
    {
        // The cursor marks how far inline reads have gone, so the read position is its offset.
        const size_t pos = size_t(cursor - m_data.data());
        // Comparing against the bytes left, not pos plus size, keeps a huge requested length such
        // as 0xFFFFFFF0 from wrapping.
        if (size > m_data.size() - pos)
            return Errors::InvalidFormat;
        std::memcpy(data, m_data.data() + pos, size_t(size));
        SetWindow(pos + size_t(size));
        return nullptr;
    }
    ErrorKind Flush(bool) override { return nullptr; }
    uint64_t Tell() override { return uint64_t(cursor - m_data.data()); }

private:
    void SetWindow(size_t pos)
    {
        cursor = m_data.data() + pos;
        // The limit is clamped to the data's end, so inline reads can never pass the bytes stored.
        limit = m_data.data() + std::min(m_data.size(), pos + m_window);
    }
    std::vector<uint8_t> m_data;
    size_t m_window;
};

std::vector<uint8_t> Persisted(uint32_t code, const std::string& name, uint32_t length)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(code >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(length >> (8 * i)));
    for (char c : name)
        v.push_back(uint8_t(c));
    return v;
}

std::vector<uint8_t> Persisted(uint32_t code, const std::string& name)
{
    return Persisted(code, name, uint32_t(name.size()));
}

TEST(PixelFormatPersist, WriteGivesCodeLengthAndName)
{
    // 4096 bytes take all 23 of the record inline; 6 bytes cannot hold the 15-byte name, so
    // writing must spill through Serialize.
    for (size_t room : {size_t(4096), size_t(6)}) {
        CaptureStream stream(room);
        const PixelFormat format = fmt_unorm8_bgra;
        ASSERT_EQ(WritePixelFormat(&stream, &format), nullptr);
        stream.Flush(false);
        EXPECT_EQ(stream.bytes, Persisted(53, "fmt_unorm8_bgra")) << room;
        EXPECT_EQ(stream.bytes.size(), 8u + 15u);
        // The cursor rule: the large room takes everything inline.
        EXPECT_EQ(stream.serializeCalls, room == 4096 ? 0 : 2);
    }
    CaptureStream stream(64);
    // A code outside the table is kept as written, with an empty name of length 0.
    const PixelFormat outside = PixelFormat(300);
    ASSERT_EQ(WritePixelFormat(&stream, &outside), nullptr);
    stream.Flush(false);
    EXPECT_EQ(stream.bytes, Persisted(300, ""));
}

struct ReadCase {
    const char* what;
    std::vector<uint8_t> bytes;
    PixelFormat expected;
};

TEST(PixelFormatPersist, ReadResolvesByName)
{
    const ReadCase cases[] = {
        {"code and name agree", Persisted(39, "fmt_unorm8_c4"), fmt_unorm8_c4},
        {"the name decides", Persisted(12, "fmt_unorm8_c4"), fmt_unorm8_c4},
        {"unknown name", Persisted(39, "rgb"), fmt_invalid},
        {"code outside the table", Persisted(500, "fmt_float_bc6u"), fmt_float_bc6u},
        {"negative code", Persisted(0xFFFFFFFFu, "fmt_srgb8_c4"), fmt_srgb8_c4},
        {"empty name", Persisted(39, ""), fmt_invalid},
        {"name too long", Persisted(39, "fmt_unorm8_c4_and_a_long_tail_beyond_any_name"), fmt_invalid},
        {"prefix of a name", Persisted(39, "fmt_unorm8_c"), fmt_invalid},
        {"invalid row", Persisted(0, "fmt_invalid"), fmt_invalid},
    };
    for (const ReadCase& c : cases) {
        // A 3-byte window cannot serve a 4-byte code or length inline in one piece.
        for (size_t window : {size_t(1000), size_t(3)}) {
            SourceStream stream(c.bytes, window);
            // Presetting 77 shows that a failed name lookup still writes fmt_invalid rather than
            // leaving the value.
            PixelFormat format = PixelFormat(77);
            ASSERT_EQ(ReadPixelFormat(&stream, &format), nullptr) << c.what;
            EXPECT_EQ(format, c.expected) << c.what << " window " << window;
            // The whole record is consumed even when the name is unknown, empty or too long.
            EXPECT_EQ(stream.Tell(), c.bytes.size()) << c.what;
        }
    }
}

TEST(PixelFormatPersist, ShortInputFailsWithTheStreamsKind)
{
    const std::vector<uint8_t> whole = Persisted(39, "fmt_unorm8_c4");
    // Each truncation, from no bytes to one short of whole, fails with the stream's error and
    // leaves the format untouched.
    for (size_t n = 0; n < whole.size(); ++n) {
        SourceStream stream(std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(n)), 4);
        PixelFormat format = fmt_unorm8_bgra;
        EXPECT_EQ(ReadPixelFormat(&stream, &format), Errors::InvalidFormat) << n;
        EXPECT_EQ(format, fmt_unorm8_bgra) << n;
    }
    // A stored length far beyond the bytes present is read no further than the stream holds.
    SourceStream stream(Persisted(39, "fmt_unorm8_c4", 0xFFFFFFF0u), 16);
    PixelFormat format = fmt_unorm8_bgra;
    EXPECT_EQ(ReadPixelFormat(&stream, &format), Errors::InvalidFormat);
}

TEST(PixelFormatPersist, EveryFormatRoundTrips)
{
    // Each code, fmt_invalid included, must come back through a 32-byte room and a 5-byte window.
    for (int32_t i = 0; i < kPixelFormatCount; ++i) {
        CaptureStream out(32);
        const PixelFormat format = PixelFormat(i);
        ASSERT_EQ(WritePixelFormat(&out, &format), nullptr);
        out.Flush(false);
        SourceStream in(out.bytes, 5);
        PixelFormat back = fmt_invalid;
        ASSERT_EQ(ReadPixelFormat(&in, &back), nullptr);
        EXPECT_EQ(back, format);
    }
}

} // namespace
