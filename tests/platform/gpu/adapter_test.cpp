// Adapter enumeration from a DRM sysfs tree and from test lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "gpu_test_util.h"
#include "plat/gpu/adapter.h"
#include "plat/gpu/device.h"
#include "temp_dir.h"

using namespace plat;
using namespace plat::gpu;

namespace {

// An empty vendor or device string leaves that id file out, which is how a card with unreadable
// ids is made. The card's directory exists either way.
void add_card(const testsupport::TempDir& dir, const std::string& name, const std::string& vendor,
              const std::string& device) {
    std::filesystem::create_directories(dir.file(name + "/device"));
    if (!vendor.empty()) dir.write(name + "/device/vendor", vendor + "\n");
    if (!device.empty()) dir.write(name + "/device/device", device + "\n");
}

}  // namespace

TEST(Adapters, SysfsCardsInCardOrderWithReadableNames) {
    testsupport::TempDir dir;
    add_card(dir, "card1", "0x10de", "0x1c03");
    add_card(dir, "card0", "0x8086", "0x3e92");
    add_card(dir, "card1-HDMI-A-1", "0x10de", "0x1c03");  // a connector, not a card
    add_card(dir, "card2", "", "0x1234");                 // unreadable ids
    add_card(dir, "card10", "0x1002", "0x687f");
    dir.write("card10/device/revision", "0xc3\n");
    const auto list = read_drm_adapters(dir.path());
    // Five directories go in and three adapters come out: the connector and card2 are dropped. The
    // rest follow their card names, card0, card1, card10, although card1 was created first.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].vendor_id, kVendorIntel);
    EXPECT_EQ(list[1].vendor_id, kVendorNvidia);
    EXPECT_EQ(list[1].device_id, 0x1c03u);
    EXPECT_EQ(list[2].vendor_id, kVendorAmd);
    EXPECT_EQ(list[2].revision, 0xc3u);
    // The back-end choice looks for "NVIDIA" in the description.
    EXPECT_NE(list[1].description.find("NVIDIA"), std::string::npos);
    // The Intel name must not contain the word either, or the back-end choice would take this card
    // for an NVIDIA one.
    EXPECT_EQ(list[0].description.find("NVIDIA"), std::string::npos);
    // A missing directory counts as no adapters.
    EXPECT_TRUE(read_drm_adapters(dir.file("missing")).empty());
}

TEST(Adapters, DescriptionsFromPciIds) {
    struct Case {
        uint32_t vendor, device;
        const char* expected;
    };
    const Case cases[] = {
        {0x10de, 0x1c03, "NVIDIA GeForce GTX 1060 6GB"},
        {0x1002, 0x687f, "AMD Radeon RX Vega 56/64"},
        {0x8086, 0x3e92, "Intel UHD Graphics 630"},
        {0x10de, 0xfff1, "NVIDIA GPU 10de:fff1"},  // not in pci.ids
    };
    // The expected names come from the system's id database, so without that file there is nothing
    // to compare with.
    if (!std::filesystem::exists("/usr/share/misc/pci.ids")) GTEST_SKIP() << "no pci.ids";
    for (const Case& c : cases) EXPECT_EQ(describe_pci_device(c.vendor, c.device), c.expected);
}

TEST(Adapters, TestListReplacesTheMachineAndDevicesTakeTheFirst) {
    {
        // Each block ends the life of its list before the next one is made, and the last part of
        // the test relies on no list being left.
        ScopedAdapterList list({make_adapter("Intel UHD Graphics 630", kVendorIntel),
                                make_adapter("NVIDIA GeForce GTX 1060", kVendorNvidia)});
        AdapterDesc desc;
        ASSERT_EQ(enum_adapter(0, &desc), S_OK);
        EXPECT_EQ(desc.description, "Intel UHD Graphics 630");
        ASSERT_EQ(enum_adapter(1, &desc), S_OK);
        EXPECT_EQ(desc.description, "NVIDIA GeForce GTX 1060");
        // An index one past the end answers not found, which is how a caller that counts upwards
        // learns where to stop.
        EXPECT_EQ(enum_adapter(2, &desc), kErrorNotFound);
        Ref<Device> device;
        // A null adapter means the first one in the list, here the Intel entry.
        ASSERT_EQ(create_device(nullptr, device.put()), S_OK);
        ASSERT_EQ(device->GetAdapterDesc(&desc), S_OK);
        EXPECT_EQ(desc.vendor_id, kVendorIntel);
    }
    {
        ScopedAdapterList none({});
        Ref<Device> device;
        // With no adapters at all the device is still created; only asking for its description
        // fails.
        ASSERT_EQ(create_device(nullptr, device.put()), S_OK);
        AdapterDesc desc;
        EXPECT_EQ(device->GetAdapterDesc(&desc), E_FAIL);
    }
    {
        // The second argument makes the enumeration itself fail, which callers can tell from an
        // empty list that succeeded.
        ScopedAdapterList failing({}, true);
        std::vector<AdapterDesc> list;
        EXPECT_EQ(enumerate_adapters(&list), E_FAIL);
    }
    // Without a test list the machine's list ends with the software adapter.
    std::vector<AdapterDesc> list;
    ASSERT_EQ(enumerate_adapters(&list), S_OK);
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(list.back().software);
}
