// The mends' byte buffer: growth that cannot have its memory answers so and leaves the bytes as
// they were; growth that cannot have double its room still takes exactly what it needs.
#include "image/ByteBuffer.h"

#include "tests/core/LimitedAllocator.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ByteBuffer, GrowthThatCannotBeHadLeavesTheBytes)
{
    std::vector<uint8_t> source(200);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 7 + 3);
    LimitedAllocator limited(100);
    ByteBuffer buffer;
    uint8_t* start = buffer.Extend(0);
    ASSERT_NE(start, nullptr);  // nothing yet, but a place
    EXPECT_TRUE(buffer.Empty());
    ASSERT_TRUE(buffer.Append(source.data(), 60));
    // Double the room (120 bytes) is past the limit; the 90 bytes needed are not.
    ASSERT_TRUE(buffer.AppendFilled(30, 0xAB));
    EXPECT_EQ(buffer.Size(), 90u);
    EXPECT_FALSE(buffer.Append(source.data(), 20));
    EXPECT_EQ(buffer.Extend(11), nullptr);
    EXPECT_FALSE(buffer.Reserve(101));
    ASSERT_EQ(buffer.Size(), 90u);
    for (size_t i = 0; i < 90; ++i)
        ASSERT_EQ(buffer.Data()[i], i < 60 ? source[i] : 0xAB) << i;
    ASSERT_TRUE(buffer.Append(source.data(), 10));  // up to the limit
    EXPECT_EQ(buffer.Data()[99], source[9]);
    buffer.Clear();
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_TRUE(buffer.Reserve(100));
    EXPECT_EQ(buffer.Extend(uint64_t(-1)), nullptr);  // more than a size can count
}
