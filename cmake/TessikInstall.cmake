# `cmake --install` puts both libraries, the exported headers (include/tessik/) and the platform
# headers hosts compile against (include/tessik/platform/) under the prefix, with a CMake package
# (find_package(Tessik) -> Tessik::tessik) and a pkg-config file (tessik.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TESSIK_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessik)

# libtessik.so finds libtessik_platform.so beside itself wherever the prefix is.
set_target_properties(tessik PROPERTIES INSTALL_RPATH "\$ORIGIN")

install(TARGETS tessik tessik_platform EXPORT TessikTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT TessikTargets NAMESPACE Tessik:: DESTINATION ${TESSIK_INSTALL_CMAKEDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tessik/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessik
  FILES_MATCHING PATTERN "*.h")
# Every platform header but the platform's insides: those include libraries a host does not have
# (PROJ, Boost) or name classes a host never sees. The install test compiles each installed header
# on its own, so a public header that needs an uninstalled one fails there.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessik/platform
  FILES_MATCHING PATTERN "*.h"
  REGEX "(Internal|ProjContext|XmlKinds|JSONNodes)\\.h$" EXCLUDE)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TessikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TessikConfig.cmake INSTALL_DESTINATION ${TESSIK_INSTALL_CMAKEDIR})
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TessikConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TessikConfig.cmake ${PROJECT_BINARY_DIR}/TessikConfigVersion.cmake
  DESTINATION ${TESSIK_INSTALL_CMAKEDIR})

# The prefix as seen from the .pc file's folder, so the installed tree can move.
file(RELATIVE_PATH TESSIK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TESSIK_PC_TO_PREFIX "${TESSIK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tessik.pc.in ${PROJECT_BINARY_DIR}/tessik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tessik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
