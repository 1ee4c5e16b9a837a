# The Debian packages, made from the install rules' components after a build:
#   cpack --config build/CPackConfig.cmake -B build/package
# qzssoservices (component runtime: the library, the server application with the client plug-in,
# the tools, the user units), qzssoservices-dev (component dev: headers, CMake package, pkg-config
# file) and qzssoservices-dbgsym (the debug information split from the runtime's binaries).
# The packages are laid out under /usr whatever prefix the build was configured with; the server
# application goes to /opt/quenthal (QzSSOServerAppPlace.cmake).
include(QzSSODebianFiles)

set(QZSSO_DEFAULT_SERVER_NAME "Quenthal.SSO.DefaultServer-v2")
set(QZSSO_SYSTEMD_USER_UNIT_DIR "lib/systemd/user")
set(QZSSO_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/qzssoservices")
file(READ "${PROJECT_SOURCE_DIR}/cmake/systemd/hardening.conf" QZSSO_UNIT_HARDENING)

# The units name the installed server, known once the prefix is (at install time): the first
# configuration fills in what is known now and keeps those two for the second.
set(QZSSO_UNIT_EXEC "@QZSSO_UNIT_EXEC@")
set(QZSSO_UNIT_DOC "@QZSSO_UNIT_DOC@")
# Each install fills them in within a folder of its own, since installs into several prefixes may
# run at once.
set(qzsso_units qzsso.service qzsso.socket qzsso@.service qzsso@.socket)
foreach(unit IN LISTS qzsso_units)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/systemd/${unit}.in" "${CMAKE_CURRENT_BINARY_DIR}/systemd/${unit}.in" @ONLY)
endforeach()
install(CODE "
  set(QZSSO_UNIT_EXEC \"\${QZSSO_SERVER_APP_INSTALLED_PATH}/Contents/MacOS/QzSSO-v2\")
  cmake_path(SET QZSSO_UNIT_DOC NORMALIZE \"\${CMAKE_INSTALL_PREFIX}/${QZSSO_DOC_DIR}/README.md\")
  string(RANDOM LENGTH 16 qzsso_unit_scratch)
  set(qzsso_unit_scratch \"${CMAKE_CURRENT_BINARY_DIR}/install-scratch/units-\${qzsso_unit_scratch}\")
  set(qzsso_unit_files \"\")
  foreach(unit IN ITEMS ${qzsso_units})
    configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/systemd/\${unit}.in\" \"\${qzsso_unit_scratch}/\${unit}\" @ONLY)
    list(APPEND qzsso_unit_files \"\${qzsso_unit_scratch}/\${unit}\")
  endforeach()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QZSSO_SYSTEMD_USER_UNIT_DIR}\" TYPE FILE FILES \${qzsso_unit_files})
  file(REMOVE_RECURSE \"\${qzsso_unit_scratch}\")
")

# Debian's documentation files: copyright, changelog and the lintian overrides in both packages.
configure_file("${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in" "${CMAKE_CURRENT_BINARY_DIR}/debian/changelog" @ONLY)
qzsso_install_gzipped("${CMAKE_CURRENT_BINARY_DIR}/debian/changelog" "${QZSSO_DOC_DIR}" COMPONENT runtime)
qzsso_install_gzipped("${CMAKE_CURRENT_BINARY_DIR}/debian/changelog" "${QZSSO_DOC_DIR}-dev" COMPONENT dev
                      TARGET_NAME qzsso-dev-changelog)
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" DESTINATION "${QZSSO_DOC_DIR}" COMPONENT runtime)
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" DESTINATION "${QZSSO_DOC_DIR}-dev" COMPONENT dev)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${QZSSO_DOC_DIR}" COMPONENT runtime)
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/qzssoservices.lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME qzssoservices COMPONENT runtime)

set(CPACK_PACKAGE_NAME qzssoservices)
set(CPACK_PACKAGE_VENDOR Quenthal)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# A domain reserved for documentation (RFC 2606) until the vendor names its real list.
set(CPACK_PACKAGE_CONTACT "QzSSOServices maintainers <maintainers@quenthal.example>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
# The DEB generator installs into its staging folder through DESTDIR with this prefix, so that the
# paths written at install time (the tools' run path, the pkg-config file, the units) name /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# One source for the three packages, so that Debian's tools see them as built together.
set(CPACK_DEBIAN_PACKAGE_SOURCE qzssoservices)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tools' run path names the framework, which is in the same package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_LIBDIR}/${QZSSO_FRAMEWORK_NAME}/Versions/A")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME qzssoservices)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION net)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "gnome-keyring | keepassxc")
set(CPACK_DEBIAN_RUNTIME_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian/RepairDebugPackage.cmake")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "single sign-on for desktop applications with an OpenID provider
The QzSSOServices library lets a desktop application sign its user in once
for all applications of the session and get OAuth 2.0 access tokens. It finds
and loads its client plug-in, which talks to a per-user server that holds the
session.
.
This package holds the library, the server application with the OpenID
Connect client plug-in (in /opt/quenthal), the qzsso command for people and
scripts (also a credential helper for git and kubectl), the qzsso-doctor
diagnostic tool and optional systemd user units that start the server on
demand.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME qzssoservices-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "qzssoservices (= ${PROJECT_VERSION}), libjsoncpp-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "single sign-on for desktop applications (development files)
The QzSSOServices library lets a desktop application sign its user in once
for all applications of the session and get OAuth 2.0 access tokens.
.
This package holds the headers, the CMake package
(find_package(QzSSOServices)) and the pkg-config file for building
applications and client plug-ins against the library.")
include(CPack)
