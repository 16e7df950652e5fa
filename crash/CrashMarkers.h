#pragma once
// Crash files: after the report, the log and an optional dump are handed to the registered
// crash handlers. Small marker files in "<application data>/LatestCrash/" record the log's
// name ("logfile.name.sent") and each finished handler ("<name>.sent"); they are removed again,
// with the dump and the log copy, once no handler is pending. The handler "CreateCrashLog"
// copies the log and the dump into a crash folder under unique names. The "LatestCrash" folder
// itself is never created, so markers are written only where it exists already. The log path
// and every destination are settings that nothing in this program sets.
// Marker names are single file names: a name holding a path separator gets no marker. All file
// operations fail quietly. Used during a crash, on the main thread under the crash lock.
#include <cstdint>
#include <string>

#include "crash/CrashState.h"

constexpr uint32_t kCrashPathSize = 1024;

// The folders that receive the copies (empty: nothing sets them). While CrashFolder() is
// empty, DefaultCrashFolder() is used as it is.
char* CrashFolder();
char* DefaultCrashFolder();

// Reads the account's application-data folder and user name ahead of a crash, so that the
// crash handler need not ask the account database (which may allocate and lock).
void PrepareCrashFiles();

// The marker folder, ending in "LatestCrash/", computed once; empty when it does not fit.
const char* GetLatestCrashFolder();

void ProcessCrashFiles();
void DeleteCrashMarkers();
void RunCrashHandlers();

// The registered handler "CreateCrashLog".
int32_t CreateCrashLog(CrashReportState* state);
int32_t RunCrashLogHandler(CrashReportState* state);
void SaveCrashFiles(CrashReportState* state);

// out (kCrashPathSize bytes) = folder, "/" unless it is empty or ends in one, the user's name,
// "-", base and extension. False, with out empty, when the name does not fit.
bool FormatCrashFileName(char* out, const char* folder, const char* base, const char* extension);

// path when no file has that name, else the first of <stem>-0.<ext> ... <stem>-999.<ext> that
// no file has, else path.
std::string MakeUniqueFileName(const char* path);

// Builds the marker path of name in the state's scratch buffer; false when the name holds a
// path separator, there is no marker folder or the path does not fit.
bool BuildMarkerPath(CrashReportState* state, const char* name);
