/*
 * Turns a POSIX signal and its saved machine state into a Windows-style exception record and an
 * x86-64 register context, and names the exception codes. FillCrashPointers copies the general
 * registers from the ucontext and reads the segment registers the context lacks from the handling
 * thread. It then has CodeForSignal map the signal and si_code to a CrashCode, which
 * CrashErrorName turns into text.
 */
#include "crash/CrashException.h"

#include <ucontext.h>

// A code with no case here, including the 0 that CodeForSignal gives for an unmapped signal, reads
// as "Unknown exception".
const char* CrashErrorName(uint32_t code)
{
    switch (code) {
    case CrashCode::AccessViolation: return "Access violation";
    case CrashCode::DatatypeMisalignment: return "Datatype misalignment";
    case CrashCode::InPageError: return "In page error";
    case CrashCode::IllegalInstruction: return "Illegal instruction";
    case CrashCode::NoncontinuableException: return "Noncontinuable exception";
    case CrashCode::InvalidDisposition: return "Invalid disposition";
    case CrashCode::ArrayBoundsExceeded: return "Array bounds exceeded";
    case CrashCode::FloatDenormalOperand: return "Float denormal operand";
    case CrashCode::FloatDivideByZero: return "Float divide by zero";
    case CrashCode::FloatInexactResult: return "Float inexact result";
    case CrashCode::FloatInvalidOperation: return "Float invalid operation";
    case CrashCode::FloatOverflow: return "Float overflow";
    case CrashCode::FloatStackCheck: return "Float stack check";
    case CrashCode::FloatUnderflow: return "Float underflow";
    case CrashCode::IntegerDivideByZero: return "Integer divide by zero";
    case CrashCode::IntegerOverflow: return "Integer overflow";
    case CrashCode::PrivilegedInstruction: return "Privilege instruction";
    case CrashCode::StackOverflow: return "Stack overflow";
    default: return "Unknown exception";
    }
}

namespace {

// How far from the stack pointer a missing page still counts as the stack's own.
constexpr uint64_t kStackOverflowReach = 64 * 1024;

// x86 page-fault error code bit: the access was a write.
constexpr uint64_t kPageFaultWrite = 2;

// gregs on x86-64 holds no ds or es, so these, and ss, come from the registers of the thread
// running the handler.
uint16_t ReadDataSegment()
{
    uint16_t value = 0;
    __asm__ volatile("mov %%ds, %0" : "=r"(value));
    return value;
}

uint16_t ReadExtraSegment()
{
    uint16_t value = 0;
    __asm__ volatile("mov %%es, %0" : "=r"(value));
    return value;
}

uint16_t ReadStackSegment()
{
    uint16_t value = 0;
    __asm__ volatile("mov %%ss, %0" : "=r"(value));
    return value;
}

uint32_t CodeForSignal(int signal, int code, uint64_t faultAddress, uint64_t rsp)
{
    switch (signal) {
    case SIGSEGV:
        // Tests rsp - reach <= fault < rsp + reach, with the subtraction moved across so a small
        // rsp cannot wrap. SI_KERNEL faults name no address and are never treated as stack
        // overflows. Example: with rsp 0x70000000, a fault at 0x6FFFF000 lies 4 KiB below and
        // gives StackOverflow.
        if (code != SI_KERNEL && faultAddress + kStackOverflowReach >= rsp && faultAddress < rsp + kStackOverflowReach)
            return CrashCode::StackOverflow;
        return CrashCode::AccessViolation;
    case SIGBUS:
        return code == BUS_ADRALN ? CrashCode::DatatypeMisalignment : CrashCode::InPageError;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return CrashCode::IntegerDivideByZero;
        case FPE_INTOVF: return CrashCode::IntegerOverflow;
        case FPE_FLTDIV: return CrashCode::FloatDivideByZero;
        case FPE_FLTOVF: return CrashCode::FloatOverflow;
        case FPE_FLTUND: return CrashCode::FloatUnderflow;
        case FPE_FLTRES: return CrashCode::FloatInexactResult;
        case FPE_FLTINV: return CrashCode::FloatInvalidOperation;
        // FPE_FLTSUB is a subscript out of range, hence ArrayBoundsExceeded. FPE codes not listed
        // fall back to FloatInvalidOperation.
        case FPE_FLTSUB: return CrashCode::ArrayBoundsExceeded;
        default: return CrashCode::FloatInvalidOperation;
        }
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? CrashCode::PrivilegedInstruction
                                                        : CrashCode::IllegalInstruction;
    case SIGABRT:
        return CrashCode::FatalAppExit;
    default:
        return 0;
    }
}

} // namespace

