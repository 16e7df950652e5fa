#pragma once
// What the crash handling knows of a fault: an exception record with the Windows exception
// code the fault stands for and its first two parameters, and the x86-64 register context.
// FillCrashPointers translates a fault signal and its ucontext into them; it only copies and
// compares, so the signal handler may call it.
#include <csignal>
#include <cstdint>

namespace CrashCode {
constexpr uint32_t AccessViolation = 0xC0000005;
constexpr uint32_t DatatypeMisalignment = 0x80000002;
constexpr uint32_t InPageError = 0xC0000006;
constexpr uint32_t IllegalInstruction = 0xC000001D;
constexpr uint32_t NoncontinuableException = 0xC0000025;
constexpr uint32_t InvalidDisposition = 0xC0000026;
constexpr uint32_t ArrayBoundsExceeded = 0xC000008C;
constexpr uint32_t FloatDenormalOperand = 0xC000008D;
constexpr uint32_t FloatDivideByZero = 0xC000008E;
constexpr uint32_t FloatInexactResult = 0xC000008F;
constexpr uint32_t FloatInvalidOperation = 0xC0000090;
constexpr uint32_t FloatOverflow = 0xC0000091;
constexpr uint32_t FloatStackCheck = 0xC0000092;
constexpr uint32_t FloatUnderflow = 0xC0000093;
constexpr uint32_t IntegerDivideByZero = 0xC0000094;
constexpr uint32_t IntegerOverflow = 0xC0000095;
constexpr uint32_t PrivilegedInstruction = 0xC0000096;
constexpr uint32_t StackOverflow = 0xC00000FD;
// abort(): the application asked to end abnormally (an uncaught C++ exception ends here too).
constexpr uint32_t FatalAppExit = 0x40000015;
} // namespace CrashCode

struct CrashExceptionRecord {
    uint32_t code = 0;
    uint32_t parameterCount = 0;
    // For an access violation: 1 for a write (0 for a read), then the address touched.
    uint64_t parameters[2] = {};
};

struct CrashContext {
    uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
    uint32_t eflags = 0;
    uint64_t rax = 0, rcx = 0, rdx = 0, rbx = 0, rsp = 0, rbp = 0, rsi = 0, rdi = 0;
    uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    uint64_t rip = 0;
};

struct CrashPointers {
    CrashExceptionRecord* record = nullptr;
    CrashContext* context = nullptr;
};

// The error name the report prints for an exception code ("Unknown exception" when unknown).
const char* CrashErrorName(uint32_t code);

// Fills record and context from a fault signal. A fault address near the stack pointer is a
// stack overflow: memory there is only ever missing when the stack cannot grow.
void FillCrashPointers(int signal, const siginfo_t* info, const void* ucontext, CrashExceptionRecord* record,
                       CrashContext* context);
