/*
 * Exercises the process allocator and the global operator new and delete forms that route through
 * it. The helpers read the 32-bit value stored just before a block, which the tests expect to
 * equal the granted alignment, and ask the installed allocator for block sizes. The tests cover
 * every new and delete form, including aligned and nothrow ones, and the edge cases of Alloc,
 * Realloc, ReallocAligned and AllocZeroed. They also cover out-of-memory endings, the
 * thread-function wrapper with its start and exit hooks, and descriptor closing. Tests that swap
 * in another process allocator put the previous one back before their checks, so later tests see
 * the default again.
 */
#include "core/Allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Compares the address modulo the alignment with zero. The alignment must be nonzero, and an
// alignment of 1 always passes.
bool IsAligned(const void* p, uint64_t alignment)
{
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

// Returns the 4 bytes that end where the block starts. This is the field the tests expect to hold
// the block's alignment, so it is meaningful only for blocks from this allocator.
uint32_t StoredAlignment(const void* block)
{
    // Read through an integer address: the header lies outside the object the compiler knows.
    uint32_t v;
    // memcpy is used because blocks with alignment 1 or 2 leave this header address without 4-byte
    // alignment, so a direct uint32_t load could be misaligned.
    std::memcpy(&v, reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(block) - 4), 4);
    return v;
}

// Installs the default allocator on first use, so each test works whatever order the tests run in.
VEK::IAllocator& Process()
{
    EnsureDefaultAllocator();
    return *VEK::GetProcessAllocator();
}

// A size no allocator can serve without overflowing its bookkeeping.
volatile std::size_t g_hugeSize = SIZE_MAX - 8;

} // namespace

// A second EnsureDefaultAllocator call must keep the object the first one installed, and that
// object must be a CStdAllocator over StdAllocImpl.
TEST(Allocator, EnsureDefaultAllocatorInstallsOneObject)
{
    EnsureDefaultAllocator();
    VEK::IAllocator* first = VEK::GetProcessAllocator();
    ASSERT_NE(first, nullptr);
    EnsureDefaultAllocator();
    EXPECT_EQ(VEK::GetProcessAllocator(), first);
    EXPECT_NE(dynamic_cast<VEK::CStdAllocator<VEK::StdAllocImpl>*>(first), nullptr);
}

// Zero-byte requests must still return distinct non-null pointers, each 16-byte aligned and tagged
// 16.
TEST(Allocator, OperatorNewZeroGivesDistinctAlignedBlocks)
{
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(IsAligned(a, 16));
    EXPECT_TRUE(IsAligned(b, 16));
    EXPECT_EQ(StoredAlignment(a), 16u);
    ::operator delete(a);
    ::operator delete(b);
}

TEST(Allocator, NewExpressionGoesThroughOurAllocator)
{
    char* p = new char[5];
    EXPECT_EQ(StoredAlignment(p), 16u);
    // GetSize reports the requested 5 bytes, not a rounded-up capacity.
    EXPECT_EQ(Process().GetSize(p), 5u);
    delete[] p;
    auto* s = new std::string(100, 'x');
    EXPECT_EQ(StoredAlignment(s), 16u);
    EXPECT_EQ(StoredAlignment(s->data()), 16u);  // std::allocator's buffer too
    delete s;
}

