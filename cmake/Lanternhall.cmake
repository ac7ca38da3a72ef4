# Build conventions shared by every folder.
#
# Each source folder builds one static library named after its path
# (core/strings -> lh_core_strings) from the .cpp files directly inside it.
# Tests under tests/<path> build one executable per folder, benchmarks under
# bench/<path> likewise. Folders are picked up when they hold a CMakeLists.txt,
# so adding a folder never means editing a parent's list.

set(LH_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
cmake_path(NORMAL_PATH LH_ROOT)

add_library(lh_options INTERFACE)
target_include_directories(lh_options INTERFACE ${LH_ROOT})
target_compile_options(lh_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>
  # Results must not depend on how the compiler fuses multiplies and adds.
  -ffp-contract=off)

if(LH_SANITIZE)
  list(JOIN LH_SANITIZE "," _lh_san)
  add_compile_options(-fsanitize=${_lh_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${_lh_san})
endif()
if(LH_BUILD_FUZZ)
  # A fuzzer stops only on a report that aborts: an undefined-behaviour report
  # that recovers would scroll past unseen.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds every sub-folder of DIR that holds a CMakeLists.txt; folders without
# one are searched further down, so group folders (core/, tests/core/) need
# no list file of their own.
function(lh_add_subdirs dir)
  file(GLOB _children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    get_filename_component(_name ${_child} NAME)
    if(NOT IS_DIRECTORY ${_child} OR _name MATCHES "^(build.*|\\..*|data)$")
      continue()
    endif()
    if(_name STREQUAL "tests" AND NOT LH_BUILD_TESTS)
      continue()
    elseif(_name STREQUAL "bench" AND NOT LH_BUILD_BENCH)
      continue()
    elseif(_name STREQUAL "fuzz" AND NOT LH_BUILD_FUZZ)
      continue()
    endif()
    if(EXISTS ${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    else()
      lh_add_subdirs(${_child})
    endif()
  endforeach()
endfunction()

# Name of the target for the current folder, relative to PREFIX_DIR.
function(_lh_folder_name out prefix_dir)
  file(RELATIVE_PATH _rel ${prefix_dir} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _name "${_rel}")
  set(${out} ${_name} PARENT_SCOPE)
endfunction()

# lh_library([FOLDERS folders...] [SOURCES extra...] [DEPS targets...] [PRIVATE_DEPS targets...])
# Builds lh_<folder path> from the .cpp files of the current folder and of
# the FOLDERS (paths relative to the current folder): folders whose code and
# this folder's need each other, so that they are one library, not a cycle.
# Those folders have no CMakeLists.txt of their own. scripts/check-layers
# reads these calls: keep one argument per word.
function(lh_library)
  cmake_parse_arguments(A "" "" "FOLDERS;SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  _lh_folder_name(_name ${LH_ROOT})
  set(_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_folder IN LISTS A_FOLDERS)
    list(APPEND _globs ${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/*.cpp)
  endforeach()
  file(GLOB _srcs CONFIGURE_DEPENDS ${_globs})
  add_library(lh_${_name} STATIC ${_srcs} ${A_SOURCES})
  target_link_libraries(lh_${_name} PUBLIC lh_options ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  set(LH_TARGET lh_${_name} PARENT_SCOPE)
endfunction()

# lh_test([SOURCES extra...] [DEPS targets...] [LABELS labels...])
# Builds test_<folder path> (under tests/) from the .cpp files of the folder,
# with the shared test support (main, allocation counter, temp folders).
function(lh_test)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  _lh_folder_name(_name ${LH_ROOT}/tests)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_t test_${_name})
  add_executable(${_t} ${_srcs} ${A_SOURCES})
  target_link_libraries(${_t} PRIVATE lh_test_support ${A_DEPS})
  gtest_discover_tests(${_t}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${_name};${A_LABELS}"
    DISCOVERY_TIMEOUT 60)
  set(LH_TARGET ${_t} PARENT_SCOPE)
endfunction()

# lh_bench([SOURCES extra...] [DEPS targets...])
# Builds bench_<folder path> (under bench/) with Google Benchmark's main.
function(lh_bench)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  _lh_folder_name(_name ${LH_ROOT}/bench)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_t bench_${_name})
  add_executable(${_t} ${_srcs} ${A_SOURCES})
  target_link_libraries(${_t} PRIVATE lh_options benchmark::benchmark_main ${A_DEPS})
  set(LH_TARGET ${_t} PARENT_SCOPE)
endfunction()

# lh_fuzz(name SOURCES files... DEPS targets...)
# A libFuzzer target fuzz_<name>; built only by the fuzz preset.
function(lh_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE lh_options ${A_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
