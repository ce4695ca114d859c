# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(HLX_WERROR)
  add_compile_options(-Werror)
endif()

# HLX_SANITIZE: "address" (ASan and UBSan; ON says the same) or "thread" (TSan). Programs that run
# during the build (generators) are built without: they are not under test, and a report of theirs
# (Qt's thread pool under TSan, Qt's exit under LSan) would only stray into the build log.
string(TOLOWER "${HLX_SANITIZE}" hlx_sanitize)
if(hlx_sanitize STREQUAL "thread")
  set(hlx_sanitizer_flags -fsanitize=thread)
elseif(HLX_SANITIZE)
  set(hlx_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)
else()
  set(hlx_sanitizer_flags)
endif()
if(hlx_sanitizer_flags)
  set(hlx_sanitized "$<NOT:$<BOOL:$<TARGET_PROPERTY:HLX_BUILD_TOOL>>>")
  add_compile_options("$<${hlx_sanitized}:${hlx_sanitizer_flags};-fno-omit-frame-pointer>")
  # Optimised (the presets' -O1), GCC 12's flow-based warnings fire inside the standard library
  # (std::string's inlined memcpy, std::regex's std::function) where the instrumentation's extra
  # paths meet their analysis, on code that is fine. The release build compiles the same sources
  # with these warnings as errors; a sanitizer build checks the same things at run time.
  add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict
                      -Wno-maybe-uninitialized -Wno-free-nonheap-object)
  add_link_options("$<${hlx_sanitized}:${hlx_sanitizer_flags}>")
endif()

# hlx_build_tool(<target>): a program the build itself runs; built without sanitizers.
function(hlx_build_tool target)
  set_target_properties(${target} PROPERTIES HLX_BUILD_TOOL ON)
endfunction()

# Plug-in modules: loaded by name, so no "lib" prefix.
function(hlx_plugin_module target)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so" CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# hlx_test_code(<target>): options for a test program's own sources, which are most of what the
# three builds compile. The product's code keeps its build's full options (the sanitizer builds'
# -O1, the release build's -O2); a test's own code only drives it, and is compiled faster:
#  - sanitizer builds: -O0, which halves a test file's compile time and costs the suites about a
#    tenth more processor time (measured on the plug-in and window tests under ASan).
#  - ASan+UBSan build: address checks only in a test's own code. UBSan's checks cost a test file
#    about a third more compile time, and what they check (the product's arithmetic, shifts and
#    casts) is in the product's libraries, built with them.
#  - build without sanitizers: -O1.
# -Winvalid-pch: a shared precompiled header whose options no longer match its users is an error,
# not a silent fall-back to parsing every header again.
function(hlx_test_code target)
  if(hlx_sanitize STREQUAL "thread")
    set(options -O0)
  elseif(HLX_SANITIZE)
    set(options -O0 -fno-sanitize=undefined)
  else()
    set(options -O1)
  endif()
  target_compile_options(${target} PRIVATE ${options} -Winvalid-pch)
endfunction()
