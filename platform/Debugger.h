#pragma once
// Debugger detection: whether a debugger (any tracer, such as gdb or strace) is attached to
// this process right now. Read afresh on every call; false when it cannot be told.
namespace Platform {

bool IsDebuggerAttached();

} // namespace Platform
