#include "platform/ShareMarks.h"

#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/PrivateFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Platform {

namespace {

using Clock = std::chrono::steady_clock;

// Byte offsets of the four marks in a mark file.
enum Mark : off_t { HasRead, HasWrite, DeniesRead, DeniesWrite, MarkCount };

// A guard is held for a few system calls; one held longer belongs to a process that is stuck,
// or not ours, and a run goes on without marks rather than wait for it.
constexpr auto kGuardPatience = std::chrono::seconds(2);
// A closing handle only looks whether it was the last one; a file it leaves is swept later.
constexpr auto kUnmarkPatience = std::chrono::milliseconds(50);
// More entries than the marks of most builds hold at once: beyond this the folder likely holds
// leftovers of killed processes, and the first mark of a process sweeps them.
constexpr size_t kCrowdedFolder = 64;
// Mark files in use met one after another that end a sweep of a folder crowded by live marks.
constexpr size_t kInUseInARow = 16;

std::atomic<ShareMarksLostHandler> g_lostHandler{nullptr};
std::atomic<bool> g_lostTold{false};

void TellMarksLost(const std::string& folder)
{
    if (!g_lostTold.exchange(true))
        if (ShareMarksLostHandler handler = g_lostHandler.load())
            handler(folder.c_str());
}

// Files whose mark file could not be had in time: later opens of them in this process go on
// without marks at once instead of waiting again.
class GivenUpFiles {
public:
    bool Contains(dev_t dev, ino_t ino)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_files.count({dev, ino}) != 0;
    }
    void Add(dev_t dev, ino_t ino)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_files.insert({dev, ino});
    }

private:
    std::mutex m_lock;
    std::set<std::pair<dev_t, ino_t>> m_files;
};

GivenUpFiles& GivenUp()
{
    static GivenUpFiles files;
    return files;
}

