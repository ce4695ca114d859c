/*
 * Gives each TempDir object a folder that lives as long as it does, and finds the build and source
 * folders, where an environment variable comes before the built-in answer.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "plat/dynamic_library.h"

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hlxtest-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so it needs a changeable string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all reports a failed removal without throwing, which a destructor
    // must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
    const auto p = std::filesystem::path(file(name));
    // Lets name contain folders, such as a/b.txt.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string bin_dir() {
    if (const char* d = std::getenv("HLX_BIN_DIR")) return d;
    // Test programs are built into the same folder as the modules and programs.
    return std::filesystem::path(plat::program_path()).parent_path().string();
}

std::string source_dir() {
    if (const char* d = std::getenv("HLX_SOURCE_DIR")) return d;
    return HLX_SOURCE_DIR;
}

}  // namespace testsupport
