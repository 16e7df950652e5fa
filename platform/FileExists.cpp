/*
 * True when stat succeeds on path; a null or empty path is false without a call.
 */
#include "platform/FileExists.h"

#include <sys/stat.h>

namespace Platform {

bool PathExists(const char* path)
{
    struct stat st;
    return path && path[0] && ::stat(path, &st) == 0;
}

} // namespace Platform
