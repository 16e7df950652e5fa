#pragma once
// Test helper: runs a function in a forked child with its standard error captured, and
// reports how the child ended. The child ends through the function itself or, when it
// returns, with _exit(0).
#include <functional>
#include <string>

struct ChildResult {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;  // the signal that ended the child, when it did not exit
    std::string stderrText;
};

ChildResult RunInChild(const std::function<void()>& body);
