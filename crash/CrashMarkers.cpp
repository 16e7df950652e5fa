/*
 * Keeps the crash files' path state and drives the crash handlers. ProcessCrashFiles records the
 * log name in a marker, copies the log, resets the results and, when a dump exists, runs the
 * handlers under the state's lock inside one guard; otherwise it deletes the markers. Each handler
 * reports by adding a result, and a null status counts as done and earns a "<name>.sent" marker,
 * while any non-null status keeps every marker in place. A short report listing each handler's
 * status is then written. Marker paths are built in the state's scratch buffer, which each
 * BuildMarkerPath call overwrites.
 */
#include "crash/CrashMarkers.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/LogChannelSink.h"
#include "core/SystemUtil.h"
#include "crash/CrashFileOps.h"
#include "crash/CrashGuard.h"
#include "crash/MapFileSymbolizer.h"

namespace {

char g_crashFolder[kCrashPathSize];
char g_defaultCrashFolder[kCrashPathSize];

// Ahead-of-time copies of the account's answers (see PrepareCrashFiles).
char g_knownFolder[kCrashPathSize];
bool g_knownFolderPrepared = false;
char g_userName[256];
bool g_userNamePrepared = false;

constexpr const char* kLogNameMarker = "logfile.name";
constexpr const char* kCrashLogResult = "crashlog";

// Appends text to dst (size bytes); false, leaving dst as it was, when it does not fit.
bool Append(char* dst, size_t size, const char* text)
{
    const size_t used = std::strlen(dst);
    const size_t n = std::strlen(text);
    // The +1 is the terminator: with "abc" held and size 8, "defg" fits exactly (3 + 4 + 1 = 8)
    // but "defgh" is refused.
    if (used + n + 1 > size)
        return false;
    std::memcpy(dst + used, text, n + 1);
    return true;
}

bool CopyText(char* dst, size_t size, const char* text)
{
    dst[0] = 0;
    return Append(dst, size, text);
}

// The known folder with this platform's separator: the Windows form ends in "\" + name.
void StoreKnownFolder(const std::string& folder)
{
    g_knownFolder[0] = 0;
    // A folder too long for the buffer leaves it empty, which GetLatestCrashFolder treats as
    // having no marker folder.
    if (folder.size() + 1 > sizeof g_knownFolder)
        return;
    for (size_t i = 0; i < folder.size(); ++i)
        g_knownFolder[i] = folder[i] == '\\' ? '/' : folder[i];
    g_knownFolder[folder.size()] = 0;
}

const char* UserName()
{
    // The account is asked only once; every later call, including those during a crash, returns
    // the stored copy.
    if (!g_userNamePrepared) {
        CopyText(g_userName, sizeof g_userName, "UNKNOWN");
        CopyText(g_userName, sizeof g_userName, GetUserNameUtf8().c_str());
        g_userNamePrepared = true;
    }
    return g_userName;
}

const char* LogPath() { return GetLogFilePath().c_str(); }

// The text after the last '/' or '\'.
const char* BaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

bool CreateMarker(CrashReportState* state, const char* name)
{
    return BuildMarkerPath(state, name) && WriteWholeFile(state->scratch, "", 0);
}

void RemoveMarker(CrashReportState* state, const char* name)
{
    if (BuildMarkerPath(state, name))
        RemoveFile(state->scratch);
}

CrashHandlerResult* FindResult(CrashReportState* state, const char* name)
{
    for (int32_t i = 0; i < state->resultCount; ++i)
        if (std::strcmp(state->results[i].name, name) == 0)
            return &state->results[i];
    return nullptr;
}

void AddResult(CrashReportState* state, const char* name, const char* status)
{
    // Past kMaxResults a result is dropped silently, so it neither gets a marker nor counts as
    // pending.
    if (state->resultCount >= CrashReportState::kMaxResults)
        return;
    CrashHandlerResult& result = state->results[state->resultCount++];
    std::snprintf(result.name, sizeof result.name, "%s", name);
    result.status = status;
}

void CallHandlers(void* context)
{
    auto* state = static_cast<CrashReportState*>(context);
    CrashHandlerRegistry& registry = GetCrashHandlerRegistry();
    // Each handler receives the shared state and reports by adding results to it; a fault in any
    // handler ends the whole loop, since RunCrashHandlers guards the loop as one step.
    for (int32_t i = 0; i < registry.count; ++i)
        registry.handlers[i](state);
}

// The faulting function's name as one folder name: separators and the characters Windows
// refuses become "_", and so does a name of dots alone, which would climb out of the folder.
void SanitiseFolderName(char* name)
{
    bool dotsOnly = true;
    for (char* p = name; *p; ++p) {
        if (std::strchr("\\/:*?\"<>|", *p))
            *p = '_';
        if (*p != '.')
            dotsOnly = false;
    }
    // Example: ".." becomes "__", while "a.." stays as it is; an empty name is left empty.
    if (dotsOnly)
        for (char* p = name; *p; ++p)
            *p = '_';
}

} // namespace

