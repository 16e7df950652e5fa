/*
 * Forks, points the child's standard error at a pipe, reads the pipe until every writer has closed
 * it and then reaps the child. If pipe, fork or waitpid fails, the default result comes back
 * unchanged.
 */
#include "ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

ChildResult RunInChild(const std::function<void()>& body)
{
    ChildResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    // Flushing first keeps buffered output from being written twice, once by each process.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        close(fds[1]);
        body();
        // _exit skips the atexit handlers and stdio buffers copied from the parent.
        _exit(0);
    }
    // Closing the parent's write end lets read return 0 once the child ends.
    close(fds[1]);
    char buffer[4096];
    // Reading before waitpid keeps a child that fills the pipe from blocking forever.
    for (;;) {
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.stderrText.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return result;
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}
