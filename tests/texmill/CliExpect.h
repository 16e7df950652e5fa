#pragma once
// What a conversion run of the built executable prints, checked exactly: the progress line, a
// conversion's streams and exit code, and a refusal's.
#include "tests/texmill/CliRunner.h"

#include <gtest/gtest.h>

#include <string>

inline std::string Converting(const std::string& source, const std::string& destination)
{
    return "texmill: Converting " + source + " to " + destination + "...\n";
}

// Exit 0, the progress line and the cache's record line, nothing on standard error.
inline void ExpectConverted(const CliResult& r, const std::string& source, const std::string& destination)
{
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(MaskHashes(r.out), Converting(source, destination) + kRecordedLine);
    EXPECT_EQ(r.err, "");
}

// Exit 1 with exactly these streams.
inline void ExpectRefused(const CliResult& r, const std::string& out, const std::string& err)
{
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
}
