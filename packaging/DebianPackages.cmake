# The three Debian packages, one per install component:
#   libtarvo1     libs      libtarvo.so.1, libtarvo_help.so.1
#   libtarvo-dev  dev       headers, the .so links, CMake and pkg-config files
#   tarvo         programs  TarvoTest, tarvo-phone, the tool tarvo, manual pages, menu entry
#
# Lintian warnings left on purpose (packaging/check-packages lets these through and fails on
# any other warning or error):
# - initial-upload-closes-no-bugs (all three): the first changelog entry closes no "intent to
#   package" bug, because the packages are built by the project for its users, not uploaded
#   to the Debian archive.
# - maintscript-calls-ldconfig (libtarvo1, postinst and postrm): CPack writes these ldconfig
#   calls itself into every package with a library in the loader's folder, and offers no
#   switch to leave them out. The triggers file below is the proper way and does run; the
#   extra calls only rebuild the loader's cache once more.
set(CPACK_PACKAGE_NAME tarvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarvo developers")
set(CPACK_PACKAGE_CONTACT "${TARVO_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Release builds carry debugging information; the packages do not.
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/DebianPackagesCheck.cmake)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libs dev programs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TARVO_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE tarvo)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# Dependencies come from the binaries. dpkg-shlibdeps must find the two libraries wherever a
# packaged binary needs them: the bridge needs the driver, and a program may link both. The
# build folder holds them; the packages themselves name each other below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Each description: the synopsis line, then the extended text (lines of at most 79
# characters, "." for an empty line).
set(description_common
    "Tarvo is a desktop test bench for a GSM phone or modem on a serial port,
driven by AT commands (3GPP TS 27.007 and TS 27.005): calls, loudspeaker,
mute, SMS in PDU mode with delivery reports, and everything the phone reports
by itself.")

set(CPACK_DEBIAN_LIBS_PACKAGE_NAME ${TARVO_DEB_LIBS})
set(CPACK_DEBIAN_LIBS_PACKAGE_SECTION libs)
# The libraries go into the loader's folder: the loader's cache is rebuilt after install.
set(CPACK_DEBIAN_LIBS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/triggers)
set(CPACK_COMPONENT_LIBS_DESCRIPTION
    "GSM phone driver and notification bridge for the Tarvo test bench
${description_common}
.
This package holds the shared libraries: libtarvo, the driver (serial link,
traffic log, AT transactions, calls, SMS), and libtarvo_help, the bridge that
hosts driver contexts in numbered slots and hands their notifications to the
receiver's own thread.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${TARVO_DEB_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS libs)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "GSM phone driver and notification bridge for Tarvo - development files
${description_common}
.
This package holds what a program of one's own needs to build on the driver
and the bridge: the C headers <tarvo/tarvo.h> and <tarvo/tarvo_help.h>, the
CMake package Tarvo (find_package(Tarvo) gives the targets Tarvo::tarvo and
Tarvo::tarvo_help) and the pkg-config files tarvo.pc and tarvo_help.pc.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${TARVO_DEB_PROGRAMS})
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION comm)
# The console loads the two libraries by name at run time, which dpkg-shlibdeps cannot see;
# and without a Qt platform plugin its window cannot open.
set(CPACK_COMPONENT_PROGRAMS_DEPENDS libs)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
    "test bench for GSM phones and modems driven by AT commands
${description_common}
.
This package holds the programs: TarvoTest, the Qt test console, where an
operator opens the port, dials, hangs up, sends SMS and reads the phone's
reports in a journal while every byte on the line goes into a traffic log;
tarvo-phone, a simulated phone on a pseudo-terminal for working without a
modem; and the command-line tool tarvo.")

include(CPack)