void FillCrashPointers(int signal, const siginfo_t* info, const void* ucontext, CrashExceptionRecord* record,
                       CrashContext* context)
{
    *record = CrashExceptionRecord();
    *context = CrashContext();
    // Both outputs were reset above, so with a null info or ucontext every field not filled stays
    // zero.
    context->ds = ReadDataSegment();
    context->es = ReadExtraSegment();
    context->ss = ReadStackSegment();
    uint64_t errorCode = 0;
    if (ucontext) {
        const auto* uc = static_cast<const ucontext_t*>(ucontext);
        const greg_t* g = uc->uc_mcontext.gregs;
        context->rax = static_cast<uint64_t>(g[REG_RAX]);
        context->rbx = static_cast<uint64_t>(g[REG_RBX]);
        context->rcx = static_cast<uint64_t>(g[REG_RCX]);
        context->rdx = static_cast<uint64_t>(g[REG_RDX]);
        context->rsi = static_cast<uint64_t>(g[REG_RSI]);
        context->rdi = static_cast<uint64_t>(g[REG_RDI]);
        context->rbp = static_cast<uint64_t>(g[REG_RBP]);
        context->rsp = static_cast<uint64_t>(g[REG_RSP]);
        context->r8 = static_cast<uint64_t>(g[REG_R8]);
        context->r9 = static_cast<uint64_t>(g[REG_R9]);
        context->r10 = static_cast<uint64_t>(g[REG_R10]);
        context->r11 = static_cast<uint64_t>(g[REG_R11]);
        context->r12 = static_cast<uint64_t>(g[REG_R12]);
        context->r13 = static_cast<uint64_t>(g[REG_R13]);
        context->r14 = static_cast<uint64_t>(g[REG_R14]);
        context->r15 = static_cast<uint64_t>(g[REG_R15]);
        context->rip = static_cast<uint64_t>(g[REG_RIP]);
        context->eflags = static_cast<uint32_t>(g[REG_EFL]);
        // cs, gs, fs and (on newer kernels) ss, 16 bits each, low to high.
        const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
        // REG_CSGSFS packs the selectors 16 bits apart, and each cast keeps the low 16 bits of the
        // shifted value.
        context->cs = static_cast<uint16_t>(segments);
        context->gs = static_cast<uint16_t>(segments >> 16);
        context->fs = static_cast<uint16_t>(segments >> 32);
        // REG_ERR holds the hardware error code of the fault; its write bit is used below.
        errorCode = static_cast<uint64_t>(g[REG_ERR]);
    }
    const int code = info ? info->si_code : 0;
    const uint64_t faultAddress = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    // context->rsp is 0 when ucontext is null, so the stack test then measures against 0.
    record->code = CodeForSignal(signal, code, faultAddress, context->rsp);
    if (signal == SIGSEGV || signal == SIGBUS) {
        // The two parameters follow the Windows access-violation layout: 1 for a write or 0 for a
        // read, then the address. SIGBUS gets the same pair.
        record->parameterCount = 2;
        record->parameters[0] = (errorCode & kPageFaultWrite) ? 1 : 0;
        // A protection fault names no address; Windows reports all ones then.
        record->parameters[1] = code == SI_KERNEL ? ~uint64_t{0} : faultAddress;
    }
}
