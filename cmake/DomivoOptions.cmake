# Compiler settings shared by every target of the project.
add_library(domivo_options INTERFACE)
target_compile_options(domivo_options INTERFACE -Wall -Wextra -Wpedantic)
target_include_directories(domivo_options INTERFACE "${PROJECT_SOURCE_DIR}/src")
# Hardening, as Debian builds its own packages: position-independent executables everywhere;
# in optimised builds also the stack protector, fortified libc calls (which need the
# optimiser) and a relocation table made read-only once resolved at start (full RELRO,
# BIND_NOW).
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
set(_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
target_compile_options(domivo_options INTERFACE "$<${_optimised}:-fstack-protector-strong>")
target_compile_definitions(domivo_options INTERFACE "$<${_optimised}:_FORTIFY_SOURCE=2>")
target_link_options(domivo_options INTERFACE "$<${_optimised}:LINKER:-z,relro;LINKER:-z,now>")
if(DOMIVO_SANITIZE)
  string(REPLACE ";" "," _san "${DOMIVO_SANITIZE}")
  target_compile_options(domivo_options INTERFACE -fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(domivo_options INTERFACE -fsanitize=${_san})
endif()

# domivo_library(NAME SOURCES... DEPS ...): one library per folder of src/.
function(domivo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC domivo_options ${ARG_DEPS})
endfunction()

# domivo_test(NAME SOURCES... DEPS ...): one GoogleTest program, each case a CTest test.
function(domivo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE domivo_options ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "DOMIVO_RESOURCES=${PROJECT_SOURCE_DIR}/resources")
endfunction()
