// The platform layer's PC properties on Linux.
#include <gtest/gtest.h>

#include "plat/pcinfo/pc_properties.h"

using plat::pcinfo::OsDescription;

// Tests plat::pcinfo in three ways: its pure functions get tables of text or OsDescription values,
// its real sources are read on the Linux machine running the tests, and its providers are swapped
// for fixed ones. The tables pin exact answers, while the real machine can only be held to loose
// ones such as more than 64 MiB of memory. A provider stays in place after the call that sets it,
// so the last test puts the real sources back before it ends.
TEST(PcProperties, ProcessorNameIsTheFirstModelName) {
    struct Case {
        const char* text;
        const char* name;
    };
    // The padding before the colon may be tabs or a blank, and blanks around the name are cut.
    // With two "model name" lines the first wins, so the first case gives the i7 and not "other".
    // Text without such a line gives an empty name.
    const Case cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
         "processor\t: 1\nmodel name\t: other\n",
         "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
        {"model name :   AMD Ryzen 5 3600 6-Core Processor   \n", "AMD Ryzen 5 3600 6-Core Processor"},
        {"model\t\t: 158\nmodel name\t: X\n", "X"},     // "model" alone is not the name
        {"processor\t: 0\nHardware\t: BCM2835\n", ""},  // no name at all
        {"model name\t: last line without end", "last line without end"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plat::pcinfo::processor_name_from_cpuinfo(c.text), c.name);
    }
}

TEST(PcProperties, OsLevels) {
    struct Case {
        OsDescription os;
        int level;
    };
    // On Windows the product version decides: "10" gives 2, "11" gives 3, and 8.1 and 7 give 1,
    // even on i386. The Linux rows give 2 for x86_64 and aarch64 with either distribution.
    const Case cases[] = {
        {{"windows", "10", "", "winnt", "10.0.19045", "x86_64"}, 2},
        {{"windows", "11", "", "winnt", "10.0.22631", "x86_64"}, 3},
        {{"windows", "8.1", "", "winnt", "6.3.9600", "x86_64"}, 1},
        {{"windows", "7", "", "winnt", "6.1.7601", "i386"}, 1},
        {{"Windows", "10", "", "winnt", "10.0", "x86_64"}, 0},  // the type is compared exactly
        {{"debian", "12", "Debian GNU/Linux 12 (bookworm)", "linux", "6.1.0", "x86_64"}, 2},
        {{"ubuntu", "22.04", "", "linux", "5.15.0", "aarch64"}, 2},
        {{"debian", "12", "", "linux", "6.1.0", "i686"}, 0},  // 32-bit
        {{"freebsd", "14", "", "freebsd", "14.0", "amd64"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os.productType + " " + c.os.productVersion + " " + c.os.architecture);
        EXPECT_EQ(plat::pcinfo::os_level(c.os), c.level);
    }
}

TEST(PcProperties, RealSourcesDescribeThisMachine) {
    EXPECT_GT(plat::pcinfo::total_physical_memory(), 64ull * 1024 * 1024);
    const OsDescription os = plat::pcinfo::os_description();
    EXPECT_EQ(os.kernelType, "linux");
    EXPECT_FALSE(os.kernelVersion.empty());
    EXPECT_FALSE(os.productType.empty());
    // A 64-bit build has 8-byte pointers and expects 2, a 32-bit one expects 0, as in the Linux
    // rows of the OsLevels table.
    EXPECT_EQ(plat::pcinfo::os_level(os), sizeof(void*) == 8 ? 2 : 0);
}

TEST(PcProperties, ProvidersReplaceAndRestoreTheRealSources) {
    // Read before any provider is set, as the value to compare with after the restore.
    const uint64_t real = plat::pcinfo::total_physical_memory();
    plat::pcinfo::set_total_memory_provider([] { return uint64_t{42}; });
    plat::pcinfo::set_graphics_adapter_provider([] { return std::vector<std::string>{"A", "B"}; });
    EXPECT_EQ(plat::pcinfo::total_physical_memory(), 42u);
    EXPECT_EQ(plat::pcinfo::graphics_adapter_names(), (std::vector<std::string>{"A", "B"}));
    // An empty function brings the real source back; without it later tests in this process would
    // still see 42 bytes.
    plat::pcinfo::set_total_memory_provider({});
    plat::pcinfo::set_graphics_adapter_provider({});
    EXPECT_EQ(plat::pcinfo::total_physical_memory(), real);
}
