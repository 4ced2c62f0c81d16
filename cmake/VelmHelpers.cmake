# velm_add_library(NAME [ALIAS velm::name] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library with its sources listed (no globs); DEPS are linked publicly, PRIVATE_DEPS only
# by the library itself.
function(velm_add_library name)
  cmake_parse_arguments(ARG "" "ALIAS" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${name})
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

# velm_add_test(NAME SOURCES ... DEPS ...): one GoogleTest program, its cases registered with CTest
# (as shards, one per source file, with VELM_TEST_SHARDS).
# DEPS names the one layer or library the program tests (which brings those below it) and the part
# of tests/support it uses; nothing else is linked.
function(velm_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VELM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  list(LENGTH ARG_SOURCES shards)
  velm_register_tests(${name} ${shards})
endfunction()

# velm_add_bench(NAME SOURCES ... [DEPS ...])
function(velm_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
