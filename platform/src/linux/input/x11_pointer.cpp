/*
 * Answers pointer, mouse-button and Escape-key queries by asking the X server named by DISPLAY
 * over a libxcb connection. The accessor at the end builds one process-wide instance on first use
 * and returns it only if open() succeeded, so the query methods can rely on resolved functions, a
 * live connection and a known root window. Each query is then a full round trip: send a request,
 * wait for the reply, read fields at fixed offsets, free the reply. A failed query reads as
 * position default, nothing pressed.
 */
#include "x11_pointer.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace plat::input {
namespace {

// The X connection goes through libxcb, loaded at run time. Unlike Xlib, a lost server only puts
// the connection into an error state; it never ends the host process.
//
// What is read from the server's replies, as the X protocol encodes them:
//   connection setup:     min-keycode at byte 34, max-keycode at 35; the first screen's root
//                         window is the first 32-bit field of the screen record;
//   QueryPointer reply:   root-x (i16) at 16, root-y (i16) at 18, key-and-button mask (u16) at 24;
//   QueryKeymap reply:    32 bytes of key bits from byte 8;
//   GetKeyboardMapping:   keysyms-per-keycode (u8) at 1, the key symbols (u32) from byte 32.
struct Connection;
// This struct and the next are passed or returned by value across the libxcb boundary, so their
// fields must match that library's own layout exactly; no xcb header is included to check them.
struct Cookie {
    unsigned int sequence;
};
struct ScreenIterator {
    const uint32_t* data;
    int rem;
    int index;
};

using ConnectFn = Connection* (*)(const char*, int*);
using DisconnectFn = void (*)(Connection*);
using HasErrorFn = int (*)(Connection*);
using GetSetupFn = const uint8_t* (*)(Connection*);
using RootsIteratorFn = ScreenIterator (*)(const uint8_t*);
using QueryPointerFn = Cookie (*)(Connection*, uint32_t);
using QueryKeymapFn = Cookie (*)(Connection*);
using GetKeyboardMappingFn = Cookie (*)(Connection*, uint8_t, uint8_t);
using ReplyFn = uint8_t* (*)(Connection*, Cookie, void**);

// The low byte of the mask holds modifier keys such as Shift, so button 1 starts at bit 8.
constexpr unsigned int kButton1Mask = 1u << 8;   // left
constexpr unsigned int kButton2Mask = 1u << 9;   // middle
constexpr unsigned int kButton3Mask = 1u << 10;  // right
constexpr uint32_t kEscapeKeysym = 0xff1b;

// Copies instead of casting the pointer, which avoids alignment and aliasing trouble. No byte swap
// is needed, because libxcb asks the server for the host's byte order.
template <typename T>
T Read(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

class X11Pointer final : public MouseKeyboardProvider {
public:
    // Any early return leaves the members as they are; the destructor releases whatever was
    // obtained up to then.
    bool open() {
        const char* name = std::getenv("DISPLAY");  // NOLINT(concurrency-mt-unsafe): once, at set-up
        if (name == nullptr || *name == '\0') return false;
        library_ = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library_) return false;
        if (!load(connect_, "xcb_connect") || !load(disconnect_, "xcb_disconnect") ||
            !load(hasError_, "xcb_connection_has_error") || !load(getSetup_, "xcb_get_setup") ||
            !load(roots_, "xcb_setup_roots_iterator") || !load(queryPointer_, "xcb_query_pointer") ||
            !load(queryPointerReply_, "xcb_query_pointer_reply") || !load(queryKeymap_, "xcb_query_keymap") ||
            !load(queryKeymapReply_, "xcb_query_keymap_reply") || !load(mapping_, "xcb_get_keyboard_mapping") ||
            !load(mappingReply_, "xcb_get_keyboard_mapping_reply")) {
            return false;
        }
        connection_ = connect_(name, nullptr);
        // xcb_connect reports failure through the connection's error state rather than a null
        // pointer, so the error check is the one that matters.
        if (!connection_ || hasError_(connection_)) return false;
        const uint8_t* setup = getSetup_(connection_);
        const ScreenIterator screen = roots_(setup);
        if (!screen.data) return false;
        root_ = screen.data[0];
        // Looked up once and kept; 0 means that no key carries Escape, and KeyDown then answers
        // false without asking the server.
        escape_ = FindKeycode(setup[34], setup[35], kEscapeKeysym);
        return true;
    }

    ~X11Pointer() override {
        // Disconnect must come before dlclose, since disconnect_ points into the library being
        // unloaded.
        if (connection_) disconnect_(connection_);
        if (library_) ::dlclose(library_);
    }

    CursorPosition cursor_position() override {
        CursorPosition at{};
        unsigned int mask = 0;
        QueryPointer(at, mask);
        return at;
    }

    // Escape comes from the keymap, buttons from the mask that arrives with the pointer position;
    // the position itself is discarded here.
    bool is_down(Control control) override {
        if (control == Control::EscapeKey) return KeyDown(escape_);
        CursorPosition at{};
        unsigned int mask = 0;
        if (!QueryPointer(at, mask)) return false;
        switch (control) {
            case Control::LeftButton:
                return mask & kButton1Mask;
            case Control::MiddleButton:
                return mask & kButton2Mask;
            case Control::RightButton:
                return mask & kButton3Mask;
            default:
                return false;
        }
    }

private:
    template <typename Fn>
    bool load(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(::dlsym(library_, name));
        return fn != nullptr;
    }

    // On failure neither output is touched, so callers keep the defaults they passed in. The reply
    // is malloc'ed by libxcb and belongs to the caller, hence the free.
    bool QueryPointer(CursorPosition& at, unsigned int& mask) {
        uint8_t* reply = queryPointerReply_(connection_, queryPointer_(connection_, root_), nullptr);
        if (!reply) return false;
        at.x = Read<int16_t>(reply + 16);
        at.y = Read<int16_t>(reply + 18);
        mask = Read<uint16_t>(reply + 24);
        std::free(reply);
        return true;
    }

    bool KeyDown(uint8_t keycode) {
        if (keycode == 0) return false;
        uint8_t* reply = queryKeymapReply_(connection_, queryKeymap_(connection_), nullptr);
        if (!reply) return false;
        // One bit per keycode, lowest bit first: keycode 9 is bit 1 of byte 8 + 1 = 9.
        const bool down = (reply[8 + keycode / 8] >> (keycode % 8)) & 1u;
        std::free(reply);
        return down;
    }

    // The reply lists perKeycode symbols for each keycode in turn, starting at first. With first =
    // 8 and 7 symbols per keycode, a match at i = 7 gives 8 + 7 / 7 = keycode 9. Returns 0 when
    // nothing matches or the request fails.
    uint8_t FindKeycode(uint8_t first, uint8_t last, uint32_t keysym) {
        if (last < first) return 0;
        const unsigned count = last - first + 1u;
        uint8_t* reply = mappingReply_(connection_, mapping_(connection_, first, static_cast<uint8_t>(count)), nullptr);
        if (!reply) return 0;
        const unsigned perKeycode = reply[1];
        const uint32_t words = Read<uint32_t>(reply + 4);  // reply length beyond 32 bytes, in 4-byte units
        uint8_t found = 0;
        for (unsigned i = 0; i < words && found == 0; ++i) {
            if (Read<uint32_t>(reply + 32 + std::size_t{4} * i) == keysym && perKeycode > 0) {
                found = static_cast<uint8_t>(first + i / perKeycode);
            }
        }
        std::free(reply);
        return found;
    }

    void* library_ = nullptr;
    Connection* connection_ = nullptr;
    uint32_t root_ = 0;
    uint8_t escape_ = 0;
    ConnectFn connect_ = nullptr;
    DisconnectFn disconnect_ = nullptr;
    HasErrorFn hasError_ = nullptr;
    GetSetupFn getSetup_ = nullptr;
    RootsIteratorFn roots_ = nullptr;
    QueryPointerFn queryPointer_ = nullptr;
    ReplyFn queryPointerReply_ = nullptr;
    QueryKeymapFn queryKeymap_ = nullptr;
    ReplyFn queryKeymapReply_ = nullptr;
    GetKeyboardMappingFn mapping_ = nullptr;
    ReplyFn mappingReply_ = nullptr;
};

}  // namespace

// Static initialisation makes the first call safe from several threads and runs open() once. A
// failed open is remembered too: later calls return null without trying again.
MouseKeyboardProvider* x11_provider() {
    static X11Pointer* const pointer = [] {
        static X11Pointer instance;
        return instance.open() ? &instance : nullptr;
    }();
    return pointer;
}

}  // namespace plat::input
