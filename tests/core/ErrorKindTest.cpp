/*
 * Tests ReportError, which returns its kind and records "<kind text> -> <details>" for the calling
 * thread, and GetThreadErrorText, which reads that record back. The cases cover overwriting, a
 * null format, truncation to 2047 characters, isolation between threads, and a table capped at 64
 * thread records, which is checked in a child process.
 */
#include "core/ErrorKind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

TEST(ErrorKind, ReportReturnsKindAndRecordsDetails)
{
    EXPECT_EQ(ReportError(Errors::InvalidFormat, "page %d", 3), Errors::InvalidFormat);
    EXPECT_STREQ(GetThreadErrorText(), "Invalid Format -> page 3");
}

TEST(ErrorKind, KindsAreDistinctStaticTexts)
{
    EXPECT_STREQ(Errors::InvalidFormat, "Invalid Format");
    EXPECT_STREQ(Errors::NotImplemented, "Not Implemented");
    EXPECT_STREQ(Errors::OutOfMemory, "Out Of Memory");
    // The kinds are compared as ErrorKind values, not by their text.
    EXPECT_NE(static_cast<ErrorKind>(Errors::InvalidFormat), static_cast<ErrorKind>(Errors::NotImplemented));
    EXPECT_NE(static_cast<ErrorKind>(Errors::InvalidFormat), static_cast<ErrorKind>(Errors::OutOfMemory));
}

TEST(ErrorKind, SecondReportOverwritesTheThreadsText)
{
    ReportError(Errors::InvalidFormat, "first %s", "report with a long tail");
    ReportError(Errors::NotImplemented, "second");
    EXPECT_STREQ(GetThreadErrorText(), "Not Implemented -> second");
}

TEST(ErrorKind, NullFormatRecordsNoOtherInformation)
{
    const char* noFormat = nullptr;
    EXPECT_EQ(ReportError(Errors::NotImplemented, noFormat), Errors::NotImplemented);
    // A null format records this fixed text without the kind prefix.
    EXPECT_STREQ(GetThreadErrorText(), "no other information available");
}

TEST(ErrorKind, LongDetailsAreCutAtTheEndOfTheText)
{
    const std::string details(5000, 'd');
    EXPECT_EQ(ReportError(Errors::InvalidFormat, "%s", details.c_str()), Errors::InvalidFormat);
    const char* text = GetThreadErrorText();
    ASSERT_NE(text, nullptr);
    // The whole text, prefix included, is cut at 2047 characters. The 18-character prefix leaves
    // 2029 of the 5000 d's.
    EXPECT_EQ(std::strlen(text), 2047u);
    const std::string prefix = "Invalid Format -> ";
    EXPECT_EQ(std::string(text, prefix.size()), prefix);
    EXPECT_EQ(std::string(text + prefix.size()), std::string(2047 - prefix.size(), 'd'));
}

TEST(ErrorKind, ThreadsKeepTheirOwnRecords)
{
    ReportError(Errors::InvalidFormat, "main thread");
    std::thread([] {
        ReportError(Errors::NotImplemented, "other thread");
        EXPECT_STREQ(GetThreadErrorText(), "Not Implemented -> other thread");
    }).join();
    EXPECT_STREQ(GetThreadErrorText(), "Invalid Format -> main thread");
}

namespace {

// 65 live threads report their first error at once: 64 records in all, each thread's own,
// and the others get their kind back without a record. True when all of that holds.
bool FillTheTable()
{
    // One more thread than the 64 records the table holds.
    constexpr int kThreads = 65;
    // Threads that reported earlier in this process keep their records. For example, with before
    // at 3, only 61 of the 65 new threads get a record and 4 get none.
    const uint32_t before = GetThreadErrorRecordCount();
    // The extra count is for the main thread, which waits at both barriers too.
    std::barrier reported(kThreads + 1);
    std::barrier checked(kThreads + 1);
    std::atomic<int> recorded{0}, wrongKind{0}, wrongText{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            if (ReportError(Errors::NotImplemented, "thread %d", i) != Errors::NotImplemented)
                ++wrongKind;
            reported.arrive_and_wait();  // every thread stays alive: no id is reused
            if (const char* text = GetThreadErrorText()) {
                ++recorded;
                if (std::string(text) != "Not Implemented -> thread " + std::to_string(i))
                    ++wrongText;
            } else if (ReportError(Errors::InvalidFormat, "again") != Errors::InvalidFormat ||
                       GetThreadErrorText() != nullptr) {
                ++wrongKind;
            }
            checked.arrive_and_wait();
        });
    reported.arrive_and_wait();
    checked.arrive_and_wait();
    for (auto& t : threads)
        t.join();
    return GetThreadErrorRecordCount() == 64 && recorded == int(64 - before) && wrongKind == 0 &&
           wrongText == 0;
}

} // namespace

// Runs in a child process so that the full table does not reach the other tests.
TEST(ErrorKindDeathTest, TableHoldsSixtyFourThreadsAndNoMore)
{
    EXPECT_EXIT(std::exit(FillTheTable() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
