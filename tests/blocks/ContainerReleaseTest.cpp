// The last release of a page-compressed block writes it back, dirty page, header and leading
// table, while the codec that compresses the pages is still there: whatever class the block
// is, and whether or not Flush came first.
#include "ContainerTestUtil.h"

#include "blocks/BlockCodecTable.h"

#include <gtest/gtest.h>

#include <functional>

using namespace blocktest;

namespace {

constexpr uint32_t kPage = 256;

// A codec block one class further down, counting the pages it compresses.
class CountingLZ4Block : public VEK::LZ4Block {
public:
    // Keeps a pointer to a counter owned by the caller, which must outlive the block; the tests
    // keep it on the stack outside the block's scope.
    explicit CountingLZ4Block(int* compressed) : m_compressed(compressed) {}
    // Counts each page compression and then calls LZ4Block's own Compress, so the bytes written
    // match plain LZ4Block; being an override, calls made from the base class's write-back land
    // here.
    ErrorKind Compress(const void* source, uint64_t sourceSize, void* destination, uint64_t* inOutSize) override
    {
        ++*m_compressed;
        return LZ4Block::Compress(source, sourceSize, destination, inOutSize);
    }

private:
    int* m_compressed;
};

struct ReleaseCase {
    const char* name;
    // Works on a freshly created container; returns what it must read as.
    std::function<Bytes(VEK::CPageCompressBlock*)> steps;
};

std::vector<ReleaseCase> ReleaseCases()
{
    // 3 * 256 + 40 = 808 bytes, so the data ends 40 bytes into a fourth page; the lambdas capture
    // it by value, so it outlives this function's return.
    const Bytes data = MakeData(3 * kPage + 40, 7);
    return {
        {"grown, nothing written",
         [](VEK::CPageCompressBlock* b) {
             // Growing without writing must still read back as zeros of the new size.
             EXPECT_EQ(b->SetSize(2 * kPage + 5), nullptr);
             return Bytes(2 * kPage + 5, 0);
         }},
        {"part of a page written",
         [data](VEK::CPageCompressBlock* b) {
             EXPECT_EQ(b->SetSize(data.size()), nullptr);
             // Offset 259 with 20 bytes stays inside page 1 (bytes 256 to 511); every other byte
             // must read as zero.
             EXPECT_EQ(b->Write(kPage + 3, data.data(), 20), nullptr);
             Bytes expect(data.size(), 0);
             std::copy(data.begin(), data.begin() + 20, expect.begin() + kPage + 3);
             return expect;
         }},
        {"every page written, then grown",
         [data](VEK::CPageCompressBlock* b) {
             EXPECT_EQ(b->SetSize(data.size()), nullptr);
             EXPECT_EQ(b->Write(0, data.data(), data.size()), nullptr);
             EXPECT_EQ(b->SetSize(data.size() + 2 * kPage), nullptr);
             Bytes expect = data;
             expect.resize(data.size() + 2 * kPage, 0);
             return expect;
         }},
        {"written, flushed, written again",
         [data](VEK::CPageCompressBlock* b) {
             EXPECT_EQ(b->SetSize(data.size()), nullptr);
             EXPECT_EQ(b->Write(0, data.data(), data.size()), nullptr);
             // After the flush, the write at offset 10 makes page 0 dirty again, so only the
             // release can store that change.
             EXPECT_EQ(b->Flush(false), nullptr);
             EXPECT_EQ(b->Write(10, data.data() + 500, 30), nullptr);
             Bytes expect = data;
             std::copy(data.begin() + 500, data.begin() + 530, expect.begin() + 10);
             return expect;
         }},
    };
}

// Copies the file's current bytes into a new memory block before detection, so reading never
// touches the block under test; the EXPECT_NE fails when detection does not recognise a container.
Bytes Reopened(const RefPtr<VEK::CMemoryBlock>& file)
{
    RefPtr<VEK::IBlock> opened = MemoryBlockOf(ContentOf(file.Get()));
    VEK::IBlock* raw = opened.Get();
    VEK::DetectBlockCodec(&opened, 1);
    EXPECT_NE(opened.Get(), raw) << ThreadError();
    return ContentOf(opened.Get());
}

} // namespace

TEST(ContainerRelease, LastReleaseWritesBackWithoutFlush)
{
    for (const ReleaseCase& c : ReleaseCases()) {
        for (Codec codec : {Codec::LZ4Fast, Codec::LZ4HC, Codec::Zstd}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << CodecName(codec));
            RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
            Bytes expect;
            {
                // The reference dies at the closing brace of this scope, so the write-back on
                // release happens before Reopened reads the file.
                RefPtr<VEK::CPageCompressBlock> block = NewCodecBlock(codec);
                ASSERT_EQ(block->Create(file, kPage, 0), nullptr);
                expect = c.steps(block.Get());
            }
            EXPECT_EQ(Reopened(file), expect);
        }
    }
}

TEST(ContainerRelease, WritesBackThroughTheMostDerivedCodec)
{
    for (const ReleaseCase& c : ReleaseCases()) {
        SCOPED_TRACE(c.name);
        int compressed = 0;
        RefPtr<VEK::CMemoryBlock> file(new VEK::CMemoryBlock);
        Bytes expect;
        int beforeRelease = 0;
        {
            // The block is held through its base type, so the release's write-back reaches the
            // counting override only by virtual dispatch.
            RefPtr<VEK::CPageCompressBlock> block(new CountingLZ4Block(&compressed));
            ASSERT_EQ(block->Create(file, kPage, 0), nullptr);
            expect = c.steps(block.Get());
            // Taken before the release, so the count afterwards shows only the compressions the
            // release itself did.
            beforeRelease = compressed;
        }
        // Each case leaves its current page dirty (growth marks the page it keeps).
        EXPECT_EQ(compressed, beforeRelease + 1);
        EXPECT_EQ(Reopened(file), expect);
    }
}
