# Precompiled headers: the third-party headers that most files of a target include are parsed once
# for the target instead of once for each of its files. A group of headers for each library they
# come from; a target names only groups of what it links. With CMAKE_DISABLE_PRECOMPILE_HEADERS=ON
# the tree is built without them: scripts/check builds its clang tree so, and with the test programs
# file by file (VELM_UNITY_TESTS=OFF), so that every file still compiles on its own includes. g++ 12
# builds without them: the standard library's headers lose their status of system headers in its
# precompiled header, so that its false positives on the library's inlined string and vector code
# (-Wstringop-overflow, -Warray-bounds) fail the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()
set(VELM_PCH_std <algorithm> <array> <cmath> <filesystem> <fstream> <functional> <map> <memory>
  <optional> <set> <sstream> <string> <string_view> <unordered_map> <utility> <variant> <vector>)
set(VELM_PCH_eigen <Eigen/Core> <Eigen/Geometry>)
set(VELM_PCH_qt_core <QObject> <QPointF> <QString>)
set(VELM_PCH_qt_gui <QFont> <QImage> <QPainter> <QPen>)
set(VELM_PCH_qt_widgets <QApplication> <QComboBox> <QDialog> <QGraphicsView> <QLabel> <QLineEdit>
  <QPushButton> <QVBoxLayout> <QWidget>)
set(VELM_PCH_qt_test <QTest>)
set(VELM_PCH_gtest <gtest/gtest.h>)

# velm_precompile_headers(TARGET GROUP ...): precompiles the headers of those groups (VELM_PCH_<group>)
# for the target's own files.
function(velm_precompile_headers name)
  set(headers)
  foreach(group ${ARGN})
    if(NOT DEFINED VELM_PCH_${group})
      message(FATAL_ERROR "velm_precompile_headers(${name}): no header group ${group}")
    endif()
    list(APPEND headers ${VELM_PCH_${group}})
  endforeach()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# velm_add_library(NAME [ALIAS velm::name] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]
#                  [PRECOMPILE GROUP ...])
# A static library with its sources listed (no globs); DEPS are linked publicly, PRIVATE_DEPS only
# by the library itself. PRECOMPILE names the groups of headers precompiled for its files. A library
# named in VELM_OPTIMIZED_LIBRARIES is compiled with -O1 (after the build type's flags).
function(velm_add_library name)
  cmake_parse_arguments(ARG "" "ALIAS" "SOURCES;DEPS;PRIVATE_DEPS;PRECOMPILE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${name})
  endif()
  if(ARG_PRECOMPILE)
    velm_precompile_headers(${name} ${ARG_PRECOMPILE})
  endif()
  if(name IN_LIST VELM_OPTIMIZED_LIBRARIES)
    target_compile_options(${name} PRIVATE -O1)
  endif()
endfunction()

# velm_register_tests(NAME SHARDS [DISCOVERY_ARGS ...] [LABELS ...]): registers the cases of the
# GoogleTest program NAME with CTest. By default each case is a test of its own (found when the
# program is built), so that `ctest -R` picks single cases. With VELM_TEST_SHARDS (the scripts'
# test tree) the program runs as SHARDS tests, NAME/0 ... NAME/<SHARDS-1>, each taking every
# SHARDS-th case (GoogleTest's sharding): a sanitized program needs most of a second to start and
# end, which for some thousand single cases outweighed the cases themselves.
function(velm_register_tests name shards)
  cmake_parse_arguments(ARG "" "" "DISCOVERY_ARGS;LABELS" ${ARGN})
  set(environment "QT_QPA_PLATFORM=offscreen")
  if(NOT VELM_TEST_SHARDS)
    set(properties ENVIRONMENT "${environment}")
    if(ARG_LABELS)
      list(PREPEND properties LABELS ${ARG_LABELS})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_EXTRA_ARGS ${ARG_DISCOVERY_ARGS}
      PROPERTIES ${properties})
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}/${index} COMMAND ${name})
    set_tests_properties(${name}/${index} PROPERTIES
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
    if(ARG_LABELS)
      set_tests_properties(${name}/${index} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endforeach()
endfunction()

# velm_test_program(NAME SOURCES ... [EXTRA_SOURCES ...] DEPS ... [PRECOMPILE GROUP ...]
#                   [OPTIONS ...] [DISCOVERY_ARGS ...] [LABELS ...]): one GoogleTest program, its cases
# registered with CTest (as shards, one per file of SOURCES, with VELM_TEST_SHARDS); EXTRA_SOURCES
# (a main) add no shard. DEPS names the one layer or library the program tests (which brings those
# below it) and the part of tests/support it uses; nothing else is linked. GoogleTest's and the
# standard library's headers are precompiled, with those of PRECOMPILE. VELM_SANITIZED_TESTS is 1
# in a tree with the sanitizers (velm::testing::kSanitizedTree), else 0. OPTIONS are compile options
# of its own files (and of its precompiled header), after VELM_TEST_PROGRAM_OPTIONS.
# With VELM_UNITY_TESTS the program is a unity build: its files are compiled a few at a time as one
# file, so that what they all include and instantiate is compiled once for each batch. The files
# of one program therefore keep the names of their own helpers apart.
function(velm_test_program name)
  cmake_parse_arguments(ARG "" ""
    "SOURCES;EXTRA_SOURCES;DEPS;PRECOMPILE;OPTIONS;DISCOVERY_ARGS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_EXTRA_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest)
  target_compile_definitions(${name} PRIVATE VELM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELM_SANITIZED_TESTS=$<BOOL:${VELM_SANITIZE}>)
  target_compile_options(${name} PRIVATE ${VELM_TEST_PROGRAM_OPTIONS} ${ARG_OPTIONS})
  # Test programs with the same headers and options share one precompiled header, made for the
  # first of them.
  string(REPLACE ";" "_" key "std_gtest;${ARG_PRECOMPILE};${ARG_OPTIONS}")
  get_property(donor GLOBAL PROPERTY VELM_TEST_PCH_${key})
  if(donor)
    target_precompile_headers(${name} REUSE_FROM ${donor})
  else()
    velm_precompile_headers(${name} std gtest ${ARG_PRECOMPILE})
    set_property(GLOBAL PROPERTY VELM_TEST_PCH_${key} ${name})
  endif()
  if(VELM_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  endif()
  list(LENGTH ARG_SOURCES shards)
  velm_register_tests(${name} ${shards} DISCOVERY_ARGS ${ARG_DISCOVERY_ARGS} LABELS ${ARG_LABELS})
endfunction()

# velm_add_test(NAME SOURCES ... DEPS ... [PRECOMPILE GROUP ...] [OPTIONS ...]): a test program
# with GoogleTest's main.
function(velm_add_test name)
  velm_test_program(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
endfunction()

# velm_add_bench(NAME SOURCES ... [DEPS ...]): a benchmark program, one of the target `benchmarks`.
function(velm_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  add_dependencies(benchmarks ${name})
endfunction()
