#pragma once
// A folder of the fuzzer's own for the files it hands to a parser, in memory where the machine
// has /dev/shm, removed with everything in it when the fuzzer ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline const std::string& fuzz_scratch_folder() {
    static const std::string folder = [] {
        std::string shm = "/dev/shm/hlx_fuzz_XXXXXX";
        std::string tmp = "/tmp/hlx_fuzz_XXXXXX";
        const char* made = ::mkdtemp(shm.data()) ? shm.c_str() : ::mkdtemp(tmp.data());
        if (!made) std::abort();
        return std::string(made);
    }();
    static const bool removed_at_exit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(fuzz_scratch_folder(), ignored);
        });
        return true;
    }();
    (void)removed_at_exit;
    return folder;
}
