#pragma once
// The plug-ins' logger: printf-style lines with a level and a tag.
//
// A line is written (to standard error) when its level is at or above the
// threshold set by SetLogLevel (3 until set). A written line has reached the
// descriptor when Log returns (nothing waits in a buffer for a crash to lose),
// and lines of different threads never mix. Every line, written or not, is
// also published to the platform's log hooks with its level, so tests can
// assert what was logged.

// Formats and logs one line; tag may be null.
void Log(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Sets the threshold; thread-safe.
void SetLogLevel(int level);
int GetLogLevel();
