/*
 * Registers a handler with the platform's share-mark code that prints a one-line warning naming
 * the folder.
 */
#include "Tools/texmill/MarksWarning.h"

#include "platform/ShareMarks.h"

#include <cstdio>

namespace {

void WarnMarksLost(const char* folder)
{
    std::fprintf(stderr,
                 "texmill: warning: cannot keep share marks in %s: runs of this user do not exclude each other\n",
                 folder);
}

} // namespace

void WarnWhenShareMarksAreLost()
{
    Platform::SetShareMarksLostHandler(WarnMarksLost);
}