char* CrashFolder() { return g_crashFolder; }
char* DefaultCrashFolder() { return g_defaultCrashFolder; }

void PrepareCrashFiles()
{
    if (!g_knownFolderPrepared) {
        StoreKnownFolder(GetKnownFolderPath(CSIDL_APPDATA));
        g_knownFolderPrepared = true;
    }
    UserName();
}

const char* GetLatestCrashFolder()
{
    CrashReportState& state = GetCrashReportState();
    // Cached after the first success; a failure leaves it empty, so the next call computes it
    // again.
    if (state.latestCrashFolder[0])
        return state.latestCrashFolder;
    if (!g_knownFolderPrepared) {
        StoreKnownFolder(GetKnownFolderPath(CSIDL_APPDATA));
        g_knownFolderPrepared = true;
    }
    if (!g_knownFolder[0])
        return state.latestCrashFolder;
    CreateFolderOrExisting(g_knownFolder);
    char folder[kCrashPathSize];
    CopyText(folder, sizeof folder, g_knownFolder);
    const size_t n = std::strlen(folder);
    // Example: "/home/u/.config" becomes "/home/u/.config/LatestCrash/"; a folder already ending
    // in "/" gets no second slash.
    if ((n == 0 || folder[n - 1] != '/') && !Append(folder, sizeof folder, "/"))
        return state.latestCrashFolder;
    if (!Append(folder, sizeof folder, "LatestCrash/"))
        return state.latestCrashFolder;
    CopyText(state.latestCrashFolder, sizeof state.latestCrashFolder, folder);
    return state.latestCrashFolder;
}

bool BuildMarkerPath(CrashReportState* state, const char* name)
{
    state->scratch[0] = 0;
    // A rejected name leaves scratch empty, so a caller that ignores the result cannot write to a
    // stale path.
    if (!name || std::strchr(name, '/') || std::strchr(name, '\\'))
        return false;
    const char* folder = GetLatestCrashFolder();
    if (!folder[0])
        return false;
    // Example: folder ".../LatestCrash/" and name "crashlog" give ".../LatestCrash/crashlog.sent".
    if (!CopyText(state->scratch, sizeof state->scratch, folder) || !Append(state->scratch, sizeof state->scratch, name) ||
        !Append(state->scratch, sizeof state->scratch, ".sent")) {
        state->scratch[0] = 0;
        return false;
    }
    return true;
}

