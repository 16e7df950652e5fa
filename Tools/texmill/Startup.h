#pragma once
// Builds the process-wide objects in their fixed order before the program entry runs. Each
// lower module builds its object on first use; touching them here in order fixes both their
// construction order and, since each registers its exit-time destructor as it is built, the
// reverse order in which they go at exit.
void BuildProcessGlobals();
