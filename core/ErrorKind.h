#pragma once
// Error kinds: a pointer to one static text, null for success. Kinds compare by address,
// never by content, and print with %s. A failing operation records its details for the
// calling thread with ReportError and returns the kind it was given.
#include <cstdint>

using ErrorKind = const char*;

namespace Errors {
extern const char InvalidFormat[];   // "Invalid Format"
extern const char NotImplemented[];  // "Not Implemented"
extern const char OutOfMemory[];     // "Out Of Memory": an allocation the operation needs failed
}

// Records "<kind> -> <details>" in the calling thread's record (64 records, 2048 characters
// each; a thread beyond the 64th records nothing) and returns kind unchanged. A null format
// records "no other information available".
ErrorKind ReportError(ErrorKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The calling thread's recorded text, or null when it has none. For diagnostics and tests.
const char* GetThreadErrorText();

// Number of records in use (at most 64).
uint32_t GetThreadErrorRecordCount();
