# Install rules: the public header, the library, the command-line tool, a CMake package
# (find_package(zipex) gives zipex::zipex) and a pkg-config file. Both packages compute their
# location from where they are installed, so an installed tree can be moved as a whole.
include(CMakePackageConfigHelpers)

set(ZIPEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zipex)

install(TARGETS zipex_shared EXPORT zipexTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/api/zipex.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The command-line tool (native only) installs itself from cli/ into the same bin folder; its
# manual page goes with it.
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/cli/zipex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT zipexTargets
  NAMESPACE zipex::
  FILE zipexTargets.cmake
  DESTINATION ${ZIPEX_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zipexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zipexConfig.cmake
  INSTALL_DESTINATION ${ZIPEX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zipexConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zipexConfig.cmake ${PROJECT_BINARY_DIR}/zipexConfigVersion.cmake
  DESTINATION ${ZIPEX_CMAKE_DIR})

# The .pc file finds its prefix from its own folder (pkg-config's pcfiledir), two levels up.
file(RELATIVE_PATH ZIPEX_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ZIPEX_PC_TO_PREFIX "${ZIPEX_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zipex.pc.in ${PROJECT_BINARY_DIR}/zipex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zipex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
