#pragma once
// The encoder plug-in the streaming plug-in drives: loaded once from the folder of the module
// that holds the plug-in, bound and checked at every Load.
#include <memory>
#include <string>

#include "Framecast/FramecastExports.h"
#include "Framecast/IFramecast.h"
#include "plat/dynamic_library.h"
#include "plat/hresult.h"

namespace HLX {

struct FramecastDeleter {
    void operator()(IFramecast* encoder) const { delete encoder; }
};
using FramecastPtr = std::unique_ptr<IFramecast, FramecastDeleter>;

// The encoder library's path: the folder of the module holding `anchor`, joined with
// "Framecast.so"; empty when that module cannot be found. There is deliberately no fallback to
// the current folder: a library from there could be anyone's.
std::string EncoderLibraryPathBeside(const void* anchor);

class EncoderLibrary {
public:
    // Loads the library; a failure is logged and every Bind then fails.
    explicit EncoderLibrary(const std::string& path);

    struct Binding {
        plat::HRESULT result = plat::E_FAIL;
        FramecastPtr left;
        FramecastPtr right;
        std::string name;  // what the library calls itself; empty without a name export
    };
    // Looks up the exports, checks the interface version and creates one encoder per eye.
    Binding Bind();

    bool IsLoaded() const { return library_.is_open(); }
    // Unloads the library; every encoder made by it must be gone.
    void Release() { library_.close(); }

private:
    plat::DynamicLibrary library_;
};

}  // namespace HLX
