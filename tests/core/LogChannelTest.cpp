/*
 * Tests log channels. The cases cover names, flags and list order, stderr output captured through
 * a pipe, the shared in-memory buffer, message truncation, time headers with per-thread tab
 * indents, the UTF-8 check, flushing and the Debug::Done trailer. StderrCapture swaps descriptor 2
 * for a pipe that a reader thread drains, and Buffered compares the buffer fill before and after a
 * call. Tests that move LogStartTime put it back afterwards.
 */
#include "core/LogChannel.h"
#include "core/LogChannelSink.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/SystemUtil.h"

namespace {

// Captures what is written to file descriptor 2 between construction and Finish().
class StderrCapture {
public:
    // The original descriptor 2 is kept in m_saved for restoring. The pipe's write end is closed
    // after dup2, so only descriptor 2 still holds it, and the reader sees end of file once
    // descriptor 2 is restored.
    StderrCapture()
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        m_saved = ::dup(2);
        ::dup2(fds[1], 2);
        ::close(fds[1]);
        // The reader drains the pipe while logging runs, so a write larger than the pipe can hold,
        // such as the 70000-byte text, cannot block the writer.
        m_reader = std::thread([this, fd = fds[0]] {
            char chunk[4096];
            ssize_t got;
            while ((got = ::read(fd, chunk, sizeof(chunk))) > 0)
                m_data.append(chunk, static_cast<size_t>(got));
            ::close(fd);
        });
    }
    ~StderrCapture() { Finish(); }

    std::string Finish()
    {
        // Finish can be called more than once: after the first call, including the one from the
        // destructor, it just returns the collected data.
        if (m_saved >= 0) {
            ::dup2(m_saved, 2);  // closes the pipe's last write end
            ::close(m_saved);
            m_saved = -1;
            m_reader.join();
        }
        return m_data;
    }

private:
    int m_saved = -1;
    std::thread m_reader;
    std::string m_data;
};

// The bytes a call added to the sink's buffer (from the start when it flushed).
template <class F>
std::string Buffered(F&& log)
{
    uint32_t before = 0;
    GetLogBuffer(&before);
    log();
    uint32_t after = 0;
    const char* data = GetLogBuffer(&after);
    // A flush during the call leaves the fill below its earlier value, so everything in the buffer
    // belongs to the call. For example, before 65000 and after 120 returns the first 120 bytes.
    if (after < before)
        before = 0;
    return std::string(data + before, after - before);
}

TEST(LogChannelTest, ProcessChannelsHaveTheirNamesAndFlags)
{
    struct Row {
        LogChannel& channel;
        const char* name;
        uint32_t flags;
    };
    const Row rows[] = {
        {AssertChannel(), "Assert", 5},   {DebugChannel(), "Debug", 5},
        {SystemChannel(), "System", 5},   {FsPoolChannel(), "fsPool", 5},
        {WinFSChannel(), "WinFS", 15},    {AllocStatsChannel(), "AllocStats", 5},
        {PersistChannel(), "Persist", 15},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.channel.GetName(), row.name);
        EXPECT_EQ(row.channel.GetFlags(), row.flags);
        EXPECT_TRUE(row.channel.IsEnabled());
    }
    // Each channel goes in front of the list when it is built.
    EXPECT_EQ(PersistChannel().GetNext(), &AllocStatsChannel());
    LogChannel* head = GetLogChannelList();
    // A newly built local channel becomes the list head and links to the previous head.
    LogChannel local("Local", 5);
    EXPECT_EQ(GetLogChannelList(), &local);
    EXPECT_EQ(local.GetNext(), head);
}

TEST(LogChannelTest, MessagesReachStandardErrorEndingInNewline)
{
    struct Case {
        std::string message;
        std::string expected;
    };
    // Up to 2046 characters survive and get a newline appended. A message already ending in a
    // newline gets none, and longer text is cut to 2046, so 2047 b's come out as 2046 b's plus a
    // newline.
    const Case cases[] = {
        {"plain", "plain\n"},
        {"line\n", "line\n"},
        {"", "\n"},
        {"crlf\r\n", "crlf\r\n"},
        {std::string(2046, 'a'), std::string(2046, 'a') + "\n"},
        {std::string(2047, 'b'), std::string(2046, 'b') + "\n"},
        {std::string(5000, 'c'), std::string(2046, 'c') + "\n"},
    };
    for (const Case& c : cases) {
        StderrCapture capture;
        DebugChannel().Printf("%s", c.message.c_str());
        EXPECT_EQ(capture.Finish(), c.expected) << c.message.size();
    }
}

