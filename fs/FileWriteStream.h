#pragma once
// Writing a file through the mount table: the file is created or emptied (open flags 15) and a
// write stream is put over it. The stream holds the only reference to the file's block, so
// releasing it closes the file.
#include "blocks/PersistStreamWrite.h"

#include <utility>

// On failure *out is left as it was: "Path Not Found" when no mount could create the file (a
// missing folder among them), else the kind of the mount that handled it.
ErrorKind OpenFileForWrite(RefPtr<VEK::BlockPersistStreamWrite>* out, const char* path);

// For a file written whole: whether the file *stream writes is still where it was opened. On
// Windows an open file cannot be deleted; here a file removed (or moved away) while it was
// written is a lost output: "File Not Found". A stream over another file system's block passes.
ErrorKind CheckFileWriteInPlace(VEK::BlockPersistStreamWrite* stream);

// For a write that must not leave a broken file behind: empties the file *stream writes, and
// removes it (the file behind a symbolic link; the link stays) while the stream still holds it,
// so no other process can have opened it for writing meanwhile, then releases the stream. A stream over a
// file this file system cannot remove is released and its kind returned.
ErrorKind DiscardFileWrite(RefPtr<VEK::BlockPersistStreamWrite>* stream);

// A file written whole that stays an output in the making after its stream is released, until
// what depends on it is done (the cache's record of it): should a signal or a crash end the
// process first, the file is taken away as an unfinished output is, unless another process has
// changed it meanwhile. Releasing it, or its end, lets the file go for good.
class KeptFileWrite {
public:
    KeptFileWrite() = default;
    explicit KeptFileWrite(int entry) : m_entry(entry) {}
    KeptFileWrite(KeptFileWrite&& other) noexcept : m_entry(std::exchange(other.m_entry, -1)) {}
    KeptFileWrite& operator=(KeptFileWrite&& other) noexcept;
    KeptFileWrite(const KeptFileWrite&) = delete;
    KeptFileWrite& operator=(const KeptFileWrite&) = delete;
    ~KeptFileWrite() { Release(); }

    void Release();

private:
    int m_entry = -1;
};

// Asks that the file *stream writes be kept so once the stream is released. A stream over
// another file system's block, or over a file it neither created nor emptied, keeps nothing.
KeptFileWrite KeepFileWritePending(VEK::BlockPersistStreamWrite* stream);
