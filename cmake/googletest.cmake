# GoogleTest for both builds: the system's package natively, and for the cross build the same
# release compiled from its sources (Debian's googletest package) with the cross compiler.
# Either way the targets GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main exist.
if(CMAKE_CROSSCOMPILING)
  set(ZIPEX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  if(NOT EXISTS ${ZIPEX_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${ZIPEX_GOOGLETEST_SOURCE} "
                        "(Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZIPEX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # A test folder may still say find_package(GTest): a package file that finds the targets
  # built here answers it.
  set(ZIPEX_GTEST_CONFIG_DIR ${CMAKE_BINARY_DIR}/googletest/package)
  file(WRITE ${ZIPEX_GTEST_CONFIG_DIR}/GTestConfig.cmake
       "# GoogleTest built from source inside this project; its targets exist already.\n"
       "set(GTest_FOUND TRUE)\n")
  file(WRITE ${ZIPEX_GTEST_CONFIG_DIR}/GTestConfigVersion.cmake
       "set(PACKAGE_VERSION 1.12.1)\n"
       "set(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  set(GTest_DIR ${ZIPEX_GTEST_CONFIG_DIR} CACHE PATH "GoogleTest package of the cross build" FORCE)
else()
  find_package(GTest REQUIRED)
endif()
