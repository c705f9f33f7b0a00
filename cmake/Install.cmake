# Install rules shared by the two libraries. Components: "libs" (the versioned shared objects
# the programs run with), "dev" (headers, the unversioned link, CMake and pkg-config files),
# "programs" (console, simulated phone, command-line tool, their manual pages and menu entry).

# Installs a shared library of the C interface into the export set TarvoTargets, which the
# CMake package Tarvo (packaging/) publishes as Tarvo::<target>.
function(tarvo_install_library target)
  # The header file set names the folder too; said once more for tools that read only the
  # include directories of an imported target.
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT TarvoTargets
          # Shared libraries are loaded, not run: no execute bit (Debian policy 8.1).
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
                  COMPONENT libs NAMELINK_COMPONENT dev
          # Windows: the DLL beside the programs, its import library with the others.
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libs
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
          FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
endfunction()
