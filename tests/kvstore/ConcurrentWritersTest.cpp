// Several processes writing and reading the same keys of one local store at once: every value
// read is one that some process wrote, whole.
#include "kvstore/FSKVStore.h"
#include "tests/kvstore/KVTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kProcesses = 8;
constexpr int kKeys = 50;
constexpr auto kRunTime = std::chrono::milliseconds(1500);

std::string KeyName(int key)
{
    return "key" + std::to_string(key);
}

// A self-describing value: its header names key, writer, sequence and body length, and the
// body follows from them, so any cut or mix of two values shows.
std::string MakeValue(int key, int writer, uint32_t sequence, uint32_t length)
{
    std::string value = "key=" + std::to_string(key) + ";writer=" + std::to_string(writer) +
                        ";seq=" + std::to_string(sequence) + ";len=" + std::to_string(length) + ";";
    uint32_t state = static_cast<uint32_t>(key * 7919 + writer * 104729) ^ (sequence * 2654435761u);
    for (uint32_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        value += static_cast<char>(state >> 24);
    }
    return value;
}

bool IsWholeValue(const std::vector<char>& bytes, int key)
{
    const std::string text(bytes.begin(), bytes.end());
    int readKey = -1, writer = -1;
    unsigned sequence = 0, length = 0;
    int headerLength = 0;
    if (std::sscanf(text.c_str(), "key=%d;writer=%d;seq=%u;len=%u;%n", &readKey, &writer, &sequence, &length,
                    &headerLength) != 4 ||
        headerLength == 0)
        return false;
    return readKey == key && text == MakeValue(key, writer, sequence, length);
}

// The work of one process; its exit code tells what went wrong.
int RunWriter(const std::string& root, int writer)
{
    RefPtr<VEK::KVStore> store(new VEK::FSKVStore(root));
    RefPtr<VEK::KVStore::Namespace> ns;
    store->GetNamespace(&ns, "cas", true);
    std::mt19937 rng(static_cast<uint32_t>(writer + 1));
    std::vector<bool> written(kKeys, false);
    const auto end = std::chrono::steady_clock::now() + kRunTime;
    for (uint32_t sequence = 0; std::chrono::steady_clock::now() < end; ++sequence) {
        const int key = static_cast<int>(rng() % kKeys);
        if (rng() % 2) {
            // Long and short values alternate, so a short value lands over a long one.
            const uint32_t length = rng() % 4 == 0 ? 20000 + rng() % 20000 : rng() % 64;
            const std::string value = MakeValue(key, writer, sequence, length);
            if (!ns->Set(KeyName(key).c_str(), Blob{reinterpret_cast<const uint8_t*>(value.data()), value.size()},
                         false))
                return 2;
            written[key] = true;
        } else {
            std::vector<char> out;
            if (!ns->Get(KeyName(key).c_str(), out)) {
                if (written[key])
                    return 3;
                continue;
            }
            if (!IsWholeValue(out, key))
                return 1;
        }
    }
    return 0;
}

using ConcurrentWriters = kvtest::NativeMountTest;

TEST_F(ConcurrentWriters, EveryReadValueIsOneWrittenWhole)
{
    const std::string root = temp / "store";
    std::vector<pid_t> children;
    for (int writer = 0; writer < kProcesses; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            ::_exit(RunWriter(root, writer));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        // 1: a torn or mixed value was read; 2: a write failed; 3: a written key went missing.
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    RefPtr<VEK::KVStore> store(new VEK::FSKVStore(root));
    RefPtr<VEK::KVStore::Namespace> ns;
    store->GetNamespace(&ns, "cas", true);
    for (int key = 0; key < kKeys; ++key) {
        std::vector<char> out;
        ASSERT_TRUE(ns->Get(KeyName(key).c_str(), out)) << key;
        EXPECT_TRUE(IsWholeValue(out, key)) << key;
    }
    // Every writer moved or removed its new files: only the keys are left.
    const std::vector<std::string> files = kvtest::ListTree(root);
    EXPECT_EQ(files.size(), static_cast<size_t>(kKeys));
    for (const std::string& file : files)
        EXPECT_EQ(file.rfind("cas/ke/key", 0), 0u) << file;
}

} // namespace
