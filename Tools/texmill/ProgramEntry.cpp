// Ignores its arguments and always returns 0.
int ProgramEntry(int, char**, char**) { return 0; }
