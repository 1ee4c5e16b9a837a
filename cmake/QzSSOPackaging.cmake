# The Debian package: `cpack --config build/CPackConfig.cmake -G DEB` after a build. It holds what
# cmake --install lays out (library, headers, CMake package, doctor, server application with the
# client plug-in) under /usr/local, where the library finds the server application without any
# configuration, and the optional systemd user unit.

# The unit names the server by the prefix known at install time, as the pkg-config file does.
set(QZSSO_SYSTEMD_USER_UNIT_DIR "lib/systemd/user")
install(CODE "
  set(QZSSO_UNIT_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/systemd/qzsso.service.in\"
                 \"${CMAKE_CURRENT_BINARY_DIR}/qzsso.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QZSSO_SYSTEMD_USER_UNIT_DIR}\" TYPE FILE
       FILES \"${CMAKE_CURRENT_BINARY_DIR}/qzsso.service\")
")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/qzssoservices")

set(CPACK_PACKAGE_NAME qzssoservices)
set(CPACK_PACKAGE_VENDOR Quenthal)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QzSSOServices: single sign-on for desktop hosts with an OpenID Connect provider")
set(CPACK_PACKAGE_CONTACT "QzSSOServices maintainers <qzsso@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr/local)
# Install with DESTDIR and the real prefix, so that the paths written at install time (the
# doctor's run path, the pkg-config file, the unit) name /usr/local and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Debian 12's run-time packages of the -dev packages the build uses.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libjsoncpp25, libplist3, libboost-filesystem1.74.0, libcurl4, libcjose0, libssl3")
include(CPack)
