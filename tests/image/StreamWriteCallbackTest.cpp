// The image writer's sink: bytes reach the write stream in order, small pieces inline and large
// ones through Serialize; TGA files come out uncompressed once run-length encoding is off.
#include "image/StreamWriteCallback.h"
#include "image/ImageWriter.h"

#include "blocks/MemoryBlock.h"
#include "blocks/PersistStreamWrite.h"

#include <gtest/gtest.h>

#include <vector>

TEST(StreamWriteCallback, BytesArriveInOrder)
{
    RefPtr<VEK::CMemoryBlock> block(new VEK::CMemoryBlock());
    RefPtr<VEK::BlockPersistStreamWrite> stream(new VEK::BlockPersistStreamWrite(block.Get()));
    std::vector<uint8_t> expected;
    for (int32_t size : {4, 124, 20, 1000000, 0, 3}) {
        std::vector<uint8_t> piece(static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i)
            piece[size_t(i)] = uint8_t(expected.size() + size_t(i) * 31);
        StreamWriteCallback(&stream, piece.data(), size);
        expected.insert(expected.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(stream->GetRefCount(), 1);
    ASSERT_EQ(stream->Flush(false), nullptr);
    ASSERT_EQ(block->GetSize(), expected.size());
    EXPECT_EQ(std::memcmp(block->Data(), expected.data(), expected.size()), 0);
}

TEST(StreamWriteCallback, TgaWithoutRunLengthEncoding)
{
    DisableTgaRunLengthEncoding();
    RefPtr<VEK::CMemoryBlock> block(new VEK::CMemoryBlock());
    RefPtr<VEK::BlockPersistStreamWrite> stream(new VEK::BlockPersistStreamWrite(block.Get()));
    const uint8_t pixels[4 * 4 * 3] = {};  // one colour: run-length encoding would shrink it
    ASSERT_EQ(WriteImageFile(ImageFileKind::Tga, StreamWriteCallback, &stream, 4, 4, 3, pixels, 12), nullptr);
    ASSERT_EQ(stream->Flush(false), nullptr);
    ASSERT_GE(block->GetSize(), 18u + 48u);
    EXPECT_EQ(block->Data()[2], 2);  // image type 2: uncompressed true colour
}
