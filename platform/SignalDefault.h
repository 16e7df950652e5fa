#pragma once
// Giving a signal back to the system: for handlers that, having done what must happen first,
// let the signal end the process as it would have without them. Safe in a signal handler.
namespace Platform {

// Sets the signal's action to the default and unblocks it for the calling thread; a signal
// raised or repeated afterwards takes the default course.
void RestoreDefaultSignalAction(int signal);

} // namespace Platform
