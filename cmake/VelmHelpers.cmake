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

# velm_add_test(NAME SOURCES ... DEPS ...): one GoogleTest program, its cases registered with CTest.
# DEPS names the one layer or library the program tests (which brings those below it) and the part
# of tests/support it uses; nothing else is linked.
function(velm_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VELM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELM_RESOURCE_DIR=${CMAKE_SOURCE_DIR}/resources")
endfunction()

# velm_add_bench(NAME SOURCES ... [DEPS ...])
function(velm_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
