#pragma once
// The PC's firewall: whether it filters, which rules it has, adding an allow rule.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plat/hresult.h"

namespace plat::system {

// Access denied: what a rule change without administrator rights gives.
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

enum class FirewallProfile : int32_t { Domain = 1, Private = 2, Public = 4 };

struct FirewallRule {
    std::wstring name;
    std::wstring application;  // the program the rule is for
    bool allow = true;
    bool enabled = true;
    bool inbound = true;
};

class FirewallPolicy {
public:
    virtual ~FirewallPolicy() = default;
    virtual HRESULT profile_enabled(FirewallProfile profile, bool& enabled) = 0;
    // Whether a rule of this name exists, for any program.
    virtual HRESULT rule_exists(const std::wstring& name, bool& exists) = 0;
    virtual HRESULT add_rule(const FirewallRule& rule) = 0;
};

using FirewallPolicyFactory = std::function<HRESULT(std::unique_ptr<FirewallPolicy>&)>;

// Opens the system's firewall policy; a failure code when none can be reached.
HRESULT open_firewall_policy(std::unique_ptr<FirewallPolicy>& policy);

// Replaces the policy source (tests); an empty function restores the system's.
void set_firewall_policy_factory(FirewallPolicyFactory factory);

// On Linux a firewall filters only while a managed one runs: firewalld, or ufw
// switched on in its configuration file. Rules are never changed from here
// (that would need administrator rights), so adding one reports E_ACCESSDENIED.
bool managed_firewall_active(const std::string& ufw_conf = "/etc/ufw/ufw.conf");

}  // namespace plat::system
