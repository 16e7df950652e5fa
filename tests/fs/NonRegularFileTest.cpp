// Files that are not regular files. Opened for reading (or without access) they are refused at
// once with the kind of a file that cannot be opened, as a folder is; no open waits, not even
// for a FIFO's other end. A handle that writes may still open a device.
#include "fs/FileErrors.h"
#include "fs/WinFS.h"
#include "tests/fs/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace FS::OpenFlags;

class NonRegularFile : public ::testing::Test {
protected:
    NonRegularFile() : fs(new FS::CWinFS("", true)) {}

    std::string Detail() const { return GetThreadErrorText() ? GetThreadErrorText() : ""; }

    TempFolder temp;
    RefPtr<FS::CWinFS> fs;
};

} // namespace

TEST_F(NonRegularFile, OpenForReadingIsAccessDenied)
{
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((temp / "folder").c_str(), 0700), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = temp / "socket";
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    const std::string paths[] = {temp / "fifo", temp / "folder", socketPath, "/dev/zero", "/dev/null"};
    for (const std::string& path : paths) {
        for (uint32_t flags : {uint32_t(Read), uint32_t(Read | NoReadSharing), uint32_t(Read | Raw), 0u}) {
            SCOPED_TRACE(testing::Message() << path << " flags " << flags);
            RefPtr<VEK::IBlock> block;
            EXPECT_EQ(fs->Open(&block, path.c_str(), flags), Errors::AccessDenied);
            EXPECT_EQ(Detail(), "Access Denied -> CreateFile failed with file " + path);
            EXPECT_FALSE(block);
        }
    }
    ::close(listener);
}

TEST_F(NonRegularFile, WritingHandlesStillOpenDevicesAndNeverWait)
{
    RefPtr<VEK::IBlock> block;
    ASSERT_EQ(fs->Open(&block, "/dev/null", Read | Write | Create | Truncate), nullptr) << Detail();
    EXPECT_EQ(block->Write(0, "", 0), nullptr);
    block.Reset();

    // A FIFO opened for writing alone has no reader: the open fails at once instead of
    // waiting for one.
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(fs->Open(&block, (temp / "fifo").c_str(), Write), Errors::NotReady);
    EXPECT_FALSE(block);
}
