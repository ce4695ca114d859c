# Precompiled headers for the heavy headers that do not change with our code: GoogleTest, Qt and
# the standard library. hlx_precompile_headers(), called once every target exists, gives them to
#  - every test program (hlx_add_test): a precompiled header shared by all programs that link
#    the same Qt modules, made by a small program of its own with the same flags, with Qt's
#    headers as far as they link it;
#  - every library that links Qt's widgets and has many sources (the desk program's core): one of
#    its own.
# A precompiled header only saves parsing: a program compiles to the same code with it or without.
# GCC takes it only where the flags that shape it match; the test programs' -Winvalid-pch makes a
# mismatch an error rather than a silent parse of every header.
# Each family's headers are on the include path of every program that uses it.

set(hlx_pch_std <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
    <functional> <map> <memory> <mutex> <optional> <set> <string> <thread> <vector>)
set(hlx_pch_gtest <gtest/gtest.h> <gmock/gmock.h>)
set(hlx_pch_qt_core <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QFile> <QJsonArray>
    <QJsonDocument> <QJsonObject> <QList> <QMap> <QObject> <QSettings> <QString> <QStringList>
    <QTimer> <QVariant>)
set(hlx_pch_qt_widgets <QApplication> <QImage> <QLabel> <QPainter> <QPushButton> <QWidget>)
# A library with fewer sources than this gains less than its precompiled header costs.
set(hlx_pch_min_sources 12)

# Every build-system target below `dir`.
function(_hlx_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _hlx_targets_below("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The Qt modules `target` links, directly or through our libraries, sorted (empty: none). Each
# module adds its QT_<MODULE>_LIB definition and Qt adds -fPIC, all of which a precompiled header
# must share with its users, so each set of modules has its own.
function(_hlx_qt_modules target out)
  set(queue ${target})
  set(seen)
  set(modules)
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^Qt5::(.+)$")
      list(APPEND modules ${CMAKE_MATCH_1})
      continue()
    endif()
    if(TARGET ${item})
      get_target_property(imported ${item} IMPORTED)
      if(imported)
        continue()
      endif()
      get_target_property(type ${item} TYPE)
      set(links)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(links ${item} LINK_LIBRARIES)
      endif()
      get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
      foreach(link IN LISTS links interface)
        if(link MATCHES "^\\$<LINK_ONLY:(.+)>$")
          set(link "${CMAKE_MATCH_1}")
        endif()
        if(link AND NOT link MATCHES "NOTFOUND$" AND NOT link MATCHES "^\\$<")
          list(APPEND queue ${link})
        endif()
      endforeach()
    endif()
  endwhile()
  list(REMOVE_DUPLICATES modules)
  list(SORT modules)
  set(${out} ${modules} PARENT_SCOPE)
endfunction()

# The headers as C++-only entries of a precompiled header list.
function(_hlx_cxx_headers out)
  set(headers ${ARGN})
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# A program that only makes the shared precompiled header of one family of test programs (a
# program, so that its code is position-independent as theirs is).
function(_hlx_pch_donor name headers)
  _hlx_cxx_headers(headers ${headers})
  set(source "${CMAKE_BINARY_DIR}/${name}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "int main() { return 0; }\n")
  endif()
  # Built only for the programs that take its header: a build that leaves a family out skips it.
  add_executable(${name} EXCLUDE_FROM_ALL "${source}")
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE ${headers})
  # Made with the options of the test programs that take it.
  hlx_test_code(${name})
endfunction()

function(hlx_precompile_headers)
  if(NOT HLX_PCH)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY HLX_TEST_PROGRAMS)
  set(gtest_libs hlx_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  foreach(test IN LISTS tests)
    _hlx_qt_modules(${test} modules)
    if(modules)
      list(JOIN modules "_" suffix)
    else()
      set(suffix none)
    endif()
    set(donor hlx_pch_tests_${suffix})
    if(NOT TARGET ${donor})
      set(headers ${hlx_pch_std} ${hlx_pch_gtest})
      set(qt_targets ${modules})
      list(TRANSFORM qt_targets PREPEND "Qt5::")
      if(modules)
        # Qt's imported targets are seen only below the folders that found Qt.
        find_package(Qt5 5.15 REQUIRED COMPONENTS ${modules})
        list(APPEND headers ${hlx_pch_qt_core})
      endif()
      if("Widgets" IN_LIST modules)
        list(APPEND headers ${hlx_pch_qt_widgets})
      endif()
      _hlx_pch_donor(${donor} "${headers}" ${gtest_libs} ${qt_targets})
    endif()
    target_precompile_headers(${test} REUSE_FROM ${donor})
    # With the standard library taken from a precompiled header, GCC 12 at -O2 takes
    # std::string's inlined copies in plain concatenations for out-of-bounds accesses (false
    # positives of its flow analysis). Test programs only; the libraries keep these as errors.
    target_compile_options(${test} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
                                           -Wno-restrict)
  endforeach()

  _hlx_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    if(count LESS hlx_pch_min_sources)
      continue()
    endif()
    _hlx_qt_modules(${target} modules)
    if("Widgets" IN_LIST modules)
      _hlx_cxx_headers(headers ${hlx_pch_std} ${hlx_pch_qt_core} ${hlx_pch_qt_widgets})
      target_precompile_headers(${target} PRIVATE ${headers})
    endif()
  endforeach()
endfunction()
