# hlx_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [SERIAL])
# One GoogleTest program; ctest runs each of its test suites as one test. A program with a label in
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
  _hlx_add_suites(${name} ${T_TIMEOUT} "${T_LABELS}" ${T_SERIAL})
endfunction()

# One ctest test per GoogleTest suite of the program, found when ctest runs (a sanitizer build
# does not run its programs while building) and again whenever the program is newer than the
# list: HlxGtestSuites.cmake.
set(hlx_gtest_suites_script "${CMAKE_CURRENT_LIST_DIR}/HlxGtestSuites.cmake")
function(_hlx_add_suites name timeout labels serial)
  set(listing "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  string(REPLACE ";" "," labels "${labels}")
  file(GENERATE OUTPUT "${include}" CONTENT
"set(PROGRAM [==[$<TARGET_FILE:${name}>]==])
if(EXISTS \"\${PROGRAM}\")
  if(NOT EXISTS [==[${listing}]==] OR \"\${PROGRAM}\" IS_NEWER_THAN [==[${listing}]==])
    set(OUTPUT [==[${listing}]==])
    set(WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
    set(TIMEOUT ${timeout})
    set(LABELS [==[${labels}]==])
    set(SERIAL ${serial})
    include([==[${hlx_gtest_suites_script}]==])
  endif()
  include([==[${listing}]==])
else()
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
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

# Flags of every fuzzer's objects: coverage for libFuzzer to steer by, and every sanitizer
# report ends the run (-fno-sanitize-recover=all), whatever the environment's *SAN_OPTIONS say.
set(hlx_fuzz_flags -std=c++20 -gline-tables-only -O1 -fsanitize=address,undefined -fno-sanitize-recover=all)
if(HLX_FUZZ)
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz_objects")
endif()

# The shared output named `name`_<key>`suffix` for what `key_text` describes, in `out`; `is_new`
# says whether no fuzzer has asked for it yet, so the caller makes its rule once.
function(_hlx_fuzz_output name key_text suffix out is_new)
  string(SHA1 key "${key_text}")
  string(SUBSTRING "${key}" 0 10 key)
  set(output "${CMAKE_BINARY_DIR}/fuzz_objects/${name}_${key}${suffix}")
  get_property(made GLOBAL PROPERTY HLX_FUZZ_OUTPUTS)
  if(output IN_LIST made)
    set(${is_new} FALSE PARENT_SCOPE)
  else()
    set_property(GLOBAL APPEND PROPERTY HLX_FUZZ_OUTPUTS "${output}")
    set(${is_new} TRUE PARENT_SCOPE)
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# moc's output for `header`, made once for all fuzzers.
function(_hlx_fuzz_moc header out)
  get_filename_component(base "${header}" NAME_WE)
  _hlx_fuzz_output("moc_${base}" "${header}" .cpp moc_out new)
  if(new)
    add_custom_command(
      OUTPUT "${moc_out}"
      COMMAND Qt5::moc "${header}" -o "${moc_out}"
      DEPENDS "${header}"
      COMMENT "moc ${base}.h for the fuzzers"
      VERBATIM)
  endif()
  set(${out} "${moc_out}" PARENT_SCOPE)
endfunction()

# The object of `source` compiled with clang, the fuzzers' flags and the given ones, made once
# for all fuzzers that ask for the same; its headers are tracked through a depfile.
function(_hlx_fuzz_object source out)
  get_filename_component(base "${source}" NAME_WE)
  _hlx_fuzz_output("${base}" "${source};${ARGN}" .o object new)
  if(new)
    add_custom_command(
      OUTPUT "${object}"
      COMMAND "${HLX_CLANGXX}" ${hlx_fuzz_flags} -fsanitize=fuzzer-no-link ${ARGN}
              -MD -MF "${object}.d" -c "${source}" -o "${object}"
      DEPENDS "${source}"
      DEPFILE "${object}.d"
      COMMENT "Compiling ${base} for the fuzzers with clang"
      COMMAND_EXPAND_LISTS
      VERBATIM)
  endif()
  set(${out} "${object}" PARENT_SCOPE)
endfunction()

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

  set(include_flags)
  foreach(include IN LISTS F_INCLUDES)
    list(APPEND include_flags "-I${include}")
  endforeach()

  foreach(header IN LISTS F_MOC)
    _hlx_fuzz_moc("${header}" moc_out)
    list(APPEND sources "${moc_out}")
  endforeach()

  # Each source is compiled once for every fuzzer that takes it with the same flags; the
  # program links the objects with libFuzzer's main.
  set(objects)
  foreach(source IN LISTS sources)
    _hlx_fuzz_object("${source}" object ${include_flags} ${qt_flags})
    list(APPEND objects "${object}")
  endforeach()
  add_custom_command(
    OUTPUT "${program}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND "${HLX_CLANGXX}" ${hlx_fuzz_flags} -fsanitize=fuzzer ${objects} ${qt_libs} -o "${program}"
    DEPENDS ${objects}
    COMMENT "Linking ${name} with clang"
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