void ProcessCrashFiles()
{
    CrashReportState* state = &GetCrashReportState();
    const char* logPath = LogPath();

    const char* base = BaseName(logPath);
    // A base name shorter than two characters, such as the empty one of a path ending in "/", is
    // replaced by "logfile".
    if (std::strlen(base) < 2)
        base = "logfile";
    std::snprintf(state->logName, sizeof state->logName, "%s", base);
    // The name is written to its marker here and read back below, so from then on logName holds
    // the marker's content, or "logfile" when the marker cannot be read or is empty.
    if (BuildMarkerPath(state, kLogNameMarker))
        WriteWholeFile(state->scratch, state->logName, std::strlen(state->logName));

    CopyFileReplacing(logPath, state->copiedLogPath);
    state->logFile = logPath;
    // logFile points at the copy only when the copy exists; DeleteCrashMarkers and the report
    // compare this pointer to tell whether a copy was made.
    if (FileExistsUtf8(state->copiedLogPath))
        state->logFile = state->copiedLogPath;

    state->resultCount = 0;
    state->dumpFile = state->dumpPath;
    state->hasDump = 0;

    if (BuildMarkerPath(state, kLogNameMarker) && ReadFileStart(state->scratch, state->logName, sizeof state->logName)) {
        if (!state->logName[0])
            std::snprintf(state->logName, sizeof state->logName, "logfile");
    } else {
        std::snprintf(state->logName, sizeof state->logName, "logfile");
    }

    // Without a dump no handler runs, and the markers and the log copy are removed at once.
    if (FileExistsUtf8(state->dumpFile)) {
        state->hasDump = 1;
        RunCrashHandlers();
    } else {
        DeleteCrashMarkers();
    }
}

void DeleteCrashMarkers()
{
    CrashReportState* state = &GetCrashReportState();
    if (state->dumpFile && state->dumpFile[0])
        RemoveFile(state->dumpFile);
    if (state->logFile == state->copiedLogPath && state->copiedLogPath[0])
        RemoveFile(state->copiedLogPath);
    // Handler markers are removed by the names in this pass's results; a marker whose handler
    // added no result stays.
    for (int32_t i = 0; i < state->resultCount && i < CrashReportState::kMaxResults; ++i)
        RemoveMarker(state, state->results[i].name);
    RemoveMarker(state, kLogNameMarker);
}

void RunCrashHandlers()
{
    CrashReportState* state = &GetCrashReportState();
    // A handler that faults returns here through the guard, so the code below still runs and the
    // lock is still released.
    state->lock.Lock();
    RunGuarded(CallHandlers, state);

    bool pending = false;
    for (int32_t i = 0; i < state->resultCount; ++i) {
        // Example: results A with a null status and B with "asked" give A a marker but keep every
        // marker, because B is pending.
        if (state->results[i].status)
            pending = true;
        else
            CreateMarker(state, state->results[i].name);
    }
    if (!pending)
        DeleteCrashMarkers();

    // The report shares the 1024-byte path size; a line that no longer fits is left out whole,
    // because Append refuses it.
    char report[kCrashPathSize];
    std::snprintf(report, sizeof report, "CrashReport time %llu. LocalLog %s. Handlers:\n",
                  static_cast<unsigned long long>(time(nullptr)), state->logFile == state->copiedLogPath ? "yes" : "no");
    for (int32_t i = 0; i < state->resultCount; ++i) {
        const CrashHandlerResult& result = state->results[i];
        char line[sizeof result.name + 16];
        std::snprintf(line, sizeof line, "%s %s\n", result.name, result.status ? result.status : "ok");
        Append(report, sizeof report, line);
    }
    WriteWholeFile(state->reportPath, report, std::strlen(report));
    state->lock.Unlock();
}

int32_t CreateCrashLog(CrashReportState* state) { return RunCrashLogHandler(state); }

int32_t RunCrashLogHandler(CrashReportState* state)
{
    if (FindResult(state, kCrashLogResult))
        return 0;
    // An existing marker means these files were already saved, so the result is done at once and
    // nothing is copied again.
    const bool markerExists = BuildMarkerPath(state, kCrashLogResult) && FileExistsUtf8(state->scratch);
    AddResult(state, kCrashLogResult, markerExists ? nullptr : "asked");
    if (markerExists)
        return 0;
    SaveCrashFiles(state);
    CreateMarker(state, kCrashLogResult);
    if (CrashHandlerResult* result = FindResult(state, kCrashLogResult))
        result->status = nullptr;
    else
        AddResult(state, kCrashLogResult, nullptr);
    return 0;
}

