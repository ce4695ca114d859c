// The fuzzers are built by clang apart from the rest of the tree: the parsers' log lines go
// nowhere, which also keeps the runs fast.
#include "HLXUtils/Log.h"

void Log(int, const char*, const char*, ...) {}
