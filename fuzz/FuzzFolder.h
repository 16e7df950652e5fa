#pragma once
// For the fuzz targets that run the converter's code on real files: a private folder (in memory
// when /dev/shm is there) with the native file system mounted at the empty prefix, both made on
// first use; the folder and every file in it are removed when the process exits. Files are
// written and read whole with plain system calls, beside the code under test.
#include "fs/MountTable.h"
#include "fs/WinFS.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace FuzzFolder {

inline std::string& FolderPath()
{
    static std::string folder;
    return folder;
}

inline void RemoveFolder()
{
    const std::string& folder = FolderPath();
    if (DIR* listing = opendir(folder.c_str())) {
        while (dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.')
                unlink((folder + "/" + entry->d_name).c_str());
        closedir(listing);
    }
    rmdir(folder.c_str());
}

inline const std::string& Folder()
{
    std::string& folder = FolderPath();
    if (folder.empty()) {
        FS::MountFileSystem("", "", "native", new FS::CWinFS("", false),
                            FS::MountFlags::Writable | FS::MountFlags::FallThrough, nullptr);
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/texmill_fuzz_XXXXXX" : "/tmp/texmill_fuzz_XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        std::atexit(RemoveFolder);
    }
    return folder;
}

inline void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(size == 0 || write(fd, data, size) == ssize_t(size));
    close(fd);
}

// False when the file cannot be opened.
inline bool ReadFile(const std::string& path, std::vector<uint8_t>& out)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    uint8_t chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    close(fd);
    return true;
}

} // namespace FuzzFolder
