#pragma once
// A block over one open file. Blocks opened with nothing but the read bit (open flags 0 or 1)
// read with positioned reads and no lock, so any number of threads may read one at once; all
// other blocks serialise their reads, writes, resizes and flushes on a lock of their own.
// Write never grows the file (SetSize first). Failures name the path the file was opened by.
#include "core/CriticalSection.h"
#include "fs/WinFS.h"

#include <cstdint>

namespace FS {

class CWinFS::Block : public VEK::IBlock {
public:
    // Takes ownership of the descriptor (an open file registered for sharing checks).
    Block(int fd, uint32_t openFlags, const char* name);
    ~Block() override;

    ErrorKind Read(uint64_t offset, void* destination, uint64_t size) override;
    ErrorKind Write(uint64_t offset, const void* source, uint64_t size) override;
    // The file's size; 0 when the system cannot tell it, after recording the failure.
    uint64_t GetSize() override;
    ErrorKind SetSize(uint64_t size) override;
    ErrorKind Flush(bool flushFile) override;

    // The size, or the failure of the size query ("File System Error").
    ErrorKind QuerySize(uint64_t* size) override;

    // Takes a failed output away while the block still holds it (a writable block only): the
    // file is emptied, then removed from the folder where it was opened (a symbolic link that
    // led to it stays). Reads and writes go on; closing ends the file.
    ErrorKind Discard();

    // Whether the file is still where it was opened (a writable block only): one removed or
    // moved away since, or whose folder was, gives "File Not Found".
    ErrorKind CheckInPlace();

    // Asks that the file stay an output in the making once the block closes it (a writable
    // block that created or emptied its file): the answer goes to Platform::ReleaseKeptOutput
    // when what depends on the file is done; -1 when nothing is kept.
    int KeepPendingAfterClose();

    uint32_t GetOpenFlags() const { return m_uOpenFlags; }
    const char* GetName() const { return m_szName; }

private:
    ErrorKind CheckBounds(uint64_t offset, uint64_t size);
    ErrorKind ReadUnlocked(uint64_t offset, void* destination, uint64_t size);

    int m_iFile;
    uint32_t m_uOpenFlags;
    char m_szName[260];
    CriticalSection m_lock;
};

} // namespace FS
