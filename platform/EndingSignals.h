#pragma once
// Signals that end the process by default and can be caught (interrupt, terminate, hang-up,
// quit, alarms, user signals, CPU-time limit, the real-time signals, ...), as a build tool
// sends them to cancel a step. A run ended this way first discards the files it has created or
// emptied and not closed (platform/PendingOutputs.h), then the signal takes its default action,
// so the process still ends with the signal's own status. Only signals with their default
// action are taken: one ignored when the process started (nohup, a background job) stays
// ignored. The hardware faults and abort belong
// to the crash handling; the file-size limit's signal is refused elsewhere (platform/File.h).
// A broken pipe ends nothing: SIGPIPE is ignored, so a message to a reader that has gone fails
// as a write, as on Windows, and the run ends as its work did.
namespace Platform {

// Installs the handlers; called once at start-up, before any file is opened.
void InstallEndingSignalHandlers();

} // namespace Platform
