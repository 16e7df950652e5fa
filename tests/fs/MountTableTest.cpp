/*
 * Checks how the mount table routes file requests. Mounts are tried by priority, then by mount
 * order, and are selected by path prefix, with the mount's root joined to the rest of the path. A
 * walk ends at the first mount that handles the request, or at a mount that does not fall through.
 * RecordingFS takes a file system's place: every call logs "name:path" and returns a fixed kind,
 * so the log shows which mounts were asked and in what order. The mount table is shared by the
 * whole process, so each test unmounts everything before and after it runs. The last two tests
 * mount the native file system as the program does and open real files, including LZ4 and Zstd
 * containers.
 */
#include "blocks/LZ4Block.h"
#include "blocks/ZstdBlock.h"
#include "fs/FileErrors.h"
#include "fs/MountTable.h"
#include "fs/WinFS.h"
#include "tests/fs/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using FS::OpenFlags::Create;
using FS::OpenFlags::Raw;
using FS::OpenFlags::Read;
using FS::OpenFlags::Truncate;
using FS::OpenFlags::Write;
// The tests OR these flags with a priority number, as in kFallThrough | 5.
constexpr int32_t kWritable = FS::MountFlags::Writable;
constexpr int32_t kFallThrough = FS::MountFlags::FallThrough;

// A file system that records the paths it is offered and answers with a fixed kind.
class RecordingFS : public FS::IFileSystem {
public:
    // Every call returns answer. NotImplemented, the default, lets a fall-through mount pass the
    // request on. nullptr handles it, and any other kind ends the walk with that kind.
    RecordingFS(std::string name, std::vector<std::string>* log, ErrorKind answer = Errors::NotImplemented)
        : m_name(std::move(name)), m_log(log), m_answer(answer)
    {
    }
    ErrorKind Note(const char* path)
    {
        // The fixture owns the log, which must outlive the file system. The path logged is the one
        // after the mount's prefix was removed and its root was joined.
        m_log->push_back(m_name + ":" + path);
        return m_answer;
    }
    ErrorKind Open(RefPtr<VEK::IBlock>*, const char* path, uint32_t) override { return Note(path); }
    // Exists has no kind to return, so only a nullptr answer counts as present.
    bool Exists(const char* path) override { return Note(path) == nullptr; }
    ErrorKind GetSize(const char* path, uint64_t*) override { return Note(path); }
    ErrorKind Delete(const char* path) override { return Note(path); }
    // Only the source path is logged.
    ErrorKind Move(const char* from, const char*) override { return Note(from); }
    ErrorKind GetAttributes(const char* path, int32_t*) override { return Note(path); }
    ErrorKind SetAttributes(const char* path, int32_t, int32_t) override { return Note(path); }
    ErrorKind CreateDirectory(const char* path) override { return Note(path); }
    ErrorKind GetFullPath(const char* path, std::string*) override { return Note(path); }
    ErrorKind GetCreationTimestamp(const char* path, uint32_t*) override { return Note(path); }
    ErrorKind GetModificationTimestamp(const char* path, uint32_t*) override { return Note(path); }
    ErrorKind SetModificationTimestamp(const char* path, uint32_t) override { return Note(path); }
    std::string GetDescription() override { return m_name; }
    ErrorKind List(std::vector<std::string>*, const char* path, std::vector<int32_t>*, std::vector<uint64_t>*,
                   std::vector<uint32_t>*, std::vector<uint32_t>*) override
    {
        return Note(path);
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
    ErrorKind m_answer;
};

class MountTableTest : public ::testing::Test {
protected:
    void SetUp() override { FS::UnmountAll(); }
    void TearDown() override { FS::UnmountAll(); }

    // The local RefPtr drops its reference on return, and the mount table keeps its own reference.
    // A failed ASSERT_EQ here returns only from this helper, not from the test.
    void MountRecorder(const char* name, const char* prefix, int32_t flags, ErrorKind answer = Errors::NotImplemented,
                       const char* root = "")
    {
        RefPtr<RecordingFS> fs(new RecordingFS(name, &log, answer));
        ASSERT_EQ(FS::MountFileSystem(prefix, root, "test", fs.Get(), flags, {}), nullptr);
    }

    // The program's mount: the native file system at the empty prefix, writable, fall through.
    void MountNative()
    {
        RefPtr<FS::CWinFS> native(new FS::CWinFS("", true));
        ASSERT_EQ(FS::MountFileSystem("", "", "native", native.Get(), 0x30000, {}), nullptr);
    }

