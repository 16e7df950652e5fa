/*
 * Tests the crash-handler registry, the per-thread scope stacks and their text, and the table of
 * error names. It also checks the conversion of a signal and its context into an exception record,
 * and the hex lines of a stack dump.
 */
#include "crash/CrashException.h"
#include "crash/CrashReport.h"
#include "crash/CrashState.h"
#include "crash/ScopeStack.h"

#include <cstring>
#include <string>
#include <thread>
#include <ucontext.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each handler returns its own value, so the functions stay distinct and their addresses can be
// told apart.
int32_t HandlerA(CrashReportState*) { return 1; }
int32_t HandlerA2(CrashReportState*) { return 2; }
int32_t HandlerB(CrashReportState*) { return 3; }
int32_t HandlerC(CrashReportState*) { return 4; }

TEST(CrashHandlerRegistry, KeepsNameOrderAndGrowsByFour)
{
    CrashHandlerRegistry registry;
    ASSERT_TRUE(RegisterCrashHandler(registry, "b", HandlerB));
    ASSERT_TRUE(RegisterCrashHandler(registry, "a", HandlerA));
    ASSERT_TRUE(RegisterCrashHandler(registry, "c", HandlerC));
    ASSERT_TRUE(RegisterCrashHandler(registry, "a", HandlerA2));
    // Four entries fit the first block of four.
    EXPECT_EQ(registry.capacity, 4);
    std::vector<std::string> names(registry.names, registry.names + registry.count);
    // Entries are kept sorted by name, and equal names keep the order they were registered in.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a", "b", "c"}));
    EXPECT_EQ(registry.handlers[0], HandlerA);
    EXPECT_EQ(registry.handlers[1], HandlerA2);  // the second "a" after the first
    ASSERT_TRUE(RegisterCrashHandler(registry, "0", HandlerC));
    // The fifth entry grows the capacity by four to 8, and 0 sorts before a, so it goes first.
    EXPECT_EQ(registry.capacity, 8);
    EXPECT_EQ(registry.count, 5);
    EXPECT_STREQ(registry.names[0], "0");
    // The test releases both arrays itself with std::free.
    std::free(registry.handlers);
    std::free(registry.names);
}

TEST(CrashHandlerRegistry, StartUpRegistersCreateCrashLogOnce)
{
    InitCrashReportState();
    // Initialising twice must not register CreateCrashLog a second time.
    InitCrashReportState();
    CrashHandlerRegistry& registry = GetCrashHandlerRegistry();
    int found = 0;
    for (int32_t i = 0; i < registry.count; ++i)
        found += std::strcmp(registry.names[i], "CreateCrashLog") == 0;
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(Gossips().empty());
}

TEST(ScopeStack, FormatsNamesWithinTheirBuffer)
{
    ThreadScopeStack stack{};
    char out[64];
    // An empty stack writes an empty string and returns length 0.
    EXPECT_EQ(FormatScopeStack(&stack, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
    stack.names[0] = "Convert";
    stack.names[1] = "Encode";
    stack.names[2] = "BC7";
    stack.count = 3;
    // Names are joined with " :: " in index order, and the length without the terminator is
    // returned.
    EXPECT_EQ(FormatScopeStack(&stack, out, sizeof out), std::strlen("Convert :: Encode :: BC7"));
    EXPECT_STREQ(out, "Convert :: Encode :: BC7");
    // "Convert" + 5 fits in 12; "Encode" would need 7 + 6 + 5 = 18.
    char small[12];
    EXPECT_EQ(FormatScopeStack(&stack, small, sizeof small), 7u);
    EXPECT_STREQ(small, "Convert");
}

TEST(ScopeStack, OneRecordPerThreadOldestFirst)
{
    ThreadScopeStack* mine = GetThreadScopeStack();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetThreadScopeStack(), mine);
    ThreadScopeStack* other = nullptr;
    std::thread([&] { other = GetThreadScopeStack(); }).join();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, mine);
    // The record made most recently, by the other thread, heads the list and stays there after
    // that thread has ended.
    EXPECT_EQ(GetScopeStackListHead(), other);
    mine->names[0] = "first";
    mine->count = 1;
    other->names[0] = "second";
    other->count = 1;
    char text[kScopeTextSize];
    FormatAllScopeStacks(GetScopeStackListHead(), text);
    const std::string all = text;
    // Although it is given the head, the text lists the oldest stack first, one per line.
    ASSERT_NE(all.find("first\nsecond"), std::string::npos) << all;
    // The counts go back to zero so these records, which stay in the list, add nothing to later
    // output.
    mine->count = 0;
    other->count = 0;
}

TEST(ScopeStack, AllStacksStayWithinTheirText)
{
    static const std::string longName(3000, 'x');
    ThreadScopeStack older{};
    older.names[0] = longName.c_str();
    older.count = 1;
    ThreadScopeStack newer{};
    newer.names[0] = longName.c_str();
    newer.count = 1;
    // newer heads a two-record list, so older is printed first.
    newer.next = &older;
    char text[kScopeTextSize];
    const size_t n = FormatAllScopeStacks(&newer, text);
    EXPECT_EQ(n, 3001u);  // the second name does not fit in what is left
    EXPECT_EQ(std::strlen(text), n);
}

