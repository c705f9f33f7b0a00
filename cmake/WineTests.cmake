# The Windows tests run under Wine (Debian's wine64), each with a simulated phone of its own:
# tarvo-phone of a Linux build (TARVO_PHONE_PROGRAM) behind one of the COM ports COM5 to COM20
# of a prefix in the build folder (tests/windows/wine-prefix, run-with-phone). A test tells its
# phone what to do through a FIFO (tests/windows/simulated_phone.h).
#
#   tarvo_wine_tests(TARGET [SER2NET] SOURCES...)
# registers every TEST and TEST_F of the sources as a CTest test "windows.Suite.Name" that runs
# the Windows program under Wine with a phone of its own; tests run side by side, each on
# its own port. SER2NET: ser2net serves the phone on the loopback address too.
#
#   tarvo_wine_script_test(NAME COMMAND...)
# a CTest test that runs a command of the build machine (a script that starts Windows programs
# under Wine itself) with a phone of its own.
#
#   tarvo_wine_display_tests(TARGET SOURCES...)
# as tarvo_wine_tests, on a prefix of its own whose windows are drawn on a virtual X display
# (Xvfb), for the tests that drive the console's windows; the Windows locale there is English
# (code page 1252), so that nothing passes only because the system's code page is 1251.

include(GoogleTest)

find_program(TARVO_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TARVO_WINE wine64 wine)
find_program(TARVO_WINESERVER wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TARVO_WINESERVER wineserver)
if(NOT TARVO_WINE OR NOT TARVO_WINESERVER)
  message(WARNING "wine64 not found: the Windows tests are built, not registered "
                  "(apt-get install --no-install-recommends wine wine64)")
endif()
if(NOT TARVO_PHONE_PROGRAM)
  message(WARNING "TARVO_PHONE_PROGRAM not set: the Windows tests are built, not registered "
                  "(tarvo-phone of a Linux build: cmake --build build/plain --target tarvo-phone)")
endif()

find_program(TARVO_XVFB Xvfb)
if(NOT TARVO_XVFB)
  message(WARNING "Xvfb not found: the tests of the console's windows are built, not registered "
                  "(apt-get install xvfb)")
endif()

set(TARVO_WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
set(TARVO_WINE_DISPLAY_ROOT ${CMAKE_BINARY_DIR}/wine-display)
set(TARVO_WINE_FIRST_PORT 5)
set(TARVO_WINE_LAST_PORT 20)
set(wine_scripts ${PROJECT_SOURCE_DIR}/tests/windows)

if(TARVO_WINE AND TARVO_WINESERVER AND TARVO_PHONE_PROGRAM)
  set(TARVO_WINE_TESTS ON)
  # The prefix before the first test, its server stopped after the last.
  add_test(NAME windows.prefix
           COMMAND ${wine_scripts}/wine-prefix start ${TARVO_WINE_ROOT} ${TARVO_WINESERVER}
                   ${TARVO_WINE} ${TARVO_WINE_FIRST_PORT} ${TARVO_WINE_LAST_PORT})
  set_tests_properties(windows.prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
  add_test(NAME windows.stop
           COMMAND ${wine_scripts}/wine-prefix stop ${TARVO_WINE_ROOT} ${TARVO_WINESERVER})
  set_tests_properties(windows.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 30)
  if(TARVO_XVFB)
    set(TARVO_WINE_DISPLAY_TESTS ON)
    add_test(NAME windows.display-prefix
             COMMAND ${wine_scripts}/wine-prefix start ${TARVO_WINE_DISPLAY_ROOT}
                     ${TARVO_WINESERVER} ${TARVO_WINE} ${TARVO_WINE_FIRST_PORT}
                     ${TARVO_WINE_LAST_PORT} display)
    set_tests_properties(windows.display-prefix PROPERTIES FIXTURES_SETUP wine-display
                                                           TIMEOUT 120)
    add_test(NAME windows.display-stop
             COMMAND ${wine_scripts}/wine-prefix stop ${TARVO_WINE_DISPLAY_ROOT}
                     ${TARVO_WINESERVER})
    set_tests_properties(windows.display-stop PROPERTIES FIXTURES_CLEANUP wine-display
                                                         TIMEOUT 30)
  endif()
endif()

# The phone of every test: prompt reports and calls, rings close together.
set(TARVO_WINE_PHONE_OPTIONS --report-delay 300 --dialing 100 --alerting 300
                             --ring-interval 500)

function(tarvo_wine_tests target)
  target_include_directories(${target} PRIVATE ${wine_scripts})
  if(NOT TARVO_WINE_TESTS)
    return()
  endif()
  set(sources ${ARGN})
  set(phone_options ${TARVO_WINE_PHONE_OPTIONS})
  if("${ARGV1}" STREQUAL "SER2NET")
    list(REMOVE_AT sources 0)
    list(PREPEND phone_options --ser2net)
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "${wine_scripts}/run-with-phone;${TARVO_WINE_ROOT};${TARVO_WINESERVER};${TARVO_PHONE_PROGRAM};${phone_options};--;${TARVO_WINE}")
  gtest_add_tests(TARGET ${target} SOURCES ${sources} TEST_PREFIX "windows." TEST_LIST tests)
  set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 160
                                           WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endfunction()

function(tarvo_wine_script_test name)
  if(NOT TARVO_WINE_TESTS)
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${wine_scripts}/run-with-phone ${TARVO_WINE_ROOT} ${TARVO_WINESERVER}
                   ${TARVO_PHONE_PROGRAM} ${TARVO_WINE_PHONE_OPTIONS} -- ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 160
                                          WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endfunction()

function(tarvo_wine_display_tests target)
  target_include_directories(${target} PRIVATE ${wine_scripts})
  if(NOT TARVO_WINE_DISPLAY_TESTS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
    "${wine_scripts}/run-with-phone;${TARVO_WINE_DISPLAY_ROOT};${TARVO_WINESERVER};${TARVO_PHONE_PROGRAM};${TARVO_WINE_PHONE_OPTIONS};--;${TARVO_WINE}")
  gtest_add_tests(TARGET ${target} SOURCES ${ARGN} TEST_PREFIX "windows." TEST_LIST tests)
  set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine-display TIMEOUT 160
                                           ENVIRONMENT "LC_ALL=C.UTF-8;LANG=C.UTF-8"
                                           WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endfunction()
