// The path registry, the firewall rule for SteamVR's server and the driver check.
#include <gtest/gtest.h>

#include "fake_steamvr.h"
#include "plat/system/firewall.h"
#include "plat/system/gpu_driver.h"
#include "plat/system/steamvr_locations.h"
#include "services/DriverManager.h"

namespace {

using plat::system::FirewallPolicy;
using plat::system::FirewallProfile;
using plat::system::FirewallRule;

TEST(PathRegistry, RuntimeFoldersFromArraysOrText) {
    FakeSteamVR steamvr;
    // Only the plain-text form is split at commas: "/a,/b" gives two folders, while "/b,c" inside
    // an array stays one. Empty entries are dropped in both forms.
    const std::pair<std::string, QStringList> cases[] = {
        {R"(["/s/SteamVR"])", {"/s/SteamVR"}},
        {R"(["/a", "/b,c"])", {"/a", "/b,c"}},
        {R"("/a,/b")", {"/a", "/b"}},
        {R"("")", {}},
        {R"(["", "/a"])", {"/a"}},
    };
    for (const auto& [json, expected] : cases) {
        steamvr.writePathRegistry(json);
        EXPECT_EQ(getRuntimeDirs(), expected) << json;
    }
    // Without the registry file both lookups give empty lists, which callers must be ready for.
    steamvr.removePathRegistry();
    EXPECT_TRUE(getRuntimeDirs().isEmpty());
    EXPECT_TRUE(getChaperoneFiles().isEmpty());
}

TEST(PathRegistry, ToolsAndChaperoneFileOfTheFakeInstallation) {
    FakeSteamVR steamvr;
    EXPECT_EQ(getVrPathRegPath(), steamvr.runtime() + "/bin/vrpathreg.sh");
    EXPECT_TRUE(isSteamVRInstalled());
    EXPECT_EQ(getChaperoneFiles(), QStringList{steamvr.chaperoneFile()});
    EXPECT_FALSE(getUserName().contains('/'));
}

// A firewall whose profiles and rules the test sets.
struct FakeFirewall {
    // Reported for every profile, because profile_enabled ignores which one it is asked about.
    bool enabled = false;
    bool openFails = false;
    std::vector<FirewallRule> rules;
    // Lets a test prove that the rules were not consulted at all, which the rule list alone cannot
    // show.
    int ruleLookups = 0;
};

class FirewallPolicyOfFake : public FirewallPolicy {
public:
    // Only a reference is kept, so the added rules and the count outlive the policy object and can
    // be checked after the call under test.
    explicit FirewallPolicyOfFake(FakeFirewall& fake) : fake_(fake) {}
    plat::HRESULT profile_enabled(FirewallProfile, bool& enabled) override {
        enabled = fake_.enabled;
        return plat::S_OK;
    }
    plat::HRESULT rule_exists(const std::wstring& name, bool& exists) override {
        ++fake_.ruleLookups;
        // Rules match by name alone; the application path plays no part.
        exists = std::any_of(fake_.rules.begin(), fake_.rules.end(), [&](auto& r) { return r.name == name; });
        return plat::S_OK;
    }
    plat::HRESULT add_rule(const FirewallRule& rule) override {
        fake_.rules.push_back(rule);
        return plat::S_OK;
    }

private:
    FakeFirewall& fake_;
};

class Firewall : public ::testing::Test {
protected:
    void SetUp() override {
        plat::system::set_firewall_policy_factory([this](std::unique_ptr<FirewallPolicy>& policy) {
            // Returns before a policy is made, so the caller's pointer stays as it was.
            if (fake.openFails) return plat::E_FAIL;
            policy = std::make_unique<FirewallPolicyOfFake>(fake);
            return plat::S_OK;
        });
    }
    // The installed factory captures this fixture, so it must be gone before the fixture is
    // destroyed.
    void TearDown() override { plat::system::set_firewall_policy_factory({}); }
    FakeFirewall fake;
};

TEST_F(Firewall, OffNeedsNoRules) {
    FakeSteamVR steamvr;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ensureFirewallRules());
    // One call prints the line three times; the exact comparison also catches an extra or a
    // missing one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Firewall is disabled\nFirewall is disabled\nFirewall is disabled\n");
    EXPECT_EQ(fake.ruleLookups, 0);
    EXPECT_TRUE(fake.rules.empty());
}