TEST(CrashErrorName, Table)
{
    EXPECT_STREQ(CrashErrorName(0xC0000005), "Access violation");
    EXPECT_STREQ(CrashErrorName(0xC00000FD), "Stack overflow");
    EXPECT_STREQ(CrashErrorName(0xC0000096), "Privilege instruction");
    // Codes missing from the table, FatalAppExit included, fall back to Unknown exception.
    EXPECT_STREQ(CrashErrorName(0xE06D7363), "Unknown exception");
    EXPECT_STREQ(CrashErrorName(CrashCode::FatalAppExit), "Unknown exception");
}

TEST(FillCrashPointers, SignalsBecomeExceptionCodes)
{
    ucontext_t uc{};
    // The second case faults 8 bytes below this stack pointer, at 0x7ff000100000 - 8 =
    // 0x7ff0000ffff8, and is expected as a stack overflow.
    uc.uc_mcontext.gregs[REG_RSP] = 0x7ff000100000;
    uc.uc_mcontext.gregs[REG_RIP] = 0x401000;
    uc.uc_mcontext.gregs[REG_RAX] = 0x1234;
    uc.uc_mcontext.gregs[REG_CSGSFS] = 0x33;
    struct Case {
        int signal;
        int code;
        uint64_t address;
        uint64_t error;
        uint32_t expected;
    };
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0x10, 2, CrashCode::AccessViolation},
        {SIGSEGV, SEGV_MAPERR, 0x7ff0000ffff8, 6, CrashCode::StackOverflow},
        {SIGSEGV, SI_KERNEL, 0, 0, CrashCode::AccessViolation},
        {SIGBUS, BUS_ADRALN, 0x11, 0, CrashCode::DatatypeMisalignment},
        {SIGBUS, BUS_ADRERR, 0x11, 0, CrashCode::InPageError},
        {SIGFPE, FPE_INTDIV, 0, 0, CrashCode::IntegerDivideByZero},
        {SIGFPE, FPE_FLTDIV, 0, 0, CrashCode::FloatDivideByZero},
        {SIGFPE, FPE_FLTSUB, 0, 0, CrashCode::ArrayBoundsExceeded},
        {SIGILL, ILL_ILLOPC, 0, 0, CrashCode::IllegalInstruction},
        {SIGILL, ILL_PRVOPC, 0, 0, CrashCode::PrivilegedInstruction},
        {SIGABRT, SI_TKILL, 0, 0, CrashCode::FatalAppExit},
    };
    for (const Case& c : cases) {
        siginfo_t info{};
        info.si_signo = c.signal;
        info.si_code = c.code;
        info.si_addr = reinterpret_cast<void*>(c.address);
        // Error codes 2 and 6 both have the 2 bit set, so parameters[0] is 1 for the first two
        // cases and 0 for SI_KERNEL.
        uc.uc_mcontext.gregs[REG_ERR] = static_cast<greg_t>(c.error);
        CrashExceptionRecord record;
        CrashContext context;
        FillCrashPointers(c.signal, &info, &uc, &record, &context);
        EXPECT_EQ(record.code, c.expected) << c.signal << " " << c.code;
        EXPECT_EQ(context.rip, 0x401000u);
        EXPECT_EQ(context.rax, 0x1234u);
        EXPECT_EQ(context.cs, 0x33);
        if (c.signal == SIGSEGV) {
            ASSERT_EQ(record.parameterCount, 2u);
            EXPECT_EQ(record.parameters[0], (c.error & 2) ? 1u : 0u);
            // A SI_KERNEL fault is expected with all bits set in place of an address.
            EXPECT_EQ(record.parameters[1], c.code == SI_KERNEL ? ~uint64_t{0} : c.address);
        }
    }
}

TEST(FormatStackLine, FullAndShortLinesLineUp)
{
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<uint8_t>(0x25 + i);  // starts with '%'
    // 0x7FF falls outside the printable range and is shown as a full stop in the text column.
    bytes[15] = 0x7F;
    char full[kStackLineSize];
    FormatStackLine(0x7ffd0010, bytes, 16, full);
    EXPECT_STREQ(full, "7ffd0010: 25 26 27 28 29 2a 2b 2c 2d 2e 2f 30 31 32 33 7f  %&'()*+,-./0123.\r\n");
    char part[kStackLineSize];
    FormatStackLine(0x7ffd0020, bytes, 3, part);
    // The short line pads the missing bytes with spaces, so its text column starts where the full
    // line's does.
    EXPECT_STREQ(part, "7ffd0020: 25 26 27                                         %&'\r\n");
    EXPECT_EQ(std::strchr(full, '%') - full, std::strchr(part, '%') - part);
}

} // namespace
