#pragma once
// Configures the build-dependency cache once per run: reads the commands of the environment
// variable JU_KVSTORE, chooses the local folder and the remote location, builds the stores and
// installs the process-wide store (kvstore/BuildDepCacheStore.h), replacing any before it.
//
// JU_KVSTORE holds ';'-separated commands, compared whole and case-sensitively, applied in
// order: DISABLED or DISABLE (store off), REMOTE <url>, LOCAL <folder>, FORCE, VERBOSE,
// VERBOSE2, DONT_WRITE_CAS, DONT_READ_CAS and TIMEOUT <milliseconds>. A command's value is the
// next token, whatever it holds. TIMEOUT reads it as atoi does (white space and a sign first,
// digits up to the first other character, 0 without any; -1 waits without limit, 0 not at
// all). A command without a value, and anything else (the empty token too), is reported as
// "Unknown JU_KVSTORE command <token>" while verbose is on, and skipped.
//
// The caller's locations win over the environment's: the local folder is localPath when given
// and not empty, else LOCAL's value when not empty, else the user's own folder in the
// temporary folder (kvstore/LocalCacheFolder.h); without one, "WARN: No local .builddepcache"
// is printed whatever the verbosity. The remote location is remotePath when not empty, else
// REMOTE's value. With verbose2 the chosen settings are reported. All lines go to standard
// output; nothing here ends the run.
#include <string>

void InitBuildDepCache(const std::string& remotePath, const std::string* localPath);
