#include "plat/system/firewall.h"

#include <fstream>
#include <mutex>

#include "plat/system/process_list.h"

namespace plat::system {
namespace {

// What this program may do with a Linux firewall: see whether it filters; never
// change it (no administrator rights, and never through sudo).
class LinuxFirewallPolicy final : public FirewallPolicy {
public:
    HRESULT profile_enabled(FirewallProfile, bool& enabled) override {
        enabled = managed_firewall_active();
        return S_OK;
    }
    HRESULT rule_exists(const std::wstring&, bool& exists) override {
        // The rule sets of firewalld and ufw are not readable without privileges;
        // report none, so the user is asked to allow SteamVR by hand.
        exists = false;
        return S_OK;
    }
    HRESULT add_rule(const FirewallRule&) override { return E_ACCESSDENIED; }
};

std::mutex factory_mutex;
FirewallPolicyFactory& injected_factory() {
    static FirewallPolicyFactory factory;
    return factory;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool ufw_enabled(const std::string& conf_path) {
    std::ifstream conf(conf_path);
    std::string line;
    while (std::getline(conf, line)) {
        line = trimmed(line);
        if (line.rfind("ENABLED=", 0) != 0) continue;
        std::string value = line.substr(8);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.substr(1, value.size() - 2);
        return value == "yes";
    }
    return false;
}

bool firewalld_running() {
    const auto processes = list_processes();
    if (!processes) return false;
    for (const auto& process : *processes)
        if (process.name == "firewalld") return true;
    return false;
}

}  // namespace

bool managed_firewall_active(const std::string& ufw_conf) { return firewalld_running() || ufw_enabled(ufw_conf); }

HRESULT open_firewall_policy(std::unique_ptr<FirewallPolicy>& policy) {
    FirewallPolicyFactory factory;
    {
        std::lock_guard lock(factory_mutex);
        factory = injected_factory();
    }
    if (factory) return factory(policy);
    policy = std::make_unique<LinuxFirewallPolicy>();
    return S_OK;
}

void set_firewall_policy_factory(FirewallPolicyFactory factory) {
    std::lock_guard lock(factory_mutex);
    injected_factory() = std::move(factory);
}

}  // namespace plat::system
