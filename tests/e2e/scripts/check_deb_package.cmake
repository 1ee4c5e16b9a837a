# Builds the Debian package from the build tree and checks what it installs where.
# Inputs: BUILD_DIR, WORK_DIR, VERSION.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
  set(RUN_OUTPUT "${output}" PARENT_SCOPE)
endfunction()

run("cpack" cpack --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${WORK_DIR}")
file(GLOB packages "${WORK_DIR}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package in ${WORK_DIR}, found: ${packages}")
endif()
run("dpkg-deb --field" dpkg-deb --field "${packages}" Package Version Depends)
if(NOT RUN_OUTPUT MATCHES "Package: qzssoservices" OR NOT RUN_OUTPUT MATCHES "Version: ${VERSION}")
  message(FATAL_ERROR "unexpected package fields:\n${RUN_OUTPUT}")
endif()
run("dpkg-deb -x" dpkg-deb -x "${packages}" "${WORK_DIR}/root")

set(app "${WORK_DIR}/root/usr/local/share/Quenthal/QzSSO/QzSSO-v2.app/Contents")
foreach(file IN ITEMS
    "usr/local/lib/QzSSOServices.framework/Versions/A/QzSSOServices"
    "usr/local/include/QzSSOServices/QzSSOServices.h"
    "usr/local/lib/cmake/QzSSOServices/QzSSOServicesConfig.cmake"
    "usr/local/bin/qzsso-doctor"
    "usr/local/share/Quenthal/QzSSO/QzSSO-v2.app/Contents/MacOS/QzSSO-v2"
    "usr/local/share/Quenthal/QzSSO/QzSSO-v2.app/Contents/PlugIns/QzSSOClient.bundle/QzSSOClient.so"
    "usr/local/share/Quenthal/QzSSO/QzSSO-v2.app/Contents/PlugIns/QzSSOClient.bundle/Resources/Info.plist"
    "usr/local/share/Quenthal/QzSSO/QzSSO-v2.app/Contents/Resources/SSOVersionCompatibility.config"
    "usr/local/lib/systemd/user/qzsso.service")
  if(NOT EXISTS "${WORK_DIR}/root/${file}")
    message(FATAL_ERROR "the package lacks /${file}")
  endif()
endforeach()

# Paths written at install time name the real prefix, not the staging folder.
file(READ "${WORK_DIR}/root/usr/local/lib/systemd/user/qzsso.service" unit)
if(NOT unit MATCHES "ExecStart=\"/usr/local/share/Quenthal/QzSSO/QzSSO-v2.app/Contents/MacOS/QzSSO-v2\"")
  message(FATAL_ERROR "the unit does not start the installed server:\n${unit}")
endif()
file(READ "${app}/PlugIns/QzSSOClient.bundle/Resources/Info.plist" plist)
if(NOT plist MATCHES "<key>CFBundleVersion</key>[ \t\r\n]*<string>${VERSION}</string>")
  message(FATAL_ERROR "the plug-in bundle's CFBundleVersion is not ${VERSION}:\n${plist}")
endif()
run("readelf" readelf -d "${WORK_DIR}/root/usr/local/bin/qzsso-doctor")
if(RUN_OUTPUT MATCHES "${WORK_DIR}" OR NOT RUN_OUTPUT MATCHES "/usr/local/lib/QzSSOServices.framework/Versions/A")
  message(FATAL_ERROR "the packaged doctor's run path is wrong:\n${RUN_OUTPUT}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
