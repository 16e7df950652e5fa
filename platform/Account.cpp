/*
 * Reads the real user's entry from the account database with getpwuid_r, in a buffer that
 * WithAccount grows as needed. It then hands the entry to a callback that copies out one field,
 * and each public function fails when the entry, or its field, is missing or empty.
 */
#include "platform/Account.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Platform {

namespace {

// Looks up the real user's entry, growing the buffer while the entry does not fit.
template <class Use>
bool WithAccount(Use use)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, so 1024 bytes is then the first try.
    size_t size = hint > 0 ? static_cast<size_t>(hint) : 1024;
    for (;;) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. Doubling from 1024 goes 2048, 4096, and so on up to
        // 1048576; once there, a further ERANGE fails the lookup.
        if (rc == ERANGE && size < (size_t{1} << 20)) {
            size *= 2;
            continue;
        }
        // A zero result with a null found means the user has no entry.
        if (rc != 0 || !found)
            return false;
        // The entry's strings point into buffer, so use must copy them before the buffer is freed.
        return use(*found);
    }
}

} // namespace

bool GetAccountUserName(std::string* out)
{
    return WithAccount([out](const passwd& pw) {
        if (!pw.pw_name || !pw.pw_name[0])
            return false;
        *out = pw.pw_name;
        return true;
    });
}

bool GetAccountHomeFolder(std::string* out)
{
    return WithAccount([out](const passwd& pw) {
        if (!pw.pw_dir || !pw.pw_dir[0])
            return false;
        *out = pw.pw_dir;
        return true;
    });
}

} // namespace Platform
