# Build helpers shared by every folder.

set(FACILITY_WARNINGS -Wall -Wextra)
if(FACILITY_WERROR)
  list(APPEND FACILITY_WARNINGS -Werror)
endif()

# lld links the test binaries several times faster than the default linker;
# linking was most of a rebuild after a small change.
find_program(FACILITY_LLD ld.lld)
if(FACILITY_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(FACILITY_SANITIZE OR FACILITY_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Executables link at a fixed address: as position-independent ones, the
  # instrumented program carried 2.7 million relocations (67 MB) that the
  # loader applied at every start (some 40% of a start's CPU), and the tests
  # start the program and the tools many times.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(FACILITY_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# Sanitizer reports need file and line, not variables: line tables build much
# faster than full debug information.
if((FACILITY_SANITIZE OR FACILITY_TSAN OR FACILITY_FUZZ) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-gline-tables-only)
endif()
# The fuzz targets share the sanitizer build (scripts/test builds both in
# build-asan): the code they link carries the fuzzer's coverage hooks (see
# facility_fuzz_coverage), which the sanitizer runtime answers when no fuzzer
# is linked.

# facility_hot_loops(<target>): the target builds at -O1 in the sanitizer and
# fuzz builds, which are otherwise unoptimised. For the picture loops and the
# program interpreter: unoptimised, they ran some 30 times slower than shipped
# (a 7300x7300 GIF took a minute, a popup's blur and a test's photos most of a
# test binary's time, the interpreter's tests, which run programs to the end
# of their work budget, 100 s against 12 s), and the photo fuzzers' time
# limits, taken from what a photo may cost, would say nothing. The sanitizers
# check optimised code as well.
function(facility_hot_loops target)
  if(FACILITY_SANITIZE OR FACILITY_FUZZ OR FACILITY_TSAN)
    target_compile_options(${target} PRIVATE -O1)
    set_property(TARGET ${target} PROPERTY FACILITY_HOT_LOOPS ON)
  endif()
endfunction()

# Every C++ file of the tree includes a few of the same standard headers, and
# every test file includes GoogleTest: parsing them again for each file was
# most of a cold build. They are precompiled once for each family of targets
# that compile alike (see facility_share_precompiled_headers), and every
# target of the family reads that header: a header of its own per target cost
# more to make than a one-batch target saved by reading it. GCC's optimised
# builds precompile only for the test binaries, which build unoptimised: GCC
# 12's false overflow reports inside std::string move with the headers' order.
option(FACILITY_PCH "Precompile the common standard headers" ON)
set(FACILITY_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring> <functional> <limits> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <utility> <vector>)
# The test binaries' files also share these, besides GoogleTest.
set(FACILITY_PCH_TEST_HEADERS <condition_variable> <filesystem> <fstream> <sstream> <thread> <gtest/gtest.h>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(FACILITY_PCH_EXTENSION .pch)
  # A time stamp in the header would make every build's header new to ccache.
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  # The driver finds the compiled header beside the named one, as GCC does;
  # CMake's own -Xclang form carries an absolute path ccache cannot rebase.
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
else()
  set(FACILITY_PCH_EXTENSION .gch)
endif()
# facility_precompile(<target> [TEST]): the target reads its family's
# precompiled header, assigned once every target is defined.
function(facility_precompile target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(NOT FACILITY_PCH OR (NOT ARG_TEST AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
                          AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug"))
    return()
  endif()
  set_property(TARGET ${target} PROPERTY FACILITY_PCH_TEST ${ARG_TEST})
  set_property(GLOBAL APPEND PROPERTY FACILITY_PCH_TARGETS ${target})
endfunction()

# facility_share_precompiled_headers(): called once every target is defined
# (after facility_fuzz_coverage). A precompiled header is read only by a
# compile of the same optimisation level and coverage hooks, so a family is
# the test binaries or the rest, at -O1 or not (facility_hot_loops), with the
# fuzzer's hooks or not, and the fuzz targets' harnesses. Each family's
# header is made by a target of its own that compiles an empty file with the
# family's options.
function(facility_share_precompiled_headers)
  get_property(_targets GLOBAL PROPERTY FACILITY_PCH_TARGETS)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
  get_directory_property(_directory_options COMPILE_OPTIONS)
  foreach(_target IN LISTS _targets)
    get_target_property(_test ${_target} FACILITY_PCH_TEST)
    get_target_property(_hot ${_target} FACILITY_HOT_LOOPS)
    get_target_property(_hooks ${_target} FACILITY_FUZZ_HOOKS)
    get_target_property(_fuzzer ${_target} FACILITY_FUZZER)
    set(_options ${FACILITY_WARNINGS})
    if(_test)
      set(_family test)
      set(_headers ${FACILITY_PCH_HEADERS} ${FACILITY_PCH_TEST_HEADERS})
      # As facility_test builds its files.
      if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        list(APPEND _options -O0)
      endif()
    else()
      set(_family code)
      set(_headers ${FACILITY_PCH_HEADERS})
    endif()
    if(_hot)
      string(APPEND _family _hot)
      list(APPEND _options -O1)
    endif()
    if(_hooks)
      string(APPEND _family _fuzz_hooks)
      list(APPEND _options -fsanitize=fuzzer-no-link)
    endif()
    if(_fuzzer)
      # A fuzz target compiles as its own harness: with the fuzzer and the
      # warnings of the rest.
      set(_family code_fuzzer)
      set(_options ${FACILITY_WARNINGS} -fsanitize=fuzzer)
    endif()
    set(_provider facility_pch_${_family})
    if(NOT TARGET ${_provider})
      # A C file too: a target of the family may have C files (nanopb's).
      set(_sources ${CMAKE_BINARY_DIR}/pch/${_family}.cpp ${CMAKE_BINARY_DIR}/pch/${_family}.c)
      foreach(_source IN LISTS _sources)
        file(CONFIGURE OUTPUT ${_source} CONTENT "/* The ${_family} family's precompiled header is made here. */\n")
      endforeach()
      add_library(${_provider} OBJECT ${_sources})
      target_compile_options(${_provider} PRIVATE ${_options})
      if(_test)
        target_link_libraries(${_provider} PRIVATE GTest::gtest)
      endif()
      # The common headers only for C++.
      list(TRANSFORM _headers REPLACE "^<(.+)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>" OUTPUT_VARIABLE _guarded)
      # The C files' header needs something to hold for their targets to share it.
      target_precompile_headers(${_provider} PRIVATE ${_guarded} "$<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>")
      # ccache hashes this file instead of the compiled header (CCACHE_PCH_EXTSUM):
      # it names everything the header's bytes depend on but the build path.
      string(SHA256 _sum "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} \
${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_config}} ${_directory_options} ${_options} \
family=${_family} ${CMAKE_CXX_STANDARD} gtest=${GTest_VERSION} ${_headers}")
      file(WRITE "${CMAKE_BINARY_DIR}/CMakeFiles/${_provider}.dir/cmake_pch.hxx${FACILITY_PCH_EXTENSION}.sum" "${_sum}\n")
    endif()
    target_precompile_headers(${_target} REUSE_FROM ${_provider})
  endforeach()
endfunction()

# Whole-tree builds (CI, benchmarks) compile each library in batches of 16
# files: an optimised build then parses and optimises the shared inline code
# once per batch instead of once per file, well over twice as fast. Names in a
# file's anonymous namespace must therefore be unique within its library. Test
# binaries build in batches of 16 too: their files are most of a cold build's
# compile time, much of it spent instantiating and emitting the same templates
# in each batch (against batches of 8, the ten binaries of more than 8 files
# took 341 CPU-s of the address-sanitizer build against 394). Names in a test
# file's anonymous namespace are unique within its binary for the same reason.
# Developer builds leave this off so a small change recompiles one file.
option(FACILITY_UNITY "Compile libraries and test binaries in batches of files" OFF)
# Not a cache entry: a build tree made when the batches were of 8 would keep
# them, and build differently from CI's fresh one.
set(FACILITY_TEST_UNITY_BATCH 16)

# facility_library(<name> [SOURCES <files...>] [LIBS <libs...>] [PRIVATE_LIBS <libs...>])
# A static library of the .cpp/.c files of the calling folder (or SOURCES).
# Includes are written from the project root: #include "Platform/Foundation/RunLoop.h".
function(facility_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${FACILITY_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(FACILITY_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
  facility_precompile(${name})
endfunction()

# Each test's usual run time (tests/costs, seconds: Release, the Debug and
# AddressSanitizer builds, ThreadSanitizer). ctest -j starts the costliest
# first, so a fresh build tree does not end on one long test with the other
# cores idle. A cost set here wins over the times ctest itself keeps after a
# run; a test not listed is ordered by those.
set(FACILITY_TEST_COSTS_FILE ${CMAKE_SOURCE_DIR}/tests/costs)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FACILITY_TEST_COSTS_FILE})
file(STRINGS ${FACILITY_TEST_COSTS_FILE} FACILITY_TEST_COSTS REGEX "^[A-Za-z]")
if(FACILITY_TSAN)
  set(FACILITY_TEST_COST_COLUMN 3)
elseif(FACILITY_SANITIZE OR FACILITY_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(FACILITY_TEST_COST_COLUMN 2)
else()
  set(FACILITY_TEST_COST_COLUMN 1)
endif()
# facility_test_cost(<test> [<listed name> <shards>]): sets its COST from
# tests/costs, when listed there; a shard of a binary costs its share, or
# what the file lists under the shard's own name (<binary>.<n>): GoogleTest
# deals the cases out by their order, not their time, so one long case makes
# its shard the binary's longest.
function(facility_test_cost test)
  set(name ${test})
  set(_shards 1)
  if(ARGC GREATER 2)
    set(name ${ARGV1})
    set(_shards ${ARGV2})
    foreach(_line IN LISTS FACILITY_TEST_COSTS)
      string(REGEX REPLACE "[ \t]+" ";" _fields "${_line}")
      list(GET _fields 0 _name)
      if(_name STREQUAL test)
        set(name ${test})
        set(_shards 1)
        break()
      endif()
    endforeach()
  endif()
  foreach(_line IN LISTS FACILITY_TEST_COSTS)
    string(REGEX REPLACE "[ \t]+" ";" _fields "${_line}")
    list(GET _fields 0 _name)
    if(_name STREQUAL name)
      list(GET _fields ${FACILITY_TEST_COST_COLUMN} _cost)
      if(_shards GREATER 1)
        # Tenths of a second: CMake's arithmetic is whole numbers.
        string(REGEX REPLACE "^([0-9]+)(\\.([0-9]))?.*$" "\\1" _whole "${_cost}")
        string(REGEX REPLACE "^[0-9]+(\\.([0-9]))?.*$" "\\2" _tenth "${_cost}")
        if(_tenth STREQUAL "")
          set(_tenth 0)
        endif()
        math(EXPR _share "(${_whole} * 10 + ${_tenth}) / ${_shards}")
        math(EXPR _whole "${_share} / 10")
        math(EXPR _tenth "${_share} % 10")
        set(_cost "${_whole}.${_tenth}")
      endif()
      set_tests_properties(${test} PROPERTIES COST ${_cost})
      return()
    endif()
  endforeach()
endfunction()

# facility_test(<name> [SOURCES <files...>] LIBS <libs...>)
# One GoogleTest binary per area, registered with CTest.
function(facility_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${FACILITY_WARNINGS})
  # In an optimised build the code under test is optimised; the tests' own
  # code gains nothing from it and compiles a third faster without.
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE -O0)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} facility_test_home GTest::gmock GTest::gtest GTest::gtest_main)
  if(FACILITY_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FACILITY_TEST_UNITY_BATCH})
  endif()
  facility_precompile(${name} TEST)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  # SHARDS n: a binary whose run alone outlasts the rest of a phase on two
  # cores is n tests of CTest's (<name>.1 to <name>.n), each running every
  # n-th of its cases (GoogleTest's shards), so that it is not the phase's
  # tail with a core idle. Each case still runs once, in a process of its own
  # shard. A case that starts its binary again as a child does so through
  # test_support::RunTestsInChildProcess, which does not pass the shard on.
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  foreach(_shard RANGE 1 ${ARG_SHARDS})
    set(_environment "FACILITY_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(ARG_SHARDS EQUAL 1)
      set(_test ${name})
    else()
      set(_test ${name}.${_shard})
      math(EXPR _index "${_shard} - 1")
      list(APPEND _environment GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${_index})
    endif()
    add_test(NAME ${_test} COMMAND ${name} --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${_test} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${_environment}")
    if(ARG_LABELS)
      set_tests_properties(${_test} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    facility_test_cost(${_test} ${name} ${ARG_SHARDS})
  endforeach()
endfunction()

# facility_tool(<name> [UNRUN_BY_TESTS] SOURCES <files...> LIBS <libs...>): a
# command-line tool. One that no test or fuzz target starts (UNRUN_BY_TESTS)
# is left out of the sanitizer builds' default target, where nothing would
# run it; the Release build, with the same compiler and warnings, still
# builds it, and `ninja <name>` builds it anywhere.
function(facility_tool name)
  cmake_parse_arguments(ARG "UNRUN_BY_TESTS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_UNRUN_BY_TESTS AND (FACILITY_SANITIZE OR FACILITY_FUZZ OR FACILITY_TSAN))
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${FACILITY_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  facility_precompile(${name})
endfunction()

# facility_bench(<name> SOURCES <files...> LIBS <libs...>): a Google Benchmark binary.
function(facility_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${FACILITY_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  facility_precompile(${name})
  set_property(GLOBAL APPEND PROPERTY FACILITY_BENCHMARKS ${name})
endfunction()

# facility_fuzz(<name> SOURCES <files...> LIBS <libs...>): a libFuzzer target,
# built only in the clang fuzzing configuration.
function(facility_fuzz name)
  if(NOT FACILITY_FUZZ OR NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${FACILITY_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(TARGET ${name} PROPERTY FACILITY_FUZZER ON)
  facility_precompile(${name})
  # "cpu_seconds=N" in the target's limits file holds each input to N seconds
  # of the thread's CPU time, checked in the binary itself, so a run by hand
  # judges a saved input as scripts/test does.
  set(_limits ${CMAKE_CURRENT_SOURCE_DIR}/limits)
  if(EXISTS ${_limits})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_limits})
    file(STRINGS ${_limits} _cpu REGEX "^[ \t]*cpu_seconds[ \t]*=")
    if(_cpu)
      string(REGEX REPLACE "^[ \t]*cpu_seconds[ \t]*=[ \t]*([0-9.]+).*$" "\\1" _seconds "${_cpu}")
      if(NOT _seconds MATCHES "^[0-9]+(\\.[0-9]+)?$")
        message(FATAL_ERROR "${_limits}: cpu_seconds needs a number of seconds")
      endif()
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/CpuLimitedFuzzInput.cpp)
      target_compile_definitions(${name} PRIVATE FACILITY_FUZZ_CPU_SECONDS=${_seconds})
      target_link_options(${name} PRIVATE -Wl,--wrap=LLVMFuzzerTestOneInput)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY FACILITY_FUZZERS ${name})
endfunction()

# facility_fuzz_coverage(): called once every target is defined. Gives the
# fuzzer's coverage hooks to each library a fuzz target links, directly or
# through another, and to nothing else: the hooks made every object of the
# shared sanitizer build compile about 40% slower and every test run slower,
# while only the fuzzers read them.
function(facility_fuzz_coverage)
  get_property(_pending GLOBAL PROPERTY FACILITY_FUZZERS)
  set(_seen)
  while(_pending)
    list(POP_FRONT _pending _target)
    get_target_property(_libs ${_target} LINK_LIBRARIES)
    if(NOT _libs)
      continue()
    endif()
    foreach(_lib IN LISTS _libs)
      if(TARGET ${_lib} AND NOT _lib IN_LIST _seen)
        get_target_property(_imported ${_lib} IMPORTED)
        get_target_property(_type ${_lib} TYPE)
        if(NOT _imported AND _type STREQUAL "STATIC_LIBRARY")
          list(APPEND _seen ${_lib})
          list(APPEND _pending ${_lib})
          target_compile_options(${_lib} PRIVATE -fsanitize=fuzzer-no-link)
          # It reads the precompiled header made with the hooks.
          set_property(TARGET ${_lib} PROPERTY FACILITY_FUZZ_HOOKS ON)
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()