namespace {

// One allocate and release pair under test. The release function also receives the size, so the
// sized-delete forms can pass it back.
struct NewForm {
    const char* name;
    void* (*allocate)(std::size_t);
    void (*release)(void*, std::size_t);
    uint32_t alignment;  // expected alignment and header value
};

// Each wrapper fixes the alignment at compile time, which turns an aligned form into a plain
// function pointer that fits NewForm.
template <std::size_t A>
void* AlignedNew(std::size_t n) { return ::operator new(n, std::align_val_t{A}); }
template <std::size_t A>
void* AlignedArrayNew(std::size_t n) { return ::operator new[](n, std::align_val_t{A}); }
template <std::size_t A>
void* AlignedNothrowNew(std::size_t n) { return ::operator new(n, std::align_val_t{A}, std::nothrow); }
template <std::size_t A>
void* AlignedNothrowArrayNew(std::size_t n) { return ::operator new[](n, std::align_val_t{A}, std::nothrow); }
template <std::size_t A>
void AlignedDelete(void* p, std::size_t) { ::operator delete(p, std::align_val_t{A}); }
template <std::size_t A>
void AlignedSizedDelete(void* p, std::size_t n) { ::operator delete(p, n, std::align_val_t{A}); }
template <std::size_t A>
void AlignedArrayDelete(void* p, std::size_t) { ::operator delete[](p, std::align_val_t{A}); }
template <std::size_t A>
void AlignedSizedArrayDelete(void* p, std::size_t n) { ::operator delete[](p, n, std::align_val_t{A}); }
template <std::size_t A>
void AlignedNothrowDelete(void* p, std::size_t) { ::operator delete(p, std::align_val_t{A}, std::nothrow); }
template <std::size_t A>
void AlignedNothrowArrayDelete(void* p, std::size_t) { ::operator delete[](p, std::align_val_t{A}, std::nothrow); }

// The plain and nothrow forms are expected to tag 16. An aligned request for 8 is raised to 16,
// and larger alignments are stored as requested.
const NewForm kNewForms[] = {
    {"new/delete", [](std::size_t n) { return ::operator new(n); }, [](void* p, std::size_t) { ::operator delete(p); }, 16},
    {"new/sized delete", [](std::size_t n) { return ::operator new(n); }, [](void* p, std::size_t n) { ::operator delete(p, n); }, 16},
    {"new[]/delete[]", [](std::size_t n) { return ::operator new[](n); }, [](void* p, std::size_t) { ::operator delete[](p); }, 16},
    {"new[]/sized delete[]", [](std::size_t n) { return ::operator new[](n); }, [](void* p, std::size_t n) { ::operator delete[](p, n); }, 16},
    {"nothrow new", [](std::size_t n) { return ::operator new(n, std::nothrow); }, [](void* p, std::size_t) { ::operator delete(p, std::nothrow); }, 16},
    {"nothrow new[]", [](std::size_t n) { return ::operator new[](n, std::nothrow); }, [](void* p, std::size_t) { ::operator delete[](p, std::nothrow); }, 16},
    {"aligned 8 (raised to 16)", AlignedNew<8>, AlignedDelete<8>, 16},
    {"aligned 32", AlignedNew<32>, AlignedDelete<32>, 32},
    {"aligned 64 sized delete", AlignedNew<64>, AlignedSizedDelete<64>, 64},
    {"aligned 4096", AlignedNew<4096>, AlignedDelete<4096>, 4096},
    {"aligned new[] 128", AlignedArrayNew<128>, AlignedArrayDelete<128>, 128},
    {"aligned new[] 256 sized delete[]", AlignedArrayNew<256>, AlignedSizedArrayDelete<256>, 256},
    {"nothrow aligned 64", AlignedNothrowNew<64>, AlignedNothrowDelete<64>, 64},
    {"nothrow aligned new[] 512", AlignedNothrowArrayNew<512>, AlignedNothrowArrayDelete<512>, 512},
};

} // namespace

TEST(Allocator, EveryNewFormIsAlignedAndTagged)
{
    for (const NewForm& form : kNewForms) {
        SCOPED_TRACE(form.name);
        // Sizes 0, 1, an odd 17 and a multi-page 5000 cover the empty, tiny, unaligned and large
        // cases.
        for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{5000}}) {
            void* p = form.allocate(size);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(IsAligned(p, form.alignment)) << size;
            EXPECT_EQ(StoredAlignment(p), form.alignment) << size;
            // A zero-byte request is expected to become a 1-byte block, so size 0 reads back as 1
            // and every other size reads back exactly.
            EXPECT_EQ(Process().GetSize(p), size ? size : 1) << size;
            // Filling the whole requested size lets a sanitizer catch a block shorter than asked
            // for. For size 0 it writes nothing.
            std::memset(p, 0xAB, size);
            form.release(p, size);
        }
    }
}

// alignas(64) makes both new and new[] pick the align_val_t overloads, so the header records 64
// instead of 16.
TEST(Allocator, OverAlignedTypesUseTheAlignedForms)
{
    struct alignas(64) Wide { char bytes[64]; };
    auto* one = new Wide;
    auto* many = new Wide[3];
    EXPECT_TRUE(IsAligned(one, 64));
    EXPECT_TRUE(IsAligned(many, 64));
    EXPECT_EQ(StoredAlignment(one), 64u);
    delete one;
    delete[] many;
}