// Each Printf reaches stderr as its own line, and bytes that are not valid UTF-8 pass through
// unchanged.
TEST(LogChannelTest, FormattedMessageIsOneWrite)
{
    StderrCapture capture;
    DebugChannel().Printf("value %d of %s", 42, "x");
    DebugChannel().Printf("\xE9\xFF raw");
    DebugChannel().Printf("caf\xC3\xA9");
    EXPECT_EQ(capture.Finish(), "value 42 of x\n\xE9\xFF raw\ncaf\xC3\xA9\n");
}

TEST(LogChannelTest, ChannelWithoutDebuggerFlagOnlyBuffers)
{
    // A channel with flags 1 is expected to write only to the buffer. The text is checked at the
    // end because a header may come before it.
    LogChannel quiet("Quiet", 1);
    StderrCapture capture;
    std::string buffered = Buffered([&] { quiet.Printf("hidden"); });
    EXPECT_EQ(capture.Finish(), "");
    ASSERT_GE(buffered.size(), 7u);
    EXPECT_EQ(buffered.substr(buffered.size() - 7), "hidden\n");
}

TEST(LogChannelTest, Utf8TestFollowsLeadBytes)
{
    struct Case {
        const char* text;
        bool utf8;
    };
    // The lead byte sets how many continuation bytes must follow. A truncated sequence, a lone
    // continuation byte, and 0xFE or 0xFF all fail, and empty text passes.
    const Case cases[] = {
        {"ascii", true},           {"\xC3\xA9", true},          {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true}, {"\xE9", false},             {"\xFF", false},
        {"\xFE", false},           {"\x80", false},             {"\xC3", false},
        {"\xC3\x41", false},       {"\xE2\x82", false},         {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLogTextUtf8(c.text), c.utf8) << c.text;
}

TEST(LogChannelTest, HeaderFormat)
{
    char header[257];
    // 3723004 ms is 1 hour, 2 minutes, 3 seconds and 4 ms, which formats as 1:02:03:004.
    int length = FormatLogHeader(header, "\t\t\t\t\t", "Main", 3723004);
    EXPECT_STREQ(header, "\t\t\t\t\tMain time 1:02:03:004\n");
    EXPECT_EQ(length, static_cast<int>(std::strlen(header)));
    FormatLogHeader(header, "", "", 100 * 3600000 + 59 * 60000 + 7);
    EXPECT_STREQ(header, " time 100:59:00:007\n");  // hours do not wrap at 24
}

TEST(LogChannelTest, HeaderPrecedesBufferedCopyWhenTimeChanged)
{
    LogChannel quiet("Quiet", 1);
    int64_t savedStart = LogStartTime();
    // Shifting the start makes the elapsed time about 3723004 ms, so the header must read 1:02:03
    // or, on a slow machine, 1:02:04.
    LogStartTime() = NowMs() - 3723004;
    std::string first = Buffered([&] { quiet.Printf("first"); });
    LogStartTime() = NowMs() - 7200000;
    std::string single = Buffered([&] { quiet.Printf("\n"); });
    LogStartTime() = savedStart;

    // "<tabs><thread name> time 1:02:03:mmm\n" (a slow machine may reach second 4), then the text.
    size_t tabs = first.find_first_not_of('\t');
    EXPECT_GE(tabs, 5u) << first;
    size_t time = first.find(" time 1:02:0");
    ASSERT_NE(time, std::string::npos) << first;
    std::string rest = first.substr(time + 12);
    // After " time 1:02:0" come the seconds digit, a colon, three millisecond digits, a newline
    // and "first\n", 12 characters in all.
    ASSERT_EQ(rest.size(), 1 + 1 + 3 + 1 + 6u) << first;
    EXPECT_TRUE(rest[0] == '3' || rest[0] == '4') << first;
    EXPECT_EQ(rest[1], ':');
    EXPECT_TRUE(std::isdigit(rest[2]) && std::isdigit(rest[3]) && std::isdigit(rest[4])) << first;
    EXPECT_EQ(rest.substr(5), "\nfirst\n");
    EXPECT_EQ(single, "\n");  // a one-byte message never gets a header
}

// Messages in one elapsed millisecond share the header of the first; a later millisecond gets
// a header of its own. The clock cannot be stopped, so the check waits for a round in which
// both messages were logged within one millisecond.
TEST(LogChannelTest, MessagesInOneMillisecondShareOneHeader)
{
    LogChannel quiet("Quiet", 1);
    const int64_t savedStart = LogStartTime();
    auto headers = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find(" time "); at != std::string::npos; at = text.find(" time ", at + 1))
            ++count;
        return count;
    };
    bool checked = false;
    for (int round = 0; round < 1000 && !checked; ++round) {
        // A fresh elapsed time, far from any earlier header's.
        LogStartTime() = NowMs() - 2000000 - 1000 * round;
        const int64_t before = NowMs();
        std::string both = Buffered([&] {
            quiet.Printf("one");
            quiet.Printf("two");
        });
        // If the clock ticked between the two calls, the round proves nothing and is retried.
        if (NowMs() != before)
            continue;
        checked = true;
        EXPECT_EQ(headers(both), 1u) << both;
        ASSERT_GE(both.size(), 8u);
        EXPECT_EQ(both.substr(both.size() - 8), "one\ntwo\n");
        EXPECT_LT(both.find(" time "), both.find("one\n"));  // the header comes before the first message
    }
    LogStartTime() = savedStart;
    if (!checked)
        GTEST_SKIP() << "no two messages fell into one millisecond";
}

