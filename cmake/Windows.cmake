# What the Windows build takes from the build machine, without adding /usr/include to it:
# - CLI11 and nlohmann/json, header-only: a folder in the build tree with links to their
#   folders under /usr/include (Debian's libcli11-dev and nlohmann-json3-dev);
# - GoogleTest, built from Debian's sources (package googletest) with the cross compiler.
# Options:
#   TARVO_BUILD_TESTS       the tests, run under Wine (ON)
#   TARVO_PHONE_PROGRAM     tarvo-phone of a Linux build of this tree, the phone behind the
#                           COM ports of the tests

option(TARVO_BUILD_TESTS "Build the tests (run under Wine)" ON)
set(TARVO_PHONE_PROGRAM "" CACHE FILEPATH "tarvo-phone of a Linux build, for the tests under Wine")

set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: install libcli11-dev and "
                        "nlohmann-json3-dev")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${host_headers}/${folder} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${host_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${host_headers})

if(TARVO_BUILD_TESTS)
  set(googletest_sources /usr/src/googletest)
  if(NOT EXISTS ${googletest_sources}/googletest/CMakeLists.txt)
    message(FATAL_ERROR "${googletest_sources} is missing: install googletest")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${googletest_sources} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # googletest names its targets GTest::gtest and GTest::gtest_main itself.
  include(cmake/WineTests.cmake)
  # Each DLL exports exactly the functions its header declares.
  foreach(library tarvo tarvo_help)
    string(TOUPPER "${library}_EXPORT" macro)
    if(library STREQUAL "tarvo")
      set(header ${PROJECT_SOURCE_DIR}/driver/include/tarvo/tarvo.h)
    else()
      set(header ${PROJECT_SOURCE_DIR}/bridge/include/tarvo/tarvo_help.h)
    endif()
    add_test(NAME windows.exports.${library}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/check-exports ${CMAKE_OBJDUMP}
                     $<TARGET_FILE:${library}> ${header} ${macro})
  endforeach()
endif()
