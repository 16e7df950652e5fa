#pragma once
// What the user is told when this run's files cannot be marked for the other runs of the user
// (the mark folder is not theirs alone, or a mark file is held past all patience): one warning
// line on standard error naming the folder, and the run goes on.
void WarnWhenShareMarksAreLost();
