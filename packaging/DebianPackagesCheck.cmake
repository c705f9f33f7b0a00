# Read by cpack before it makes a package. Debian packages install under /usr, and the
# pkg-config files and the library folder were chosen for the prefix configured.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "Debian packages need a build configured with -DCMAKE_INSTALL_PREFIX=/usr"
                      " (this one has ${CPACK_PACKAGING_INSTALL_PREFIX})")
endif()
