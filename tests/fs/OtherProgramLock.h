#pragma once
// A lock that another program holds on a file, as build scripts, editors, databases and backup
// tools take them: a child process takes it without waiting (flock, or a whole-file POSIX or
// open-file-description record lock, shared or exclusive) and keeps it until the holder goes.
// Held() tells whether the system granted it.
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

enum class LockKind { FlockShared, FlockExclusive, RecordShared, RecordExclusive, OfdShared, OfdExclusive };

inline const char* LockKindName(LockKind kind)
{
    switch (kind) {
    case LockKind::FlockShared: return "flock shared";
    case LockKind::FlockExclusive: return "flock exclusive";
    case LockKind::RecordShared: return "lockf shared";
    case LockKind::RecordExclusive: return "lockf exclusive";
    case LockKind::OfdShared: return "OFD shared";
    case LockKind::OfdExclusive: return "OFD exclusive";
    }
    return "?";
}

class OtherProgramLock {
public:
    OtherProgramLock(const std::string& path, LockKind kind)
    {
        // Close on exec: a program started meanwhile (a run under test) must not keep the holder
        // from hearing that it may let go.
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const char taken = Take(path, kind) ? 'y' : 'n';
            char ignored;
            if (::write(ready[1], &taken, 1) == 1)
                while (::read(release[0], &ignored, 1) > 0) {
                }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char taken = 'n';
        m_held = m_pid > 0 && ::read(ready[0], &taken, 1) == 1 && taken == 'y';
        ::close(ready[0]);
    }

    ~OtherProgramLock()
    {
        if (m_release >= 0)
            ::close(m_release);
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    OtherProgramLock(const OtherProgramLock&) = delete;
    OtherProgramLock& operator=(const OtherProgramLock&) = delete;

    bool Held() const { return m_held; }

private:
    static bool Take(const std::string& path, LockKind kind)
    {
        int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0)
            fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return false;
        struct flock whole = {};
        whole.l_whence = SEEK_SET;  // from 0 to the end, whatever the file's size
        switch (kind) {
        case LockKind::FlockShared: return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
        case LockKind::FlockExclusive: return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        case LockKind::RecordShared: whole.l_type = F_RDLCK; return ::fcntl(fd, F_SETLK, &whole) == 0;
        case LockKind::RecordExclusive: whole.l_type = F_WRLCK; return ::fcntl(fd, F_SETLK, &whole) == 0;
        case LockKind::OfdShared: whole.l_type = F_RDLCK; return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
        case LockKind::OfdExclusive: whole.l_type = F_WRLCK; return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
        }
        return false;
    }

    pid_t m_pid = -1;
    int m_release = -1;
    bool m_held = false;
};
