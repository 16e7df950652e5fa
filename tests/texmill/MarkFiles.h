#pragma once
// The share-mark files of runs, as tests reach them: where a file's mark lives, and a guard held
// on it. A run that opens a file takes its mark file's guard for a few system calls, with the
// file already open; while another process holds the guard, the run waits there (about two
// seconds at most, then it warns and goes on), so a test can act on a run's file between its
// open and its first byte.
#include "platform/PrivateFolder.h"
#include "platform/ShareMarks.h"
#include "tests/fs/OtherProgramLock.h"
#include "tests/texmill/CliRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

// The mark file of the file at path, in the mark folder of uid.
inline std::string MarkOf(const std::string& path, uid_t uid = ::geteuid())
{
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return Platform::ShareMarkFolder(uid) + "/" + Platform::ShareMarkName(st.st_dev, st.st_ino);
}

// An empty file of uid's, in place of whatever the name held: a mark folder's names come from
// inodes, which are reused, so a run that another test killed may have left a mark file under
// the name of a file made later.
inline void WriteOwned(const std::string& path, uid_t uid)
{
    std::filesystem::remove_all(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc).close();
    EXPECT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
}

// Holds the guard of the existing file at path, for runs of the user uid (another user's needs
// root, which makes that user's mark folder when it is missing).
class MarkGuard {
public:
    explicit MarkGuard(const std::string& path, uid_t uid = ::geteuid())
    {
        const std::string folder = Platform::ShareMarkFolder(uid);
        if (uid == ::geteuid()) {
            EXPECT_TRUE(Platform::EnsurePrivateFolder(folder.c_str()));
        } else {
            ::mkdir(folder.c_str(), 0700);
            EXPECT_EQ(::lchown(folder.c_str(), uid, uid), 0) << folder;
        }
        const std::string mark = MarkOf(path, uid);
        WriteOwned(mark, uid);
        m_lock = std::make_unique<OtherProgramLock>(mark, LockKind::FlockExclusive);
        EXPECT_TRUE(m_lock->Held()) << mark;
    }
    void Release() { m_lock.reset(); }

private:
    std::unique_ptr<OtherProgramLock> m_lock;
};

// Waits until the run holds the file at path (absolute) open; false after a minute.
inline bool WaitUntilOpen(const CliProcess& run, const std::string& path)
{
    const std::string fds = "/proc/" + std::to_string(run.Pid()) + "/fd";
    for (int waited = 0; waited < 60000; waited += 2) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(entry.path(), linkError).string() == path)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
