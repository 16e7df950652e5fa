#pragma once
// A committed file of tests/fixtures/image, read whole; empty, and a failure of the running
// test, when it cannot be opened.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> ReadImageFixture(const std::string& name)
{
    std::ifstream in(std::string(TEXMILL_FIXTURES_DIR) + "/image/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
