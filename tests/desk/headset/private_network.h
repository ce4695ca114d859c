#pragma once
// Network isolation for the headset link's tests: the link announces itself by broadcast on
// every suitable interface, which must never reach a real network.
#include <string>

namespace headsettest {

// Moves the calling thread (and every process and thread it starts later) into a new network
// namespace whose only interface is loopback, brought up. Empty on success, else the reason.
std::string enterPrivateNetwork();

// Runs the `ip` tool with these arguments; empty on success, else its output.
std::string ip(const std::string& arguments);

// A named network namespace, removed again (with the interfaces in it) by the destructor.
class NamedNamespace {
public:
    explicit NamedNamespace(std::string name);
    ~NamedNamespace();
    NamedNamespace(const NamedNamespace&) = delete;
    NamedNamespace& operator=(const NamedNamespace&) = delete;
    const std::string& name() const { return name_; }
    bool created() const { return created_; }
    const std::string& error() const { return error_; }

    // Runs `f` with the calling thread inside this namespace; sockets made there stay in it.
    template <typename F>
    bool runInside(F f) {
        if (!enter()) return false;
        f();
        return leave();
    }

private:
    bool enter();
    bool leave();

    std::string name_;
    bool created_ = false;
    std::string error_;
    int home_ = -1;
};

}  // namespace headsettest
