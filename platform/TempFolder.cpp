/*
 * Gives TMPDIR, or "/tmp" when TMPDIR is unset or empty, always ending in '/'.
 */
#include "platform/TempFolder.h"

#include <cstdlib>

namespace Platform {

std::string GetTempFolderPath()
{
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string folder = fromEnvironment && *fromEnvironment ? fromEnvironment : "/tmp";
    // folder is never empty here, so back() is defined.
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace Platform
