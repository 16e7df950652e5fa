#pragma once
// The folder for temporary files: TMPDIR when the environment sets it, else "/tmp". The text
// always ends in '/', as the Windows temporary-path query ends its answer in a separator.
#include <string>

namespace Platform {

std::string GetTempFolderPath();

} // namespace Platform
