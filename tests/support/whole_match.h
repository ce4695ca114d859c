#pragma once
// Whether a text matches a POSIX extended regular expression from its first character to its
// last; the C library's matcher, which costs a test file nothing to compile.
#include <string>
#include <vector>

namespace testsupport {

// groups, when given, receives the parenthesised parts of the match (empty for a part that took
// no part in it). A pattern that does not compile matches nothing.
bool wholeMatch(const std::string& text, const std::string& pattern, std::vector<std::string>* groups = nullptr);

// Two digits, a colon, two digits, a colon, two digits: a log line's time.
inline constexpr const char* kClockPattern = "[0-9]{2}:[0-9]{2}:[0-9]{2}";

}  // namespace testsupport
