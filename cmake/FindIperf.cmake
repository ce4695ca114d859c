# Finds libiperf (iperf3's library), which ships no pkg-config or CMake package.
#   Iperf_FOUND, Iperf_INCLUDE_DIR, Iperf_LIBRARY, Iperf_VERSION
#   imported target Iperf::Iperf
# Its header uses uint64_t without including <stdint.h>: include that first.
find_path(Iperf_INCLUDE_DIR NAMES iperf_api.h)
find_library(Iperf_LIBRARY NAMES iperf)

if(Iperf_INCLUDE_DIR AND EXISTS "${Iperf_INCLUDE_DIR}/iperf_api.h")
  # The header carries no version; the library answers iperf_get_iperf_version().
  set(Iperf_VERSION "")
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Iperf REQUIRED_VARS Iperf_LIBRARY Iperf_INCLUDE_DIR)

if(Iperf_FOUND AND NOT TARGET Iperf::Iperf)
  add_library(Iperf::Iperf UNKNOWN IMPORTED)
  set_target_properties(Iperf::Iperf PROPERTIES
    IMPORTED_LOCATION "${Iperf_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Iperf_INCLUDE_DIR}")
endif()
mark_as_advanced(Iperf_INCLUDE_DIR Iperf_LIBRARY)
