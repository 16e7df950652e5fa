#pragma once
// Signals that end the process by default and can be caught, as a build tool, a terminal, a
// sandbox or a resource limit sends them to end a step: every signal but those the system
// ignores or stops on by default, the two that cannot be caught, the hardware faults and abort
// (they belong to the crash handling), the broken pipe and the file-size limit's signal (both
// ignored: see below and platform/File.h). The real-time signals the system offers are among
// them; those the C library keeps for itself cannot be set and are passed over.
// A run ended this way first discards the files it has created or emptied and not closed
// (platform/PendingOutputs.h), then the signal takes its default action, so the process still
// ends with the signal's own status. Only signals with their default action are taken: one
// ignored when the process started (nohup, a background job) stays ignored.
// A broken pipe ends nothing: SIGPIPE is ignored, so a message to a reader that has gone fails
// as a write, as on Windows, and the run ends as its work did.
namespace Platform {

// Whether this process takes signal as one that ends it (the class above).
bool IsEndingSignal(int signal);

// Installs the handlers; called once at start-up, before any file is opened.
void InstallEndingSignalHandlers();

} // namespace Platform