void SaveCrashFiles(CrashReportState* state)
{
    const char* logPath = LogPath();
    char base[kCrashPathSize];
    CopyText(base, sizeof base, logPath);
    // The extension is cut at the last dot: "/var/log/app.log" gives the base name "app".
    if (char* dot = std::strrchr(base, '.'))
        *dot = 0;
    const char* slash = std::strrchr(base, '/');
    if (!slash)
        slash = std::strrchr(base, '\\');
    const char* baseName = slash ? slash + 1 : base;

    char folder[kCrashPathSize];
    CopyText(folder, sizeof folder, g_defaultCrashFolder);
    // With a crash folder set, copies go under "<crash folder>/<faulting function>/", or straight
    // into the crash folder when no function name was found; otherwise they go into the default
    // folder as it is.
    if (g_crashFolder[0]) {
        const size_t n = std::strlen(g_crashFolder);
        if (g_crashFolder[n - 1] != '/' && !Append(g_crashFolder, sizeof g_crashFolder, "/"))
            return;
        if (!CreateFolderOrExisting(g_crashFolder))
            return;
        char* function = CrashFunctionName();
        if (function[0]) {
            char name[kCrashFunctionNameSize];
            CopyText(name, sizeof name, function);
            SanitiseFolderName(name);
            if (!CopyText(folder, sizeof folder, g_crashFolder) || !Append(folder, sizeof folder, name))
                return;
            if (!CreateFolderOrExisting(folder))
                return;
        } else {
            CopyText(folder, sizeof folder, g_crashFolder);
        }
    }
    char name[kCrashPathSize];
    (void)state;
    // Example: folder "/c/f", a user name "user" and log "/var/log/app.log" give
    // "/c/f/user-app.crash", or "/c/f/user-app-0.crash" when that name is taken.
    if (FileExistsUtf8(logPath) && FormatCrashFileName(name, folder, baseName, ".crash"))
        CopyFileReplacing(logPath, MakeUniqueFileName(name).c_str());
    if (FileExistsUtf8(state->dumpFile) && FormatCrashFileName(name, folder, baseName, ".dmp"))
        CopyFileReplacing(state->dumpFile, MakeUniqueFileName(name).c_str());
}

bool FormatCrashFileName(char* out, const char* folder, const char* base, const char* extension)
{
    const size_t n = std::strlen(folder);
    const bool slash = n > 0 && folder[n - 1] != '/';
    const int written = std::snprintf(out, kCrashPathSize, slash ? "%s/%s-%s%s" : "%s%s-%s%s", folder, UserName(), base,
                                      extension);
    if (written < 0 || static_cast<uint32_t>(written) >= kCrashPathSize) {
        out[0] = 0;
        return false;
    }
    return true;
}

std::string MakeUniqueFileName(const char* path)
{
    const std::string full = path;
    // The first dot starts the extension when it lies after the last '/': "/d/a.b.dmp" gives stem
    // "/d/a" and extension "b.dmp", so candidates read "/d/a-0.b.dmp".
    const size_t dot = full.find('.');
    const size_t lastSlash = full.rfind('/');
    const bool hasExtension = dot != std::string::npos && (lastSlash == std::string::npos || dot > lastSlash);
    const std::string stem = hasExtension ? full.substr(0, dot) : full;
    const std::string extension = hasExtension ? full.substr(dot + 1) : std::string();
    if (!FileExistsUtf8(path))
        return full;
    // When all 1000 candidates are taken, the original path is returned, and the copy then
    // replaces that file.
    for (int i = 0; i < 1000; ++i) {
        std::string candidate = stem + "-" + std::to_string(i);
        if (hasExtension)
            candidate += "." + extension;
        if (!FileExistsUtf8(candidate.c_str()))
            return candidate;
    }
    return full;
}