bool TryGuard(int fd)
{
    int r;
    do
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// Takes the flock of fd, trying again in growing pauses until deadline.
bool TakeGuard(int fd, Clock::time_point deadline)
{
    auto pause = std::chrono::microseconds(50);
    while (!TryGuard(fd)) {
        const int failure = errno;
        const Clock::time_point now = Clock::now();
        if (failure != EWOULDBLOCK || now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

void DropGuard(int fd)
{
    while (::flock(fd, LOCK_UN) != 0 && errno == EINTR) {
    }
}

bool IsOurs(const struct stat& st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool IsLinkedAt(int folderFd, const std::string& name, int fd)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Takes the folder's own flock through an open description of its own, so that threads of one
// process exclude each other as processes do. Returns the descriptor that holds it (closing it
// lets go), or -1 when it cannot be had by deadline.
int LockFolder(int folderFd, Clock::time_point deadline)
{
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && !TakeGuard(fd, deadline)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the entry under name unless it is a mark file of ours. Called with the folder's flock
// held, which every such removal takes: the entry cannot change between the look and the
// removal (no other user may write the folder, and ours remove only their own files), so two of
// our processes can never each remove what is there and make a mark file of their own.
bool RemoveForeignEntry(int folderFd, const std::string& name)
{
    struct stat st;
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (IsOurs(st))
        return true;
    return ::unlinkat(folderFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT;
}

int OpenMarkFile(int folderFd, const std::string& name, int flags)
{
    int fd;
    do
        fd = ::openat(folderFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the mark file name with its guard taken, making it when missing, or -1 when that
// cannot be done by deadline. A closing handle may remove the file between our open and our
// guard; the file then found under the name is taken instead. Whatever else sits under the
// name goes first: never waited for, never marked in.
int OpenGuarded(int folderFd, const std::string& name, Clock::time_point deadline)
{
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 && Clock::now() >= deadline)
            return -1;
        const int fd = OpenMarkFile(folderFd, name, O_CREAT);
        if (fd >= 0) {
            struct stat st;
            if (::fstat(fd, &st) != 0) {
                ::close(fd);
                return -1;
            }
            if (IsOurs(st)) {
                if (!TakeGuard(fd, deadline)) {
                    ::close(fd);
                    return -1;
                }
                if (IsLinkedAt(folderFd, name, fd))
                    return fd;
                ::close(fd);
                continue;
            }
            ::close(fd);
        } else {
            struct stat st;
            if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || IsOurs(st))
                return -1;
        }
        const int folderLock = LockFolder(folderFd, deadline);
        if (folderLock < 0)
            return -1;
        const bool removed = RemoveForeignEntry(folderFd, name);
        ::close(folderLock);
        if (!removed)
            return -1;
    }
}

struct flock LockRange(short type, off_t at, off_t length)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = length;
    return lock;
}

bool SetLock(int fd, short type, off_t at, off_t length)
{
    struct flock lock = LockRange(type, at, length);
    int r;
    do
        r = ::fcntl(fd, F_OFD_SETLK, &lock);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// Whether another open description holds a mark in [at, at + length).
bool MarkedByOthers(int fd, off_t at, off_t length = 1)
{
    struct flock lock = LockRange(F_WRLCK, at, length);
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// Removes the mark file name when no handle keeps marks in it, under the protocol every
// removal of a mark file follows: with its guard held (a process about to mark finds it
// unlinked once it has the guard, and makes a new one) and only while it is still the file
// under that name. False when a handle keeps marks in it.
bool RemoveWhenUnmarked(int folderFd, const std::string& name, int fd)
{
    if (MarkedByOthers(fd, 0, MarkCount))
        return false;
    if (IsLinkedAt(folderFd, name, fd))
        ::unlinkat(folderFd, name.c_str(), 0);
    return true;
}

// Sweeps one entry of the folder, with the folder's flock held: false when it is a mark file in
// use (marked, or its guard held), which stays.
bool SweepEntry(int folderFd, const std::string& name)
{
    const int fd = OpenMarkFile(folderFd, name, 0);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !IsOurs(st)) {
        if (fd >= 0 || errno != ENOENT)
            RemoveForeignEntry(folderFd, name);
        if (fd >= 0)
            ::close(fd);
        return true;
    }
    const bool swept = TryGuard(fd) && RemoveWhenUnmarked(folderFd, name, fd);
    ::close(fd);
    return swept;
}

// Two hexadecimal numbers joined by '-', as ShareMarkName writes them.
bool IsMarkName(const char* name)
{
    const char* dash = std::strchr(name, '-');
    if (!dash || dash == name || dash[1] == 0)
        return false;
    for (const char* c = name; *c; ++c)
        if (c != dash && !((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f')))
            return false;
    return true;
}

// Sweeps a crowded folder: mark files nobody holds marks in go, and entries that are not our
// mark files with them. Nobody is waited for: a file whose guard is held is in use, and a
// folder another process is sweeping is left to it. A folder crowded by the marks of a large
// parallel build is not walked whole by each of its runs: a walk ends after a row of files in
// use, and begins at a place of its own in each process, so that leftovers anywhere in the
// folder are met by some run.
void SweepWhenCrowded(int folderFd)
{
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* listing = ::fdopendir(listFd);
    if (!listing) {
        ::close(listFd);
        return;
    }
    size_t entries = 0;
    std::vector<std::string> marks;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ++entries;
        if (IsMarkName(entry->d_name))
            marks.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    if (entries <= kCrowdedFolder)
        return;
    const int folderLock = LockFolder(folderFd, Clock::now());
    if (folderLock < 0)
        return;
    const size_t start = marks.empty() ? 0 : static_cast<size_t>(::getpid()) % marks.size();
    size_t inUseInARow = 0;
    for (size_t i = 0; i < marks.size() && inUseInARow < kInUseInARow; ++i)
        inUseInARow = SweepEntry(folderFd, marks[(start + i) % marks.size()]) ? 0 : inUseInARow + 1;
    ::close(folderLock);
}

struct MarkFolder {
    std::string path;
    int fd = -1;  // the checked folder, kept open for the life of the process
};

const MarkFolder& Folder()
{
    static const MarkFolder folder = [] {
        MarkFolder made;
        made.path = ShareMarkFolder(GetCurrentUserId());
        // A failure here is no failure of the open that asked for marks.
        const uint32_t lastError = GetLastFileError();
        made.fd = OpenPrivateFolder(made.path.c_str());
        SetLastFileError(lastError);
        if (made.fd >= 0)
            SweepWhenCrowded(made.fd);
        return made;
    }();
    return folder;
}

} // namespace

std::string ShareMarkFolder(uint32_t uid)
{
    return "/tmp/.texmill-marks-" + std::to_string(uid);
}

std::string ShareMarkName(dev_t dev, ino_t ino)
{
    char name[48];
    std::snprintf(name, sizeof(name), "%llx-%llx", static_cast<unsigned long long>(dev),
                  static_cast<unsigned long long>(ino));
    return name;
}

void SetShareMarksLostHandler(ShareMarksLostHandler handler)
{
    g_lostHandler.store(handler);
}

int MarkShareAcrossProcesses(dev_t dev, ino_t ino, uint32_t access, uint32_t share, bool* conflicts)
{
    *conflicts = false;
    if (access == 0)
        return -1;
    const MarkFolder& folder = Folder();
    if (folder.fd < 0) {
        TellMarksLost(folder.path);
        return -1;
    }
    if (GivenUp().Contains(dev, ino))
        return -1;
    const int fd = OpenGuarded(folder.fd, ShareMarkName(dev, ino), Clock::now() + kGuardPatience);
    if (fd < 0) {
        GivenUp().Add(dev, ino);
        TellMarksLost(folder.path);
        return -1;
    }
    *conflicts = ((access & FileAccess::Read) && MarkedByOthers(fd, DeniesRead)) ||
                 ((access & FileAccess::Write) && MarkedByOthers(fd, DeniesWrite)) ||
                 (!(share & FileShare::Read) && MarkedByOthers(fd, HasRead)) ||
                 (!(share & FileShare::Write) && MarkedByOthers(fd, HasWrite));
    if (*conflicts) {
        // The holder keeps the file; closing drops the guard.
        ::close(fd);
        return -1;
    }
    if (access & FileAccess::Read)
        SetLock(fd, F_RDLCK, HasRead, 1);
    if (access & FileAccess::Write)
        SetLock(fd, F_RDLCK, HasWrite, 1);
    if (!(share & FileShare::Read))
        SetLock(fd, F_RDLCK, DeniesRead, 1);
    if (!(share & FileShare::Write))
        SetLock(fd, F_RDLCK, DeniesWrite, 1);
    DropGuard(fd);
    return fd;
}

void UnmarkShareAcrossProcesses(int markFd, dev_t dev, ino_t ino)
{
    if (markFd < 0)
        return;
    // Our marks go before the look, so that of two handles closing at once at least the one
    // that looks last finds the file unmarked.
    SetLock(markFd, F_UNLCK, 0, 0);
    if (TakeGuard(markFd, Clock::now() + kUnmarkPatience))
        RemoveWhenUnmarked(Folder().fd, ShareMarkName(dev, ino), markFd);
    ::close(markFd);
}

} // namespace Platform
