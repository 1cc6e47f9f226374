# One static library per folder: public headers in include/, sources in src/ (recursively).
function(zelk_library name alias)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.S")
  add_library(${name} STATIC ${srcs})
  add_library(${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                     PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  zelk_warnings(${name})
endfunction()

# One test executable per folder of tests/*.cpp, each test registered with CTest.
function(zelk_tests name)
  cmake_parse_arguments(ARG "" "LABEL;DIR" "LIBS;SOURCES" ${ARGN})
  if(NOT ZELK_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ZELK_FIXTURES_DIR="${ZELK_FIXTURES_DIR}"
    ZELK_SMPTE_REGISTERS_DIR="${ZELK_SMPTE_REGISTERS_DIR}"
    ZELK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  zelk_warnings(${name})
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
endfunction()

# A libFuzzer target (ZELK_BUILD_FUZZERS) linked with the libraries it fuzzes, as they are built.
function(zelk_fuzzer name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  if(NOT ZELK_BUILD_FUZZERS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  zelk_warnings(${name})
endfunction()

function(zelk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
