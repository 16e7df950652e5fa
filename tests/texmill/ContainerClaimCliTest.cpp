// A source stored in a page-compressed container whose size its stored pages cannot back is
// refused before the converter makes a buffer for it: the run ends with the read failure and
// "Invalid Format", and its memory follows the file's bytes, not the size the header claims.
// Each run's memory is limited far below the claims, so a claim allocated before it is checked
// ends the run as "Out Of Memory" instead.
#include "tests/texmill/CliExpect.h"
#include "tests/texmill/CliRunner.h"
#include "tests/texmill/TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace TexmillTest;

namespace {

constexpr uint64_t kMemoryLimitMiB = 600;
constexpr uint32_t kClaim = 2000u << 20;

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs texmill as CliFolder::Run does (in the run folder, with the folder's own TMPDIR and no
// JU_KVSTORE) with the child's memory limited to kMemoryLimitMiB: by its address space, or,
// under the address sanitizer (which reserves terabytes of address space for itself), by the
// sanitizer's own allocation limit.
CliResult RunWithMemoryLimit(const CliFolder& folder, const std::vector<std::string>& args)
{
    std::vector<std::string> argStrings = {TexmillPath()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view v(*e);
        if (!v.starts_with("TMPDIR=") && !v.starts_with("JU_KVSTORE=") && !v.starts_with("ASAN_OPTIONS="))
            envStrings.emplace_back(v);
    }
    envStrings.push_back("TMPDIR=" + folder.BasePath());
#if defined(__SANITIZE_ADDRESS__)
    const char* asan = std::getenv("ASAN_OPTIONS");
    envStrings.push_back("ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : std::string()) +
                         "allocator_may_return_null=1:max_allocation_size_mb=" + std::to_string(kMemoryLimitMiB));
#endif
    std::vector<char*> argv, envp;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string outPath = folder.BasePath() + "/limited-stdout";
    const std::string errPath = folder.BasePath() + "/limited-stderr";

    CliResult result;
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(folder.Path().c_str()) != 0)
            _exit(126);
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit limit = {kMemoryLimitMiB << 20, kMemoryLimitMiB << 20};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(126);
#endif
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            ADD_FAILURE() << "waitpid failed";
            return result;
        }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = ReadWhole(outPath);
    result.err = ReadWhole(errPath);
    return result;
}

std::string U32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A one-page container claiming kClaim bytes in a page of kClaim bytes: the header, the page's
// table entry (in front, skipped with one page), then the page's stored bytes.
std::string OnePageClaim(const char* signature, const std::string& stored)
{
    return std::string(signature, 4) + U32(kClaim) + U32(kClaim) + U32(0) + stored;
}

// 16 stored bytes of a zstd frame that states kClaim bytes and holds one run-length block of
// 40, then two bytes that are no frame.
std::string ZstdFrameStatingTheClaim()
{
    const uint32_t block = 1 | 1 << 1 | 40 << 3;  // last block, run-length, 40 bytes
    return std::string("\x28\xB5\x2F\xFD\x80\x58", 6) + U32(kClaim) +
           std::string{char(block), char(block >> 8), char(block >> 16), 'A', 0, 0};
}

std::string ReadFailure(const std::string& source)
{
    return "texmill: error: failed to read input file: " + source + " with error: Invalid Format\n";
}

struct ClaimCase {
    const char* name;
    std::string source;
    std::string refusal;  // standard error of the refused run; empty when the source converts
};

} // namespace

TEST(ContainerClaimCli, ClaimsTheStoredPagesCannotReachAreRefusedBeforeAllocating)
{
    const std::string png = EncodePng(40, 24, 4, Gradient(40, 24, 4));
    const std::string lz4Claim = OnePageClaim("LZ4 ", "0123456789abcdef");
    ASSERT_EQ(lz4Claim.size(), 32u);
    const std::string zstdClaim = OnePageClaim("ZSTD", ZstdFrameStatingTheClaim());
    ASSERT_EQ(zstdClaim.size(), 32u);
    const ClaimCase cases[] = {
        {"lz4-claim.png", lz4Claim, ReadFailure("lz4-claim.png")},
        {"zstd-claim.png", zstdClaim, ReadFailure("zstd-claim.png")},
        // A page without stored data reads as zeros: a source of nothing else has nothing to read.
        {"zero-page-claim.png", OnePageClaim("LZ4 ", ""), ReadFailure("zero-page-claim.png")},
        {"lz4-claim.raw", lz4Claim,
         "texmill: error: failed read marl raw file! lz4-claim.raw with error: Invalid Format\n"},
        {"lz4.png", MakeContainer(png, false, 256), ""},
        {"zstd.png", MakeContainer(png, true, 256), ""},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        CliFolder folder;
        folder.WriteFile(c.name, c.source);
        const CliResult r = RunWithMemoryLimit(folder, {c.name, "out.png", "--mips", "1"});
        if (c.refusal.empty()) {
            ExpectConverted(r, c.name, "out.png");
            const Decoded d = DecodeFile(folder.ReadFile("out.png"));
            EXPECT_EQ(d.width, 40);
            EXPECT_EQ(d.height, 24);
        } else {
            ExpectRefused(r, "", c.refusal);
            EXPECT_EQ(folder.ReadFile("out.png"), "");
        }
    }
}
