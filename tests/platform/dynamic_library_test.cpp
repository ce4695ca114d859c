/*
 * Opens a small test module through plat::DynamicLibrary and checks symbol lookup, error text and
 * the mapping from a code address back to its file.
 */
#include "plat/dynamic_library.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "temp_dir.h"

namespace {

TEST(DynamicLibrary, OpensLooksUpAndCloses) {
    plat::DynamicLibrary lib;
    ASSERT_TRUE(lib.open(testsupport::bin_dir() + "/plat_test_module.so")) << lib.error();
    auto answer = lib.function<int32_t (*)()>("plat_test_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.symbol("no_such_symbol"), nullptr);
    EXPECT_NE(lib.error().find("no_such_symbol"), std::string::npos);
    // The path is asked for before close(), because the function pointer leads into the module and
    // may dangle once that is unloaded.
    const std::string where = plat::module_path_of(reinterpret_cast<const void*>(answer));
    EXPECT_NE(where.find("/plat_test_module.so"), std::string::npos) << where;
    lib.close();
    EXPECT_FALSE(lib.is_open());
}

TEST(DynamicLibrary, MissingFileGivesErrorText) {
    plat::DynamicLibrary lib;
    EXPECT_FALSE(lib.open("/nonexistent/Nothing.so"));
    EXPECT_NE(lib.error().find("Nothing.so"), std::string::npos);
    // A lookup on a library that failed to open gives null.
    EXPECT_EQ(lib.symbol("x"), nullptr);
}

TEST(DynamicLibrary, ModulePathOfProgramCode) {
    const std::string where = plat::module_path_of(reinterpret_cast<const void*>(&plat::program_path));
    EXPECT_EQ(where, plat::program_path());
    EXPECT_NE(where.find("platform_tests"), std::string::npos);
}

}  // namespace
