#pragma once
// Runs an outside tool with an argument list (never through a shell) and waits for it.
#include <functional>
#include <string>
#include <vector>

namespace plat::system {

struct ToolRun {
    bool started = false;
    bool finished = false;  // ended by itself within the time-out
    int exit_code = -1;     // valid when finished
    std::string output;     // standard output as far as it was written
};

// Waits at most timeout_ms; a tool still running then is killed and reaped.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments, int timeout_ms);
// The same, and a tool still running when give_up() turns true (asked every few
// milliseconds, from the calling thread) is killed and reaped at once.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& arguments, int timeout_ms,
                 const std::function<bool()>& give_up);

}  // namespace plat::system