TEST_F(Firewall, StreamingRuleIsAddedOnceForTheFirstRuntimesServer) {
    FakeSteamVR steamvr(2);
    fake.enabled = true;
    // This rule is what allows the streaming rule to be added. Its path points elsewhere, yet the
    // new rule must name the server of runtime 0, and the second runtime adds nothing: one rule
    // becomes two.
    fake.rules.push_back({L"VR Server", L"/elsewhere/vrserver"});
    EXPECT_TRUE(ensureFirewallRules());
    ASSERT_EQ(fake.rules.size(), 2u);
    const FirewallRule& added = fake.rules.back();
    EXPECT_EQ(added.name, L"VR Server Streaming");
    EXPECT_EQ(QString::fromStdWString(added.application), steamvr.runtime(0) + "/bin/linux64/vrserver");
    EXPECT_TRUE(added.allow && added.enabled && added.inbound);
}

TEST_F(Firewall, NoSteamVRRuleMeansNoStreamingRuleUntilAskedToAdd) {
    FakeSteamVR steamvr(2);
    fake.enabled = true;
    // Without a "VR Server" rule the check fails and changes nothing, whereas addFirewallRules
    // below does not depend on one.
    EXPECT_FALSE(ensureFirewallRules());
    EXPECT_TRUE(fake.rules.empty());
    EXPECT_TRUE(addFirewallRules());
    EXPECT_EQ(fake.rules.size(), 2u);  // one per runtime, even when equal ones exist
}

TEST_F(Firewall, UnreachablePolicyCountsAsEnabledAndFails) {
    FakeSteamVR steamvr;
    fake.openFails = true;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(isFirewallEnabled());
    EXPECT_FALSE(ensureFirewallRules());
    EXPECT_FALSE(addFirewallRules());
    const std::string printed = testing::internal::GetCapturedStdout();
    // 0x80004005 is the E_FAIL from the factory, printed in hex.
    EXPECT_NE(printed.find("CoCreateInstance for INetFwPolicy2 failed: 0x80004005\n"), std::string::npos) << printed;
}

TEST_F(Firewall, LinuxPolicyAsksTheUserInsteadOfAddingRules) {
    FakeSteamVR steamvr;
    // Replaces the fake set in SetUp with the system's own policy, whose add_rule refuses with
    // E_ACCESSDENIED, the 0x80070005 expected below.
    plat::system::set_firewall_policy_factory({});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(addFirewallRules());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Firewall Rule Add failed: 0x80070005\n");
}

TEST(GraphicsDriver, RecentFrom461_01AndFineWithoutNvidia) {
    testsupport::TempDir dir;
    // The cases close in on the limit from both sides: 461.00 is too old and 461.09 is recent.
    // 535.104.05 has a middle part above 99 and must still count as recent.
    const std::pair<const char*, bool> versions[] = {
        {"461.00", false}, {"461.09", true}, {"460.89", false}, {"535.104.05", true}};
    for (const auto& [text, recent] : versions) {
        dir.write("version", text);
        plat::system::set_nvidia_version_file(dir.file("version"));
        EXPECT_EQ(isNvidiaDriverRecent(), recent) << text;
    }
    plat::system::set_nvidia_version_file(dir.file("no_nvidia"));
    EXPECT_TRUE(isNvidiaDriverRecent());
    // The path is process-wide, and dir is deleted when the test ends, so later tests must not
    // inherit it.
    plat::system::set_nvidia_version_file("");
}

}  // namespace