// The thread's indent, from the header its message produced.
std::string IndentOfNewThread()
{
    std::string indent;
    std::thread([&] {
        LogChannel quiet("Quiet", 1);
        // The static counter gives each new thread a different elapsed time, which forces a header
        // for its message.
        static int s_round = 0;
        LogStartTime() = NowMs() - 1000000 - 10000 * ++s_round;  // a new elapsed time
        std::string header = Buffered([&] { quiet.Printf("x"); });
        indent = header.substr(0, header.find_first_not_of('\t'));
    }).join();
    return indent;
}

TEST(LogChannelTest, EachThreadIsIndentedOneMore)
{
    int64_t savedStart = LogStartTime();
    std::string a = IndentOfNewThread();
    std::string b = IndentOfNewThread();
    // The first thread here has at least 5 tabs, and each new thread adds one more.
    EXPECT_GE(a.size(), 5u);
    EXPECT_EQ(b.size(), a.size() + 1);
    // Once 100 threads have logged, later ones share the first thread's indent.
    std::string last;
    for (int i = 0; i < 100; ++i)
        last = IndentOfNewThread();
    EXPECT_EQ(last, std::string(5, '\t'));
    LogStartTime() = savedStart;
}

TEST(LogChannelTest, LongTextIsCutForTheBufferOnly)
{
    std::string text(70000, 'L');
    FlushLog();
    StderrCapture capture;
    // With true, the whole text reaches stderr, but the buffer keeps only its last 65279
    // characters.
    std::string buffered = Buffered([&] { WriteLogText(text.c_str(), true); });
    EXPECT_EQ(capture.Finish(), text);
    ASSERT_GE(buffered.size(), 65279u);
    EXPECT_LT(buffered.size(), 65536u);
    EXPECT_EQ(buffered.substr(buffered.size() - 65279), std::string(65279, 'L'));
}

TEST(LogChannelTest, ThreadsLoggingAtOnceStayInsideTheBuffer)
{
    std::vector<std::thread> threads;
    // Four threads log 3000 lines each, of different lengths, at the same time, and the fill must
    // stay below 65536.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            LogChannel quiet("Quiet", 1);
            std::string line(100 + t * 37, static_cast<char>('a' + t));
            for (int i = 0; i < 3000; ++i)
                quiet.Printf("%s %d", line.c_str(), i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    uint32_t fill = 0;
    GetLogBuffer(&fill);
    EXPECT_LT(fill, 65536u);
}

TEST(LogChannelTest, FlushDiscardsBufferedText)
{
    LogChannel quiet("Quiet", 1);
    quiet.Printf("some text");
    // The first flush reports the bytes it dropped, and the second reports 0. No log file path is
    // set, so the text is discarded.
    EXPECT_GT(FlushLog(), 0u);
    EXPECT_EQ(FlushLog(), 0u);
    EXPECT_EQ(GetLogFilePath(), "");
}

TEST(LogChannelTest, DebugDoneWritesTrailer)
{
    StderrCapture capture;
    Debug::Done();
    std::string out = capture.Finish();
    // The trailer is the marker, a decimal millisecond count and three CRLFs, and it must leave
    // the buffer empty.
    const std::string head = "\r\n\r\n*** Debug::Done()\r\nTime (ms)\t";
    const std::string tail = "\r\n\r\n\r\n";
    ASSERT_GT(out.size(), head.size() + tail.size()) << out;
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    std::string ms = out.substr(head.size(), out.size() - head.size() - tail.size());
    EXPECT_FALSE(ms.empty());
    EXPECT_EQ(ms.find_first_not_of("0123456789"), std::string::npos) << out;
    uint32_t fill = 1;
    GetLogBuffer(&fill);
    EXPECT_EQ(fill, 0u);
}

} // namespace
