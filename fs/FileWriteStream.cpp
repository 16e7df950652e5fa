/*
 * Opens a file for whole writing through the mount table and puts a write stream over it. The
 * other helpers look through a stream at its block and act only when that block is a
 * CWinFS::Block: to check it is still in place, to empty and remove it, or to keep it pending
 * after close. KeptFileWrite owns one kept-output entry, with -1 meaning none, and gives it back
 * to the platform when it is released, moved onto or destroyed.
 */
#include "fs/FileWriteStream.h"

#include "fs/FileErrors.h"
#include "fs/MountTable.h"
#include "fs/WinFileBlock.h"
#include "platform/PendingOutputs.h"

ErrorKind OpenFileForWrite(RefPtr<VEK::BlockPersistStreamWrite>* out, const char* path)
{
    constexpr uint32_t flags = FS::OpenFlags::Read | FS::OpenFlags::Write | FS::OpenFlags::Create | FS::OpenFlags::Truncate;
    RefPtr<VEK::IBlock> block;
    ErrorKind result = FS::VisitMountPoints(
        path, true,
        [&block](FS::MountPoint& mountPoint, const char* subPath, ErrorKind& kind, bool& handled) {
            kind = mountPoint.fileSystem->Open(&block, subPath, flags);
            // Missing files or folders, unsupported operations and invalid characters let a lower
            // fall-through mount try; any other kind, success included, ends the walk.
            handled = kind != Errors::FileNotFound && kind != Errors::PathNotFound &&
                      kind != Errors::NotImplemented && kind != Errors::InvalidChar;
        },
        Errors::FileNotFound);
    if (result) {
        block.Reset();
        return result == Errors::FileNotFound ? Errors::PathNotFound : result;
    }
    // Success with no block is still a failure to the caller.
    if (!block)
        return Errors::FileNotFound;
    return VEK::MakeBlockWriteStream(out, &block);
}

ErrorKind CheckFileWriteInPlace(VEK::BlockPersistStreamWrite* stream)
{
    if (auto* file = dynamic_cast<FS::CWinFS::Block*>(stream->GetBlock()))
        return file->CheckInPlace();
    return nullptr;
}

ErrorKind DiscardFileWrite(RefPtr<VEK::BlockPersistStreamWrite>* stream)
{
    ErrorKind result = Errors::NotImplemented;
    if (*stream) {
        // What the stream still buffers must not reach the file once it is emptied: another
        // link to it would hold that much of the output again.
        (*stream)->Abandon(Errors::FileNotFound);
        if (auto* file = dynamic_cast<FS::CWinFS::Block*>((*stream)->GetBlock()))
            result = file->Discard();
    }
    stream->Reset();
    return result;
}

KeptFileWrite& KeptFileWrite::operator=(KeptFileWrite&& other) noexcept
{
    if (this != &other) {
        Release();
        m_entry = std::exchange(other.m_entry, -1);
    }
    return *this;
}

void KeptFileWrite::Release()
{
    Platform::ReleaseKeptOutput(std::exchange(m_entry, -1));
}

KeptFileWrite KeepFileWritePending(VEK::BlockPersistStreamWrite* stream)
{
    if (auto* file = dynamic_cast<FS::CWinFS::Block*>(stream->GetBlock()))
        return KeptFileWrite(file->KeepPendingAfterClose());
    return KeptFileWrite();
}
