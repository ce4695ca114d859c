#include "services/MicbridgeLoader.h"

#include <QDebug>

#include <memory>
#include <vector>

#include "plat/dynamic_library.h"

namespace {

// Libraries that must stay loaded until the process ends. Never destroyed, so nothing is
// unloaded during static destruction either, while a library's threads might still run.
std::vector<std::unique_ptr<plat::DynamicLibrary>>& pinnedLibraries() {
    static auto* libraries = new std::vector<std::unique_ptr<plat::DynamicLibrary>>();
    return *libraries;
}

std::string resolveInProgramFolder(const std::string& path) {
    if (path.find('/') != std::string::npos) return path;
    const std::string program = plat::program_path();
    const auto slash = program.rfind('/');
    if (slash == std::string::npos) return path;
    return program.substr(0, slash + 1) + path;
}

}  // namespace

bool MicbridgeLoader::load(const std::string& path) {
    auto library = std::make_unique<plat::DynamicLibrary>();
    if (path.empty() || !library->open(resolveInProgramFolder(path))) {
        qDebug() << "mic dll load failed!";
        return false;
    }
    module = library.get();
    pinnedLibraries().push_back(std::move(library));
    return true;
}

bool MicbridgeLoader::begin(WindowHandle window, int port, const char* iniPath) {
    beginFn = module ? module->function<BeginFunction>("MicAudioBegin") : nullptr;
    if (!beginFn) return false;
    // The bridge reads the handle through the pointer during the call; it gets our own copy.
    WindowHandle windowCopy = window;
    return beginFn(&windowCopy, port, iniPath);
}

bool MicbridgeLoader::end() {
    endFn = module ? module->function<EndFunction>("MicAudioEnd") : nullptr;
    if (!endFn) return false;
    return endFn();
}
