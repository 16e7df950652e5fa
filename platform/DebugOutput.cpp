/*
 * Sends bytes to standard error with raw write calls, giving up silently on any error other than
 * an interruption.
 */
#include "platform/DebugOutput.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Platform {

void WriteDebugOutput(const char* text)
{
    if (text)
        WriteDebugOutput(text, std::strlen(text));
}

void WriteDebugOutput(const char* data, size_t size)
{
    int savedErrno = errno;  // a signal handler must leave errno as it found it
    while (size > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, size);
        if (written < 0) {
            // An interrupted call retries the same bytes; a partial write advances past what was
            // taken.
            if (errno == EINTR)
                continue;
            break;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    errno = savedErrno;
}

} // namespace Platform
