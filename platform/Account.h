#pragma once
// The account of the user running the process, read from the system's account database (never
// from environment variables, which the caller's environment may set to anything).
#include <string>

namespace Platform {

// The login name of the real user id. False when the account cannot be read.
bool GetAccountUserName(std::string* out);

// The home folder of the real user id. False when the account cannot be read or has none.
bool GetAccountHomeFolder(std::string* out);

} // namespace Platform