    std::vector<std::string> log;
};

TEST_F(MountTableTest, PrefixAndRootGetASeparator)
{
    struct Case {
        const char* given;
        const char* stored;
    };
    // A missing separator is added as '/'. A separator already present, '/' or '\\', is kept. An
    // empty prefix or root stays empty.
    const Case cases[] = {{"data", "data/"}, {"data/", "data/"}, {"data\\", "data\\"}, {"", ""}};
    for (const Case& c : cases) {
        FS::MountPoint mountPoint;
        mountPoint.prefix = c.given;
        mountPoint.root = c.given;
        mountPoint.fileSystem = new RecordingFS("x", &log);
        EXPECT_EQ(FS::Mount(mountPoint), nullptr);
        EXPECT_EQ(mountPoint.prefix, c.stored);
        EXPECT_EQ(mountPoint.root, c.stored);
    }
}

TEST_F(MountTableTest, HighestPriorityFirstLatestMountedFirstAmongEquals)
{
    MountRecorder("m1", "", kFallThrough | 0);
    MountRecorder("m2", "", kFallThrough | 5);
    MountRecorder("m3", "", kFallThrough | 0);
    MountRecorder("minus", "", kFallThrough | 0xFFFF);  // -1 sorts below 0
    int32_t attributes = 0;
    // Every mount answers NotImplemented and falls through, so all of them are asked and the call
    // ends with FileNotFound.
    EXPECT_EQ(FS::GetFileAttributes("p", &attributes), Errors::FileNotFound);
    // m2 has priority 5 and comes first. Then come the two mounts at 0, with m3, mounted later,
    // ahead of m1. minus comes last.
    EXPECT_EQ(log, (std::vector<std::string>{"m2:p", "m3:p", "m1:p", "minus:p"}));
}

TEST_F(MountTableTest, HandlingMountEndsTheWalkAndNonFallThroughStopsIt)
{
    MountRecorder("low", "", kFallThrough, nullptr);
    MountRecorder("stop", "", 1);  // not handling, no fall through
    MountRecorder("top", "", kFallThrough | 2);
    int32_t attributes = 0;
    // stop does not handle the request and does not fall through. So low, which would answer
    // nullptr, is never asked.
    EXPECT_EQ(FS::GetFileAttributes("p", &attributes), Errors::FileNotFound);
    EXPECT_EQ(log, (std::vector<std::string>{"top:p", "stop:p"}));

    FS::UnmountAll();
    log.clear();
    MountRecorder("low", "", kFallThrough, nullptr);
    // An answer other than NotImplemented ends the walk and reaches the caller, even from a mount
    // that falls through.
    MountRecorder("top", "", kFallThrough | 2, Errors::AccessDenied);
    EXPECT_EQ(FS::GetFileAttributes("p", &attributes), Errors::AccessDenied);
    EXPECT_EQ(log, (std::vector<std::string>{"top:p"}));
}

TEST_F(MountTableTest, PrefixesSelectMountsAndRootsAreJoined)
{
    MountRecorder("other", "q/", kFallThrough | 3);
    MountRecorder("p", "p/", kFallThrough, Errors::NotImplemented, "r/");
    int32_t attributes = 0;
    FS::GetFileAttributes("p/x", &attributes);
    // other has the higher priority, but its prefix q/ does not match, so it is never offered the
    // path. p strips p/ and joins its root r/, giving r/x.
    EXPECT_EQ(log, (std::vector<std::string>{"p:r/x"}));

    log.clear();
    // A path that no prefix matches reaches no file system. Reading reports FileNotFound, and
    // creating a folder reports PathNotFound.
    EXPECT_EQ(FS::GetFileAttributes("z/x", &attributes), Errors::FileNotFound);
    EXPECT_EQ(FS::CreateDirectory("z/x"), Errors::PathNotFound);
    EXPECT_TRUE(log.empty());
}

TEST_F(MountTableTest, WriteRequestsNeedAWritableMount)
{
    MountRecorder("lower", "", kWritable | kFallThrough, nullptr);
    MountRecorder("guard", "", 1);  // read-only, no fall through
    // The read-only guard is not asked about the write, yet its lack of fall through still ends
    // the walk before the writable lower mount.
    EXPECT_EQ(FS::CreateDirectory("d"), Errors::PathNotFound);
    EXPECT_TRUE(log.empty());
    uint32_t seconds = 0;
    FS::GetModificationTimestamp("d", &seconds);  // a read request reaches it
    EXPECT_EQ(log, (std::vector<std::string>{"guard:d"}));

    FS::UnmountAll();
    log.clear();
    MountRecorder("lower", "", kWritable | kFallThrough, nullptr);
    // A read-only mount that falls through is passed over for the write, so lower handles it.
    MountRecorder("passing", "", kFallThrough | 1);  // read-only, fall through
    EXPECT_EQ(FS::CreateDirectory("d"), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"lower:d"}));
}

