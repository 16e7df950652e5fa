#pragma once
// The default folder of the local store: ".builddepcache-<user id>/" in the temporary folder,
// usable by its user alone. The temporary folder is shared by every user, so the folder is
// made with access for the user alone and is used only when it is a real folder the user owns;
// anything else under that name (a symbolic link, a folder of another user) is not used.
// Missing folders above it are made (through the mount table) with the usual access.
#include <string>

// The folder's path, ending in '/', after making or checking it; "" when the temporary
// folder's path is longer than 511 bytes or the folder cannot be used.
std::string GetDefaultLocalCacheFolder();