// g_hugeSize is volatile so these calls cannot be folded away at compile time. Each nothrow form,
// aligned or not, must return null instead of throwing.
TEST(Allocator, NothrowFormsReturnNullWhenRequestCannotBeServed)
{
    EXPECT_EQ(::operator new(g_hugeSize, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](g_hugeSize, std::nothrow), nullptr);
    EXPECT_EQ(::operator new(g_hugeSize, std::align_val_t{64}, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](g_hugeSize, std::align_val_t{64}, std::nothrow), nullptr);
}

TEST(AllocatorDeathTest, ThrowingNewEndsTheProcessInsteadOfReturningNull)
{
    // The throwing forms must end the process, and the message must state the decimal byte count.
    EXPECT_DEATH((void)::operator new(g_hugeSize), "Out of memory: cannot allocate [0-9]+ bytes");
    EXPECT_DEATH((void)::operator new[](g_hugeSize, std::align_val_t{32}), "Out of memory");
}

TEST(Allocator, DeleteAndFreeOfNullDoNothing)
{
    ::operator delete(nullptr);
    ::operator delete[](nullptr);
    ::operator delete(nullptr, std::align_val_t{64});
    // Free and DefaultFree must accept null without effect, and GetSize of null is 0.
    Process().Free(nullptr);
    DefaultFree(nullptr);
    EXPECT_EQ(Process().GetSize(nullptr), 0u);
}

