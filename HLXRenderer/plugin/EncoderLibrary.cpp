/*
 * Finds, opens and binds the encoder library. The constructor cannot return an error, so it only
 * logs a failed load; the failure reaches the caller at Bind, where the lookups stay null. Bind
 * checks the exports, then the interface version, and only then makes the two encoders, reporting
 * the outcome in the binding's result. One loaded library serves repeated Binds, and each success
 * hands the caller a new pair to own.
 */
#include "plugin/EncoderLibrary.h"

#include <cerrno>

#include "HLXUtils/Log.h"

namespace HLX {

namespace {
constexpr const char* kEncoderLibraryFile = "Framecast.so";
}

std::string EncoderLibraryPathBeside(const void* anchor) {
    const std::string module = plat::module_path_of(anchor);
    const auto slash = module.find_last_of('/');
    if (module.empty() || slash == std::string::npos) return {};
    // The slash is kept in the folder part: /opt/app/host.so gives /opt/app/Framecast.so.
    return module.substr(0, slash + 1) + kEncoderLibraryFile;
}

EncoderLibrary::EncoderLibrary(const std::string& path) {
    if (path.empty()) {
        Log(5, nullptr, "HLXPlugin::HLXPlugin failed to load %s - %d", kEncoderLibraryFile, ENOENT);
        return;
    }
    // Cleared first so that an older error is not reported as this one; if the open fails without
    // setting it, ENOENT is logged instead.
    errno = 0;
    if (!library_.open(path)) {
        const int code = errno != 0 ? errno : ENOENT;
        Log(5, nullptr, "HLXPlugin::HLXPlugin failed to load %s - %d", path.c_str(), code);
        Log(5, nullptr, "HLXPlugin::HLXPlugin %s", library_.error().c_str());
    }
}

EncoderLibrary::Binding EncoderLibrary::Bind() {
    Binding binding;
    CreateFramecastFn create = nullptr;
    GetIFramecastVersionFn version = nullptr;
    GetFramecastNameFn name = nullptr;
    if (library_.is_open()) {
        create = library_.function<CreateFramecastFn>("CreateFramecast");
        version = library_.function<GetIFramecastVersionFn>("GetIFramecastVersion");
        name = library_.function<GetFramecastNameFn>("GetFramecastName");
    }
    // The name export is optional, so its absence does not fail the binding.
    if (!create || !version) {
        Log(5, nullptr, "HLXPlugin::Initialize failed to get CreateFramecast/GetVEncVersion function pointer");
        binding.result = plat::E_FAIL;
        return binding;
    }

    const uint32_t v = version();
    Log(6, nullptr, "IFramecast interface version: %d.%d", static_cast<int>(v >> 16), static_cast<int>(v & 0xFF));
    // Compared before create is called, so no object with a different interface is ever made or
    // used.
    if (v != kIFramecastVersion) {
        Log(5, nullptr, "Incorrect IFramecast interface version. Expected version is %s", "1.1");
        binding.result = plat::E_NOINTERFACE;
        return binding;
    }

    if (name) {
        const char* text = name();
        binding.name = text ? text : "";
        Log(6, nullptr, "Loaded %s", binding.name.c_str());
    }

    binding.left.reset(create());
    binding.right.reset(create());
    // Half a pair is no use to the caller: the encoder that was made is deleted, and a failed
    // binding carries none.
    if (!binding.left || !binding.right) {
        binding.left.reset();
        binding.right.reset();
        binding.result = plat::E_OUTOFMEMORY;
        return binding;
    }
    binding.result = plat::S_OK;
    return binding;
}

}  // namespace HLX
