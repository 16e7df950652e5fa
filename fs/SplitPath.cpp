/*
 * Splits a path at its last separator into folder and name, both cleared first.
 */
#include "fs/IFileSystem.h"

namespace FS {

void SplitPath(const std::string& path, std::string* directory, std::string* name)
{
    directory->clear();
    name->clear();
    if (path.empty())
        return;
    // '/' wins even when a '\' comes later: "a/b\c" gives "a" and "b\c".
    size_t separator = path.rfind('/');
    if (separator == std::string::npos)
        separator = path.rfind('\\');
    if (separator == std::string::npos) {
        *name = path;
        return;
    }
    *directory = path.substr(0, separator);
    *name = path.substr(separator + 1);
}

} // namespace FS
