# One static library per folder: public headers in include/, sources in src/ (recursively).
#   PUBLIC_DEPS / PRIVATE_DEPS  what it links
#   SOURCES                     generated sources besides src/
#   EXCLUDE                     files of src/ that belong to another target (a program's main)
# A folder without include/ (the application) keeps its headers in src/: they stay private, and
# its own tests and programs reach them through zelk_internal_headers().
function(zelk_library name alias)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS;SOURCES;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/src/*.S")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  add_library(${alias} ALIAS ${name})
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
  endif()
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  zelk_warnings(${name})
endfunction()

# The private src/ headers of `library`, for that folder's own tests and programs only.
function(zelk_internal_headers target library)
  get_target_property(dir ${library} SOURCE_DIR)
  target_include_directories(${target} PRIVATE "${dir}/src")
endfunction()

# Helpers that other folders' tests use (servers, signers, stores): this folder's tests/ on the
# include path of whatever links `alias`, with what the helpers need.
function(zelk_test_support name alias)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT ZELK_BUILD_TESTS)
    return()
  endif()
  add_library(${name} INTERFACE)
  add_library(${alias} ALIAS ${name})
  target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  target_link_libraries(${name} INTERFACE ${ARG_LIBS})
endfunction()

# One test executable per folder of tests/*.cpp.
#   LABEL unit (default): every test registered with CTest on its own.
#   LABEL gui: window tests in a real web view, one CTest test per executable, run one after
#   another under the X display of scripts/test.sh (they drive its pointer and keyboard), with
#   their screenshots in <build>/artifacts.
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
  if(ARG_LABEL STREQUAL "gui")
    target_compile_definitions(${name} PRIVATE ZELK_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
    add_test(NAME ${name} COMMAND ${name})
    # GTK and WebKit keep process-lifetime allocations that the leak checker would report.
    set_tests_properties(${name} PROPERTIES LABELS gui RUN_SERIAL TRUE TIMEOUT 300
                         ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
  endif()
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

# Warnings are errors in the project's own targets (every library, test, program, benchmark and
# fuzzer goes through here); third-party code is never built with them.
function(zelk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZELK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
