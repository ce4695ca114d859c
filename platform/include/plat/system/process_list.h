#pragma once
// A snapshot of the running processes (id and executable name).
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat::system {

struct ProcessEntry {
    int pid = 0;
    std::string name;  // the executable's name, cut by the kernel to 15 characters
};

// Empty optional when the snapshot cannot be taken.
using ProcessListSource = std::function<std::optional<std::vector<ProcessEntry>>()>;

std::optional<std::vector<ProcessEntry>> list_processes();

// Replaces the source of list_processes (tests); an empty function restores /proc.
void set_process_list_source(ProcessListSource source);

// Reads /proc (or another folder laid out like it).
std::optional<std::vector<ProcessEntry>> read_proc_processes(const std::string& proc_root = "/proc");

}  // namespace plat::system
