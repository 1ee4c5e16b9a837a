# Where the server application QzSSO-v2.app is installed, decided at install time from the prefix
# (cmake --install --prefix and cpack both set it then), so that the library's default search finds
# it with no configuration wherever that is possible:
# - prefix /usr (the Debian package): /opt/quenthal/QzSSO-v2.app, which the search by bundle
#   identifier reaches in the applications folder; a bundle of executables has no place in
#   /usr/share, and beside the framework it would come before every host's own configuration;
# - any other prefix: <prefix>/share/Quenthal/QzSSO/QzSSO-v2.app, found with no configuration
#   under /usr/local and through "searchPaths" elsewhere.
# Install rules name it as ${QZSSO_SERVER_APP_INSTALL_DESTINATION}; QZSSO_SERVER_APP_INSTALL_DIR is
# the place under a prefix other than /usr, for the tests that install into a prefix of their own.
include_guard(GLOBAL)

set(QZSSO_SERVER_APP_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/Quenthal/QzSSO/QzSSO-v2.app"
    CACHE INTERNAL "The server bundle's place under an install prefix other than /usr")
# Relative to the prefix, as install rules need it; expanded when the install script runs.
set(QZSSO_SERVER_APP_INSTALL_DESTINATION "\${QZSSO_SERVER_APP_RELATIVE_DIR}"
    CACHE INTERNAL "The server bundle's install destination, chosen at install time")
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr/*$\")
    set(QZSSO_SERVER_APP_RELATIVE_DIR \"../opt/quenthal/QzSSO-v2.app\")
  else()
    set(QZSSO_SERVER_APP_RELATIVE_DIR \"${QZSSO_SERVER_APP_INSTALL_DIR}\")
  endif()
  cmake_path(SET QZSSO_SERVER_APP_INSTALLED_PATH NORMALIZE \"\${CMAKE_INSTALL_PREFIX}/\${QZSSO_SERVER_APP_RELATIVE_DIR}\")
" ALL_COMPONENTS)
