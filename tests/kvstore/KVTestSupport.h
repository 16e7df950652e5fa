#pragma once
// Helpers for the key-value store tests: a fresh folder per test, the native file system
// mounted as the converter mounts it, the cache settings at their initial values, and standard
// output captured at the descriptor level (printf included).
#include "fs/MountTable.h"
#include "fs/WinFS.h"
#include "kvstore/BuildDepCacheSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace kvtest {

class TempFolder {
public:
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/texmill-kv-XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        m_path = made ? made : "";
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every regular file and link under folder, as paths relative to it, sorted.
inline std::vector<std::string> ListTree(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory() || it->is_symlink())
            names.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void ResetSettings()
{
    BuildDepCacheSettings::enabled = true;
    BuildDepCacheSettings::useRemote = true;
    BuildDepCacheSettings::useLocal = true;
    BuildDepCacheSettings::verbose = false;
    BuildDepCacheSettings::verbose2 = false;
    BuildDepCacheSettings::force = false;
    BuildDepCacheSettings::writeCas = true;
    BuildDepCacheSettings::readCas = true;
    BuildDepCacheSettings::timeoutMs = 200;
    BuildDepCacheSettings::existsTimeoutCapMs = 180;
}

// Redirects descriptor 1 into a file until Text() is called.
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        char name[] = "/tmp/texmill-kv-stdout-XXXXXX";
        m_fd = ::mkstemp(name);
        ::unlink(name);
        m_saved = ::dup(1);
        ::dup2(m_fd, 1);
    }
    ~StdoutCapture() { Text(); }
    std::string Text()
    {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, 1);
            ::close(m_saved);
            m_saved = -1;
            std::string text;
            char buffer[4096];
            ssize_t n;
            ::lseek(m_fd, 0, SEEK_SET);
            while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
                text.append(buffer, static_cast<size_t>(n));
            ::close(m_fd);
            m_text = text;
        }
        return m_text;
    }

private:
    int m_fd = -1;
    int m_saved = -1;
    std::string m_text;
};

// The native file system mounted at the empty prefix, writable and falling through, as the
// converter mounts it; settings at their initial values.
class NativeMountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSettings();
        FS::UnmountAll();
        RefPtr<FS::CWinFS> native(new FS::CWinFS("", true));
        FS::MountFileSystem("", "", "native", native.Get(), FS::MountFlags::Writable | FS::MountFlags::FallThrough, {});
    }
    void TearDown() override
    {
        FS::UnmountAll();
        ResetSettings();
    }

    TempFolder temp;
};

} // namespace kvtest
