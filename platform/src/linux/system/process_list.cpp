/*
 * Lists running processes by id and name, from an injected source if set, otherwise from the
 * numeric directories under /proc. The source is copied under its mutex and called after release,
 * so it may take its time or replace itself.
 */
#include "plat/system/process_list.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace plat::system {
namespace {

std::mutex source_mutex;
ProcessListSource& injected_source() {
    static ProcessListSource source;
    return source;
}

// Rejects the empty string explicitly, as the loop alone would accept it.
bool all_digits(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace

// nullopt means the root could not be opened, unlike an empty list. Names come from comm, which
// the kernel cuts to 15 characters, so longer program names do not match in full.
std::optional<std::vector<ProcessEntry>> read_proc_processes(const std::string& proc_root) {
    DIR* dir = opendir(proc_root.c_str());
    if (!dir) return std::nullopt;
    std::vector<ProcessEntry> processes;
    while (const dirent* entry = readdir(dir)) {
        if (!all_digits(entry->d_name)) continue;
        // A process may end between the listing and the read: skip it then.
        std::ifstream comm(proc_root + "/" + entry->d_name + "/comm");
        std::string name;
        if (!comm || !std::getline(comm, name)) continue;
        processes.push_back({std::atoi(entry->d_name), name});
    }
    closedir(dir);
    return processes;
}

std::optional<std::vector<ProcessEntry>> list_processes() {
    ProcessListSource source;
    {
        std::lock_guard lock(source_mutex);
        source = injected_source();
    }
    return source ? source() : read_proc_processes();
}

void set_process_list_source(ProcessListSource source) {
    std::lock_guard lock(source_mutex);
    injected_source() = std::move(source);
}

}  // namespace plat::system
