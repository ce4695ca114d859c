/*
 * Wraps the pattern in anchors and a group, runs the C library's matcher once and copies out the
 * caller's groups.
 */
#include "whole_match.h"

#include <regex.h>

namespace testsupport {

bool wholeMatch(const std::string& text, const std::string& pattern, std::vector<std::string>* groups) {
    regex_t compiled;
    // The added group ties the anchors to the whole pattern: a|b becomes ^(a|b)$, where ^a|b$
    // would also match "ax".
    if (regcomp(&compiled, ("^(" + pattern + ")$").c_str(), REG_EXTENDED) != 0) return false;
    std::vector<regmatch_t> parts(compiled.re_nsub + 1);
    const bool matched = regexec(&compiled, text.c_str(), parts.size(), parts.data(), 0) == 0;
    if (matched && groups) {
        groups->clear();
        // Match 0 is the whole text, match 1 the group put around the pattern.
        for (size_t i = 2; i < parts.size(); ++i)
            groups->push_back(parts[i].rm_so < 0 ? std::string()
                                                 : text.substr(size_t(parts[i].rm_so),
                                                               size_t(parts[i].rm_eo - parts[i].rm_so)));
    }
    regfree(&compiled);
    return matched;
}

}  // namespace testsupport