TEST_F(MountTableTest, CreatingAFolderEndsAtTheFirstWritableMountWhateverItsResult)
{
    MountRecorder("lower", "", kWritable | kFallThrough, nullptr);
    MountRecorder("upper", "", kWritable | kFallThrough | 1, Errors::FileNotFound);
    // upper is writable and its FileNotFound answer is returned, so lower, which would succeed, is
    // never asked.
    EXPECT_EQ(FS::CreateDirectory("d"), Errors::FileNotFound);
    EXPECT_EQ(log, (std::vector<std::string>{"upper:d"}));
}

TEST_F(MountTableTest, JoinedSubPathsTooLongAreNotHandled)
{
    MountRecorder("short", "", kFallThrough, nullptr);
    MountRecorder("rooted", "", kFallThrough | 1, nullptr, "root/");
    // root/ is 5 bytes, so fits joins to 5 + 4089 = 4094 characters plus the terminator. tooLong
    // would need 4096 bytes.
    const std::string fits(4095 - 5 - 1, 'a');  // root + rest + 1 = 4095
    const std::string tooLong(4095 - 5, 'a');   // root + rest + 1 = 4096
    int32_t attributes = 0;
    EXPECT_EQ(FS::GetFileAttributes(fits.c_str(), &attributes), nullptr);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 12), "rooted:root/");
    log.clear();
    // The rooted mount is passed over as if it did not handle the request. short, which has no
    // root, gets the 4090-character path as it is.
    EXPECT_EQ(FS::GetFileAttributes(tooLong.c_str(), &attributes), nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 7), "short:a");
}

TEST_F(MountTableTest, ExistsAndUnmountAll)
{
    MountRecorder("yes", "", kFallThrough, nullptr);
    EXPECT_TRUE(FS::FileExists("x"));
    // An empty path is answered false without asking any mount, so the log holds only the request
    // for x.
    EXPECT_FALSE(FS::FileExists(""));
    EXPECT_EQ(log, (std::vector<std::string>{"yes:x"}));

    RefPtr<RecordingFS> fs(new RecordingFS("held", &log));
    EXPECT_EQ(fs->GetRefCount(), 1);
    // The mount table's reference raises the count to 2, and UnmountAll drops it back to 1.
    FS::MountFileSystem("", "", "test", fs.Get(), 0, {});
    EXPECT_EQ(fs->GetRefCount(), 2);
    FS::UnmountAll();
    EXPECT_EQ(fs->GetRefCount(), 1);
    EXPECT_FALSE(FS::FileExists("x"));
}

TEST_F(MountTableTest, OpeningThroughTheProgramsMount)
{
    MountNative();
    TempFolder temp;
    temp.WriteFile("present.bin", "bytes");
    RefPtr<VEK::IBlock> block;

    EXPECT_EQ(FS::OpenFile(&block, (temp / "present.bin").c_str(), Read), nullptr);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetSize(), 5u);

    EXPECT_EQ(FS::OpenFile(&block, (temp / "missing.bin").c_str(), Read), Errors::FileNotFound);
    EXPECT_FALSE(block);
    EXPECT_EQ(FS::OpenFile(&block, (temp / "nofolder/x.bin").c_str(), Read), Errors::FileNotFound);
    // A missing folder reads as FileNotFound when only reading, but as PathNotFound once the open
    // may create the file.
    EXPECT_EQ(FS::OpenFile(&block, (temp / "nofolder/x.bin").c_str(), Read | Write | Create), Errors::PathNotFound);
    EXPECT_EQ(FS::OpenFile(&block, (temp / "bad:name").c_str(), Read), Errors::FileNotFound);
    // A name with ':' reads as not found, while a reserved device name such as con gets its own
    // kind.
    EXPECT_EQ(FS::OpenFile(&block, (temp / "con").c_str(), Read), Errors::ReservedWinName);
    EXPECT_FALSE(block);

    // "Sharing Violation" is the mount's answer and reaches the caller.
    RefPtr<VEK::IBlock> source;
    ASSERT_EQ(FS::OpenFile(&source, (temp / "present.bin").c_str(), Read), nullptr);
    // source still holds the file open for reading, so this open is refused and the file keeps its
    // bytes.
    EXPECT_EQ(FS::OpenFile(&block, (temp / "present.bin").c_str(), 0x0F), Errors::SharingViolation);
    EXPECT_FALSE(block);
    EXPECT_EQ(temp.ReadFile("present.bin"), "bytes");

    int32_t attributes = 0;
    EXPECT_EQ(FS::GetFileAttributes(temp.Path().c_str(), &attributes), nullptr);
    EXPECT_EQ(attributes, 1);
    EXPECT_TRUE(FS::FileExists((temp / "present.bin").c_str()));
    // One call creates both made and made/deep.
    EXPECT_EQ(FS::CreateDirectory((temp / "made/deep").c_str()), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(temp / "made/deep"));
    uint32_t seconds = 0;
    EXPECT_EQ(FS::GetModificationTimestamp((temp / "present.bin").c_str(), &seconds), nullptr);
    EXPECT_NE(seconds, 0u);
}

