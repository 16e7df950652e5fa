#pragma once
// Runs the built texmill executable as a user would, without a shell: in a fresh temporary
// folder (its working directory), with standard output and standard error captured
// separately and byte for byte. The folder lives as long as the CliFolder and is removed with
// everything in it when the CliFolder goes.
#include <string>
#include <vector>

struct CliResult {
    int exitCode = -1;     // the process exit code; -1 when a signal ended it
    int signal = 0;        // the signal that ended it, or 0
    std::string out;       // standard output
    std::string err;       // standard error
};

// A run started in the background (CliFolder::Start), with stream files of its own, so that
// several may run at once. Wait must be called once; it reaps the process.
class CliProcess {
public:
    // Standard output as written so far (texmill flushes its progress line).
    std::string OutputSoFar() const;
    // With a limit, a run still going after limitSeconds is killed (and reports the signal),
    // so that a test of something that must not block fails instead of hanging.
    CliResult Wait(int limitSeconds = 0);
    // Ends the run at once, as a build tool stopping a step does, and reaps it (instead of Wait).
    void Stop();
    // Sends a signal to the run; Wait then tells how it ended.
    void Signal(int signal) const;
    // The process id of the run (of its launcher, when it has one).
    int Pid() const { return m_pid; }

private:
    friend class CliFolder;
    int m_pid = -1;
    std::string m_outPath;
    std::string m_errPath;
};

class CliFolder {
public:
    CliFolder();
    ~CliFolder();
    CliFolder(const CliFolder&) = delete;
    CliFolder& operator=(const CliFolder&) = delete;

    // The run folder (absolute, no trailing '/').
    const std::string& Path() const { return m_runFolder; }

    // Writes bytes to a file under the run folder (name relative to it).
    void WriteFile(const std::string& name, const std::string& bytes) const;
    // The bytes of a file under the run folder; empty when it cannot be read.
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;

    // Runs texmill with args after the program path, in the run folder. The environment is
    // this process's without JU_KVSTORE and with TMPDIR set to this folder's own (so every
    // folder starts with an empty default cache); then each "NAME=value" of extraEnv is added
    // (replacing NAME) and each "NAME" without '=' removed.
    CliResult Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) const;

    // The same, without waiting for it. A launcher (a program path and its arguments, such as
    // prlimit and a limit) runs texmill in its place, with texmill's path and args after its own.
    CliProcess Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                     const std::vector<std::string>& launcher = {}) const;

    // The same with standard output a pipe whose reader has gone, as in `texmill ... | true`:
    // every write to it fails (the result's out stays empty).
    CliProcess StartWithClosedOutput(const std::vector<std::string>& args) const;

    // The folder above the run folder, which also holds the default cache of its runs.
    const std::string& BasePath() const { return m_baseFolder; }

private:
    CliProcess Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                     const std::vector<std::string>& launcher, int outputFd) const;

    std::string m_baseFolder;  // holds the run folder and the captured streams
    std::string m_runFolder;
    mutable int m_started = 0;  // names the stream files of each run
};

// A launcher that runs texmill as the user uid, with no groups of its own (needs root).
std::vector<std::string> AsUser(unsigned uid);
// Hands everything of the folder to uid, so that a run as that user can work in it.
void GiveTo(const CliFolder& folder, unsigned uid);

// The regular files under folder, names relative to it, in the order the walk meets them.
std::vector<std::string> FilesUnder(const std::string& folder);

// The executable under test.
const char* TexmillPath();

// What a successful conversion adds after its progress line when it records itself in the
// cache, with the two hashes as MaskHashes leaves them. The cache's own tests check the values.
inline constexpr char kRecordedLine[] = "Writing src hash <hash> -> dst hash <hash>\n";

// text with every "Writing src hash H -> dst hash H" line's hashes replaced by "<hash>".
std::string MaskHashes(const std::string& text);