TEST(Allocator, AllocHonoursAlignmentAndStoresIt)
{
    // Every power of two from 1 up to 65536, which is larger than a typical page, must be honoured
    // and recorded exactly.
    for (uint64_t alignment : {1u, 2u, 4u, 8u, 16u, 64u, 1024u, 65536u}) {
        void* p = Process().Alloc(100, alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(IsAligned(p, alignment)) << alignment;
        EXPECT_EQ(StoredAlignment(p), alignment);
        EXPECT_EQ(Process().GetSize(p), 100u);
        Process().Free(p);
    }
}

TEST(Allocator, AllocRefusesWhatItCannotRecord)
{
    struct Case { uint64_t size, alignment; };
    const Case cases[] = {
        {16, 0},                      // not a power of two
        {16, 48},                     // not a power of two
        {16, uint64_t{1} << 32},      // alignment does not fit its 32-bit field
        {UINT64_MAX, 16},             // size + header overflows
        {UINT64_MAX - 20, 16},
    };
    // Each case must come back as null instead of aborting. UINT64_MAX - 20 checks that the
    // overflow is caught even though the size alone still leaves a few bytes of room.
    for (const Case& c : cases)
        EXPECT_EQ(Process().Alloc(c.size, c.alignment), nullptr) << c.size << " " << c.alignment;
}

TEST(Allocator, DefaultAllocAndFree)
{
    // DefaultAlloc is expected to write the same alignment header, so DefaultFree can release its
    // blocks.
    void* p = DefaultAlloc(40, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(IsAligned(p, 32));
    EXPECT_EQ(StoredAlignment(p), 32u);
    DefaultFree(p);
}

TEST(Allocator, ReallocOfNullStoresAlignmentOne)
{
    // A Realloc of null acts as a fresh allocation and records the smallest alignment, 1, since
    // there is no earlier alignment to keep.
    void* p = Process().Realloc(nullptr, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(StoredAlignment(p), 1u);
    EXPECT_EQ(Process().GetSize(p), 24u);
    Process().Free(p);
}

TEST(Allocator, ReallocKeepsAlignmentAndContents)
{
    for (uint64_t alignment : {16u, 256u}) {
        auto* p = static_cast<unsigned char*>(Process().Alloc(32, alignment));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 32; ++i)
            p[i] = static_cast<unsigned char>(i * 7);
        // The block grows to 100000, shrinks to 8, then grows to 64, so moves in both directions
        // are covered.
        for (uint64_t size : {100000u, 8u, 64u}) {
            // kept is taken before the move, and at most 8 bytes are compared. Tracing the sizes:
            // 32 to 100000 keeps 32, 100000 to 8 keeps 8, and 8 to 64 keeps 8, because bytes past
            // the shrink are gone.
            const uint64_t kept = std::min<uint64_t>(Process().GetSize(p), size);
            auto* q = static_cast<unsigned char*>(Process().Realloc(p, size));
            ASSERT_NE(q, nullptr);
            EXPECT_TRUE(IsAligned(q, alignment));
            // Realloc must carry the block's original alignment, 16 or 256, into the new block's
            // header.
            EXPECT_EQ(StoredAlignment(q), alignment);
            EXPECT_EQ(Process().GetSize(q), size);
            for (uint64_t i = 0; i < std::min<uint64_t>(kept, 8); ++i)
                EXPECT_EQ(q[i], static_cast<unsigned char>(i * 7)) << i;
            p = q;
        }
        Process().Free(p);
    }
}

// A Realloc that cannot be served returns null and leaves p, its contents and its size unchanged,
// so the caller still owns p and must free it.
TEST(Allocator, FailedReallocLeavesTheOldBlockValid)
{
    auto* p = static_cast<char*>(Process().Alloc(8, 16));
    std::memcpy(p, "content", 8);
    EXPECT_EQ(Process().Realloc(p, UINT64_MAX - 4), nullptr);
    EXPECT_STREQ(p, "content");
    EXPECT_EQ(Process().GetSize(p), 8u);
    Process().Free(p);
}

TEST(Allocator, ReallocAlignedMovesContentsToTheNewAlignment)
{
    // With a null block, ReallocAligned allocates a new block at the given alignment.
    void* fresh = Process().ReallocAligned(nullptr, 10, 64);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(IsAligned(fresh, 64));
    std::memcpy(fresh, "abcdefghi", 10);
    // Shrinking to 4 while raising the alignment to 512 forces a move, and only the first 4 bytes
    // carry over.
    auto* moved = static_cast<char*>(Process().ReallocAligned(fresh, 4, 512));
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(IsAligned(moved, 512));
    EXPECT_EQ(StoredAlignment(moved), 512u);
    EXPECT_EQ(std::memcmp(moved, "abcd", 4), 0);
    // A failed allocation frees the old block and returns null (ASan checks the old block is
    // not leaked).
    EXPECT_EQ(Process().ReallocAligned(moved, UINT64_MAX, 16), nullptr);
}

TEST(Allocator, AllocZeroedChecksTheProduct)
{
    // ok says whether a block is expected. alignment is the header value expected when the call
    // succeeds.
    struct Case { uint64_t count, size; bool ok; uint64_t alignment; };
    // The expected alignment is the largest power of two not above the element size, capped at 16,
    // and 1 for size 0. For example, size 12 gives 8, size 4 gives 4, and size 64 gives 16. The
    // last two cases overflow count times size and must return null.
    const Case cases[] = {
        {10, 4, true, 4},
        {3, 12, true, 8},    // an odd element size gets a power-of-two alignment
        {2, 64, true, 16},
        {0, 8, true, 8},
        {5, 0, true, 1},
        {uint64_t{1} << 33, uint64_t{1} << 31, false, 0},  // count * size overflows
        {UINT64_MAX, 2, false, 0},
    };
    for (const Case& c : cases) {
        auto* p = static_cast<unsigned char*>(Process().AllocZeroed(c.count, c.size));
        ASSERT_EQ(p != nullptr, c.ok) << c.count << " x " << c.size;
        if (!p)
            continue;
        EXPECT_EQ(StoredAlignment(p), c.alignment);
        // When count or size is 0, the loop checks no bytes, but the block is still freed.
        for (uint64_t i = 0; i < c.count * c.size; ++i)
            ASSERT_EQ(p[i], 0) << i;
        Process().Free(p);
    }
}

// Each hook runs on the default allocator without any setup. Only Hook11, Hook15 and Hook16 return
// values, and those values are pinned here.
TEST(Allocator, SharedHookBodies)
{
    VEK::IAllocator& a = Process();
    a.Hook9();
    a.Hook10();
    EXPECT_EQ(a.Hook11(), 0u);
    a.Hook12();
    a.Hook13();
    a.Hook14();
    EXPECT_TRUE(a.Hook15());
    EXPECT_TRUE(a.Hook16());
}

namespace {

// Serves blocks from the allocator it replaces and records the thread hooks.
class RecordingAllocator final : public VEK::IAllocator {
public:
    // Forwards every block operation to inner, so blocks handed out while it is installed can
    // later be freed by inner. Only the thread hooks behave differently.
    explicit RecordingAllocator(VEK::IAllocator* inner) : m_inner(inner) {}
    void* Alloc(uint64_t size, uint64_t alignment) override { return m_inner->Alloc(size, alignment); }
    void Free(void* block) override { m_inner->Free(block); }
    uint64_t GetSize(const void* block) override { return m_inner->GetSize(block); }
    void* Realloc(void* block, uint64_t size) override { return m_inner->Realloc(block, size); }
    void OnThreadStart() override { Record("start"); }
    void OnThreadExit() override { Record("exit"); }

    // The hooks fire on other threads, so events are appended under the mutex.
    void Record(const char* event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    // Returns a copy, so the caller can compare the events without holding the lock.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    VEK::IAllocator* m_inner;
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Its destructor marks in the event list the moment the thread's callable is destroyed.
struct BodyDestroyed {
    RecordingAllocator* recorder;
    ~BodyDestroyed() { recorder->Record("destroyed"); }
};

} // namespace

TEST(Allocator, RunThreadFunctionCallsHooksAroundTheBody)
{
    EnsureDefaultAllocator();
    RecordingAllocator recorder(VEK::GetProcessAllocator());
    // The recorder lives on the stack, so the previous allocator must be reinstalled before the
    // recorder goes out of scope.
    VEK::IAllocator* previous = VEK::ReplaceProcessAllocatorForTest(&recorder);

    auto destroyed = std::make_shared<BodyDestroyed>(&recorder);
    // The callable is heap-allocated and handed over without a delete here. The expected event
    // order requires RunThreadFunction to destroy it before OnThreadExit runs.
    auto* body = new std::function<uint32_t()>([&recorder, destroyed] {
        recorder.Record("body");
        return 42u;
    });
    // After this reset, the only remaining reference is the lambda's copy, so destroying the
    // callable runs ~BodyDestroyed.
    destroyed.reset();  // the callable now holds the last reference
    uint32_t exitCode = 0;
    // exitCode is captured by reference and read only after join.
    std::thread t([&] { exitCode = RunThreadFunction(body); });
    t.join();

    // Through pthreads, the exit code arrives as the thread's result.
    auto* second = new std::function<uint32_t()>([] { return 7u; });
    pthread_t thread;
    // RunThreadFunctionPosix receives the callable as the thread's void* start argument and
    // returns the exit code as the thread result.
    ASSERT_EQ(pthread_create(&thread, nullptr, RunThreadFunctionPosix, second), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);

    VEK::ReplaceProcessAllocatorForTest(previous);
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(result), 7u);
    // Each thread records start and then exit. Only the first thread's body adds "body" and
    // "destroyed" in between.
    EXPECT_EQ(recorder.Events(),
              (std::vector<std::string>{"start", "body", "destroyed", "exit", "start", "exit"}));
}

TEST(AllocatorDeathTest, RunThreadFunctionWithEmptyCallableEndsTheProcess)
{
    // Calling an empty std::function throws bad_function_call, and the process is expected to end
    // with a message naming it.
    EXPECT_DEATH(RunThreadFunction(new std::function<uint32_t()>()), "bad function call");
}

TEST(Allocator, HandleCloserClosesADescriptorOnce)
{
    // /dev/null provides a real descriptor without touching any files.
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int original = fd;
    // HandleCloser must close the descriptor and set it to -1. fcntl then failing on the old
    // number proves the close happened.
    HandleCloser(&fd);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(::fcntl(original, F_GETFD), -1);
    HandleCloser(&fd);  // already closed: nothing happens
    EXPECT_EQ(fd, -1);
}

#if defined(__SANITIZE_ADDRESS__)
namespace {

// Out of the compiler's sight, so that only the address sanitizer judges the access.
[[gnu::noinline]] char ReadAt(const char* block, std::ptrdiff_t index)
{
    // The volatile read through a computed address keeps the compiler from removing the load or
    // proving it out of bounds.
    return *reinterpret_cast<const volatile char*>(reinterpret_cast<uintptr_t>(block) + index);
}

} // namespace

// The padding of our blocks stays unaddressable, so the sanitizer still sees small overruns.
TEST(AllocatorDeathTest, SanitizerSeesOverrunsOfOurBlocks)
{
    // Reading one past a 5-byte new[] block, past a 3-byte aligned block, and before the start of
    // an aligned block must each be caught.
    EXPECT_DEATH(ReadAt(new char[5], 5), "AddressSanitizer");
    EXPECT_DEATH(ReadAt(static_cast<char*>(DefaultAlloc(3, 64)), 3), "AddressSanitizer");
    EXPECT_DEATH(ReadAt(static_cast<char*>(DefaultAlloc(3, 64)), -17), "AddressSanitizer");
}
#endif
