/*
 * Starts the built converter as a child process inside a private temporary folder and collects
 * what it did. A CliFolder makes a base folder under TMPDIR (or /tmp) with a "run" subfolder that
 * serves as the child's working directory, and it removes the whole base folder on destruction.
 * Run and Start both go through Spawn, which reads stdin from /dev/null, writes stdout and stderr
 * to files in the base folder, points TMPDIR at the base folder and drops JU_KVSTORE unless the
 * caller sets it. Wait reaps the child and reads those files into a CliResult. The remaining
 * helpers list files, mask the record line and build a prefix that runs the child as another user.
 */
#include "tests/texmill/CliRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the current environment and then applies each change in order: "NAME=value" replaces
// every NAME entry, and a bare "NAME" only removes it. For example, {"TMPDIR=/x", "JU_KVSTORE",
// "JU_KVSTORE=DISABLED"} sets TMPDIR to /x, drops the caller's JU_KVSTORE, and then adds
// JU_KVSTORE=DISABLED.
std::vector<std::string> BuildEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : changes) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& v) {
            // The '=' check after the name keeps a change to TMPDIR from also removing an entry
            // such as TMPDIRX.
            return v.compare(0, name.size(), name) == 0 && v.size() > name.size() && v[name.size()] == '=';
        });
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    }
    return env;
}

} // namespace

const char* TexmillPath() { return TEXMILL_EXE; }

CliFolder::CliFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/texmill-cli-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern needs a writable buffer that
    // ends in zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        // The paths stay empty on failure, so the destructor removes nothing.
        return;
    }
    m_baseFolder = buf.data();
    m_runFolder = m_baseFolder + "/run";
    std::filesystem::create_directory(m_runFolder);
}

CliFolder::~CliFolder()
{
    if (!m_baseFolder.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::filesystem::remove_all(m_baseFolder, ec);
    }
}

void CliFolder::WriteFile(const std::string& name, const std::string& bytes) const
{
    std::ofstream out(m_runFolder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string CliFolder::ReadFile(const std::string& name) const { return ReadWhole(m_runFolder + "/" + name); }

bool CliFolder::Exists(const std::string& name) const
{
    return std::filesystem::exists(m_runFolder + "/" + name);
}

CliResult CliFolder::Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) const
{
    return Start(args, extraEnv).Wait();
}

CliProcess CliFolder::Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                            const std::vector<std::string>& launcher) const
{
    return Spawn(args, extraEnv, launcher, -1);
}

CliProcess CliFolder::StartWithClosedOutput(const std::vector<std::string>& args) const
{
    int ends[2];
    // The read end is closed before the spawn, so the child's stdout is a pipe with no reader.
    // O_CLOEXEC keeps both ends out of other children, and the child's dup2 copy on stdout does
    // not inherit that flag.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed: " << std::strerror(errno);
        return {};
    }
    close(ends[0]);
    CliProcess process = Spawn(args, {}, {}, ends[1]);
    close(ends[1]);
    return process;
}

// Standard output goes to outputFd when it is not -1, else to a file of the process.
CliProcess CliFolder::Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                            const std::vector<std::string>& launcher, int outputFd) const
{
    CliProcess process;
    // The first process of a folder uses "stdout" and "stderr", the second "stdout-2", the third
    // "stdout-3". This way processes running at the same time never share output files.
    const std::string suffix = m_started++ ? "-" + std::to_string(m_started) : std::string();
    process.m_outPath = m_baseFolder + "/stdout" + suffix;
    process.m_errPath = m_baseFolder + "/stderr" + suffix;

    // Launcher words come first (for example AsUser's setpriv prefix), and posix_spawnp searches
    // PATH for argv[0].
    std::vector<std::string> argStrings = launcher;
    argStrings.emplace_back(TexmillPath());
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // argv points into argStrings, so argStrings must stay alive until the spawn returns.
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Each folder gets a cache of its own (the default local cache lives in the temporary
    // folder), and no cache setting of the calling environment leaks in.
    std::vector<std::string> changes = {"TMPDIR=" + m_baseFolder, "JU_KVSTORE"};
    changes.insert(changes.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> envStrings = BuildEnvironment(changes);
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, process.m_outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, process.m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Relative paths in args resolve inside the run folder.
    posix_spawn_file_actions_addchdir_np(&actions, m_runFolder.c_str());

    pid_t pid = 0;
    // On failure posix_spawnp returns the error number itself, which is why strerror takes rc and
    // not errno.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    else
        process.m_pid = pid;
    return process;
}

std::string CliProcess::OutputSoFar() const { return ReadWhole(m_outPath); }

CliResult CliProcess::Wait(int limitSeconds)
{
    CliResult result;
    if (m_pid < 0)
        return result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
        // When limitSeconds is 0 the call blocks. Otherwise it polls every 5 ms, and once the
        // deadline passes it kills the child and switches to a blocking wait.
        const pid_t done = waitpid(m_pid, &status, limitSeconds ? WNOHANG : 0);
        if (done == m_pid)
            break;
        if (done < 0 && errno != EINTR) {
            ADD_FAILURE() << "waitpid failed: " << std::strerror(errno);
            return result;
        }
        if (done == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "still running after " << limitSeconds << " s: killed";
                ::kill(m_pid, SIGKILL);
                limitSeconds = 0;  // reap it
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    // Clearing the pid turns a second Wait, or a later Stop, into a no-op.
    m_pid = -1;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    // The files are read only after the child has ended, so they hold all of its output.
    result.out = ReadWhole(m_outPath);
    result.err = ReadWhole(m_errPath);
    return result;
}

void CliProcess::Signal(int signal) const
{
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

void CliProcess::Stop()
{
    if (m_pid < 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    // The wait is retried on EINTR so the killed child is always reaped.
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

std::vector<std::string> FilesUnder(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder gives an empty list. Names are relative to the folder, so a content object
    // shows up as "<first two hex digits>/<hash>".
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            names.push_back(std::filesystem::relative(it->path(), folder).string());
    return names;
}

std::string MaskHashes(const std::string& text)
{
    // Each record line is replaced with kRecordedLine, so expectations do not depend on hash
    // values.
    static const std::regex recorded("Writing src hash [0-9A-F]{32} -> dst hash [0-9A-F]{32}\n");
    return std::regex_replace(text, recorded, kRecordedLine);
}

std::vector<std::string> AsUser(unsigned uid)
{
    const std::string id = std::to_string(uid);
    // setpriv sets both the real and effective user and group and clears supplementary groups;
    // "--" ends its options.
    return {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
}

void GiveTo(const CliFolder& folder, unsigned uid)
{
    // lchown changes a symbolic link itself rather than its target, and the walk covers the base
    // folder as well as everything under it.
    const auto give = [uid](const std::string& path) { EXPECT_EQ(::lchown(path.c_str(), uid, uid), 0) << path; };
    give(folder.BasePath());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.BasePath()))
        give(entry.path().string());
}
