# hlx_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [SERIAL])
# One GoogleTest program; its tests are discovered when ctest runs, so a
# sanitizer build does not run them at build time. A program with a label in
# HLX_SKIP_LABELS is left out of the build and of the tests (a suite that does not run it
# need not build it); `cmake --build` of it by name still works.
set(HLX_SKIP_LABELS "" CACHE STRING "Labels of test programs this build leaves out")
function(hlx_add_test name)
  cmake_parse_arguments(T "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  set(skipped FALSE)
  foreach(label IN LISTS T_LABELS)
    if(label IN_LIST HLX_SKIP_LABELS)
      set(skipped TRUE)
    endif()
  endforeach()
  if(skipped)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
  else()
    add_executable(${name} ${T_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} hlx_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  hlx_test_code(${name})
  set_property(GLOBAL APPEND PROPERTY HLX_TEST_PROGRAMS ${name})
  if(skipped)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT} ENVIRONMENT PLAT_NO_REALTIME=1)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# hlx_add_fuzzer(<test name> SOURCES ... [MOC headers...] [INCLUDES dirs...] [QT modules...]
#                [SECONDS s] [MAX_LEN bytes] [FULL_STACKS])
# Builds a libFuzzer program with clang from the given sources (the first is the fuzzer; a
# relative path is taken from the current source folder) and adds a test that runs it for
# SECONDS on a scratch corpus seeded from corpus/<test name>/. Qt headers named by MOC are
# run through moc first. Without clang the test reports itself skipped. Leaks are reported
# unless tests/lsan-fuzz.supp names them; FULL_STACKS records whole allocation stacks, for inputs
# that reach a Qt function whose own leaks are suppressed by name (Qt is built without frame
# pointers, so the fast unwinder never sees the function).
find_program(HLX_CLANGXX NAMES clang++ clang++-14)

# The fuzzers run where they add something: in a build without sanitizers of its own, so a
# full run of the three builds fuzzes once.
if(HLX_SANITIZE OR CMAKE_CXX_FLAGS MATCHES "sanitize")
  set(hlx_fuzz_default OFF)
else()
  set(hlx_fuzz_default ON)
endif()
option(HLX_FUZZ "Run the libFuzzer targets as tests" ${hlx_fuzz_default})

function(hlx_add_fuzzer name)
  if(NOT HLX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "FULL_STACKS" "SECONDS;MAX_LEN" "SOURCES;MOC;INCLUDES;QT" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 12)
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  if(NOT HLX_CLANGXX)
    add_test(NAME ${name} COMMAND sh -c "echo 'clang++ not found: ${name} skipped'; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS fuzz)
    return()
  endif()

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  set(program "${dir}/fuzzer")
  set(sources)
  foreach(source IN LISTS F_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND sources "${source}")
  endforeach()

  set(qt_flags)
  set(qt_libs)
  foreach(module IN LISTS F_QT)
    find_package(Qt5 REQUIRED COMPONENTS ${module})
    get_target_property(qt_includes Qt5::${module} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(include IN LISTS qt_includes)
      list(APPEND qt_flags "-I${include}")
    endforeach()
    list(APPEND qt_libs "$<TARGET_FILE:Qt5::${module}>")
  endforeach()
  if(F_QT)
    # Qt's headers insist on position-independent code.
    list(APPEND qt_flags -fPIC)
  endif()

  foreach(header IN LISTS F_MOC)
    get_filename_component(base "${header}" NAME_WE)
    set(moc_out "${dir}/moc_${base}.cpp")
    add_custom_command(
      OUTPUT "${moc_out}"
      COMMAND Qt5::moc "${header}" -o "${moc_out}"
      DEPENDS "${header}"
      COMMENT "moc ${base}.h for ${name}"
      VERBATIM)
    list(APPEND sources "${moc_out}")
  endforeach()

  set(include_flags)
  foreach(include IN LISTS F_INCLUDES)
    list(APPEND include_flags "-I${include}")
  endforeach()

  add_custom_command(
    OUTPUT "${program}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND "${HLX_CLANGXX}" -std=c++20 -gline-tables-only -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            ${include_flags} ${qt_flags} ${sources} ${qt_libs} -o "${program}"
    DEPENDS ${sources} ${F_MOC}
    COMMENT "Building ${name} with clang"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${name}_program ALL DEPENDS "${program}")

  # New inputs go to a scratch folder, emptied first so that every run starts from the
  # committed seeds (which are only read) and takes the same time.
  set(seeds "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  add_test(NAME ${name}
           COMMAND sh -c "rm -rf \"$1/corpus\" && mkdir -p \"$1/corpus\" && exec \"$1/fuzzer\" -max_total_time=$2 -max_len=$3 \
-timeout=30 -rss_limit_mb=2048 -use_value_profile=1 -print_final_stats=1 -artifact_prefix=\"$1/\" \
\"$1/corpus\" \"$4\""
                   fuzz "${dir}" ${F_SECONDS} ${F_MAX_LEN} "${seeds}")
  # detect_leaks: a leak found while fuzzing is a fault too.
  set(asan_options detect_leaks=1)
  if(F_FULL_STACKS)
    string(APPEND asan_options :fast_unwind_on_malloc=0:malloc_context_size=255)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT 300 LABELS fuzz
    ENVIRONMENT "ASAN_OPTIONS=${asan_options};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan-fuzz.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1;QT_QPA_PLATFORM=offscreen")
endfunction()
