// The descriptor's persisted header: the bytes written, a round trip through streams whose
// inline room is small or empty, and a read that runs out of bytes.
#include "image/ImageSurfacesPersist.h"

#include "blocks/MemoryBlock.h"
#include "blocks/PersistStreamWrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Reads from bytes, offering at most window bytes between cursor and limit at a time;
// Serialize takes the rest from what is left and fails past the end.
class SourceStream : public VEK::IPersistStream {
public:
    // The first window is set up here, so a window of 0 gives an empty inline range from the start
    // and every read must go through Serialize.
    SourceStream(std::vector<uint8_t> data, size_t window) : m_data(std::move(data)), m_window(window)
    {
        cursor = m_data.data();
        limit = cursor + std::min(window, m_data.size());
    }

    // A read that asks for more than is left fails with InvalidFormat and moves nothing. Otherwise
    // it copies, advances the cursor, and offers the next window, cut short at the end of the
    // data.
    ErrorKind Serialize(void* data, uint64_t size) override
    {
        const uint64_t left = uint64_t(m_data.data() + m_data.size() - cursor);
        if (size > left)
            return Errors::InvalidFormat;
        std::memcpy(data, cursor, size);
        cursor += size;
        limit = cursor + std::min<uint64_t>(m_window, uint64_t(m_data.data() + m_data.size() - cursor));
        return nullptr;
    }
    ErrorKind Flush(bool) override { return nullptr; }
    uint64_t Tell() override { return 0; }

private:
    std::vector<uint8_t> m_data;
    size_t m_window;
};

// Writes the header into a memory block, flushes the stream, and returns the block's bytes, so the
// tests check exactly what a reader would receive.
std::vector<uint8_t> Written(TImageSurfaces* d)
{
    RefPtr<VEK::CMemoryBlock> block(new VEK::CMemoryBlock());
    RefPtr<VEK::BlockPersistStreamWrite> stream(new VEK::BlockPersistStreamWrite(block.Get()));
    EXPECT_EQ(WriteImageSurfacesHeader(d, stream.Get()), nullptr);
    EXPECT_EQ(stream->Flush(false), nullptr);
    return std::vector<uint8_t>(block->Data(), block->Data() + block->GetSize());
}

} // namespace

TEST(ImageSurfacesPersist, WritesFiveIntegersThenTheFormat)
{
    TImageSurfaces d;
    d.width = 640;
    d.height = 480;
    d.depth = 6;
    d.mipCount = 10;
    d.flags = 2;
    d.format = fmt_unorm8_bgra;
    const std::vector<uint8_t> bytes = Written(&d);
    // Five 4-byte integers (20 bytes), then two 4-byte words for the format code and name length
    // (8), then the 15 characters of "fmt_unorm8_bgra".
    ASSERT_EQ(bytes.size(), 20u + 8u + 15u);
    int32_t values[5];
    std::memcpy(values, bytes.data(), 20);
    EXPECT_EQ(values[0], 640);
    EXPECT_EQ(values[1], 480);
    EXPECT_EQ(values[2], 6);
    EXPECT_EQ(values[3], 10);
    EXPECT_EQ(values[4], 2);
    uint32_t code, length;
    std::memcpy(&code, bytes.data() + 20, 4);
    std::memcpy(&length, bytes.data() + 24, 4);
    EXPECT_EQ(code, 53u);
    EXPECT_EQ(length, 15u);
    EXPECT_EQ(std::string(bytes.begin() + 28, bytes.end()), "fmt_unorm8_bgra");
}

TEST(ImageSurfacesPersist, RoundTripThroughAnyWindow)
{
    TImageSurfaces d;
    d.width = 17;
    d.height = 9;
    d.mipCount = 5;
    d.flags = 4;
    d.format = fmt_float_bc6u;
    const std::vector<uint8_t> bytes = Written(&d);
    // Window 0 offers nothing inline, 1, 3 and 7 split fields across windows, 4 matches one
    // integer, and 64 holds the whole 42-byte header.
    for (size_t window : {0u, 1u, 3u, 4u, 7u, 64u}) {
        SourceStream stream(bytes, window);
        TImageSurfaces back;
        ASSERT_EQ(ReadImageSurfacesHeader(&back, &stream), nullptr) << window;
        EXPECT_EQ(back.width, 17);
        EXPECT_EQ(back.height, 9);
        // Depth is never set, so the round trip must carry the descriptor's default depth of 1.
        EXPECT_EQ(back.depth, 1);
        EXPECT_EQ(back.mipCount, 5);
        EXPECT_EQ(back.flags, 4);
        EXPECT_EQ(back.format, fmt_float_bc6u);
    }
}

TEST(ImageSurfacesPersist, ShortInputFailsAndChangesNothing)
{
    TImageSurfaces d;
    d.width = 3;
    d.format = fmt_unorm8_c4;
    const std::vector<uint8_t> bytes = Written(&d);
    // Every prefix shorter than the full header is tried, from empty up; the window of 5 makes
    // reads cross window edges.
    for (size_t length = 0; length < bytes.size(); ++length) {
        SourceStream stream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(length)), 5);
        TImageSurfaces back;
        EXPECT_EQ(ReadImageSurfacesHeader(&back, &stream), Errors::InvalidFormat) << length;
        // The descriptor must keep its defaults, so nothing may be stored into it until the whole
        // header has been read.
        EXPECT_EQ(back.width, 0);
        EXPECT_EQ(back.format, fmt_invalid);
    }
}