// Writes data as a page-compressed container of the codec into the file at path.
template <class Codec>
void WriteContainer(const std::string& path, const std::string& data)
{
    // The native file system is used directly, not through the mount table, so the container's
    // bytes land in the file exactly as the codec writes them.
    RefPtr<FS::CWinFS> fs(new FS::CWinFS("", true));
    RefPtr<VEK::IBlock> file;
    ASSERT_EQ(fs->Open(&file, path.c_str(), Read | Write | Create | Truncate), nullptr);
    RefPtr<Codec> container(new Codec);
    ASSERT_EQ(container->Create(file, 65536, 0), nullptr);
    ASSERT_EQ(container->SetSize(data.size()), nullptr);
    ASSERT_EQ(container->Write(0, data.data(), data.size()), nullptr);
    // Flush pushes the container's content to the file before the test reads the file back.
    ASSERT_EQ(container->Flush(false), nullptr);
}

TEST_F(MountTableTest, CompressedContainersReadDecompressedUnlessRawOrWritten)
{
    MountNative();
    TempFolder temp;
    std::string data;
    // The data is about 50000 short repeating entries, so the stored container comes out smaller
    // than the data, as the size check on tex.lz4 confirms.
    for (int i = 0; i < 50000; ++i)
        data += "texel " + std::to_string(i % 97) + ";";
    WriteContainer<VEK::LZ4Block>(temp / "tex.lz4", data);
    WriteContainer<VEK::ZstdBlock>(temp / "tex.zst", data);
    const std::string stored = temp.ReadFile("tex.lz4");
    ASSERT_EQ(stored.substr(0, 4), "LZ4 ");
    ASSERT_LT(stored.size(), data.size());

    for (const char* name : {"tex.lz4", "tex.zst"}) {
        SCOPED_TRACE(name);
        RefPtr<VEK::IBlock> block;
        // Opened for reading through the mount, each container reads back as the decompressed
        // data, at the data's original size.
        ASSERT_EQ(FS::OpenFile(&block, (temp / name).c_str(), Read), nullptr);
        ASSERT_EQ(block->GetSize(), data.size());
        std::string back(data.size(), '\0');
        ASSERT_EQ(block->Read(0, back.data(), back.size()), nullptr);
        EXPECT_TRUE(back == data);
    }

    // Opening with Raw, or with write access, gives the container's own bytes instead: the stored
    // size and the LZ4 header.
    for (uint32_t flags : {Read | Raw, Read | Write}) {
        SCOPED_TRACE(flags);
        RefPtr<VEK::IBlock> block;
        ASSERT_EQ(FS::OpenFile(&block, (temp / "tex.lz4").c_str(), flags), nullptr);
        ASSERT_EQ(block->GetSize(), stored.size());
        char head[4];
        ASSERT_EQ(block->Read(0, head, 4), nullptr);
        EXPECT_EQ(std::memcmp(head, "LZ4 ", 4), 0);
    }

    // A file that only starts like a container reads as its own bytes.
    temp.WriteFile("fake.lz4", std::string("LZ4 ") + std::string(20, '\0'));
    temp.WriteFile("short.lz4", "LZ4");
    // fake.lz4 is the header followed by zeros, and short.lz4 is shorter than the header. Both
    // open, and each block's size equals the file's size on disk.
    for (const char* name : {"fake.lz4", "short.lz4"}) {
        RefPtr<VEK::IBlock> block;
        ASSERT_EQ(FS::OpenFile(&block, (temp / name).c_str(), Read), nullptr);
        EXPECT_EQ(block->GetSize(), temp.ReadFile(name).size());
    }
}

} // namespace
