# Installs the build tree into a fresh prefix, as a packager would, and checks the layout that hosts
# rely on. Inputs: BUILD_DIR, PREFIX, FRAMEWORK_DIR, INCLUDE_DIR, CMAKE_PACKAGE_DIR, PKGCONFIG_DIR, VERSION.
include("${CMAKE_CURRENT_LIST_DIR}/PackageTestSupport.cmake")

file(REMOVE_RECURSE "${PREFIX}")
qzsso_run("cmake --install" COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}")

set(framework "${PREFIX}/${FRAMEWORK_DIR}")
set(missing "")
foreach(file IN ITEMS
    "${framework}/Versions/A/QzSSOServices"
    "${framework}/Versions/A/Resources/Info.plist"
    "${PREFIX}/${INCLUDE_DIR}/QzSSOServices/QzSSOServices.h"
    "${PREFIX}/${CMAKE_PACKAGE_DIR}/QzSSOServicesConfig.cmake"
    "${PREFIX}/${CMAKE_PACKAGE_DIR}/QzSSOServicesConfigVersion.cmake"
    "${PREFIX}/${CMAKE_PACKAGE_DIR}/QzSSOServicesTargets.cmake"
    "${PREFIX}/${PKGCONFIG_DIR}/QzSSOServices.pc")
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    string(APPEND missing "\n  ${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the installed tree lacks:${missing}")
endif()

# The framework's links are relative, so that the installed tree can be moved as a whole.
set(links
  "Versions/Current=A"
  "QzSSOServices=Versions/Current/QzSSOServices"
  "Resources=Versions/Current/Resources")
foreach(link IN LISTS links)
  string(REPLACE "=" ";" parts "${link}")
  list(GET parts 0 name)
  list(GET parts 1 expected)
  if(NOT IS_SYMLINK "${framework}/${name}")
    message(FATAL_ERROR "${framework}/${name} is not a symbolic link")
  endif()
  file(READ_SYMLINK "${framework}/${name}" target)
  if(NOT target STREQUAL expected)
    message(FATAL_ERROR "${framework}/${name} points to ${target}, not ${expected}")
  endif()
endforeach()

file(READ "${framework}/Resources/Info.plist" plist)
if(NOT plist MATCHES "<key>CFBundleVersion</key>[ \t\n]*<string>${VERSION}</string>")
  message(FATAL_ERROR "the installed Info.plist does not carry the version ${VERSION}:\n${plist}")
endif()

# Hosts see only the public headers; the library's internal ones stay in its source tree.
file(GLOB_RECURSE installed_headers RELATIVE "${PREFIX}/${INCLUDE_DIR}" "${PREFIX}/${INCLUDE_DIR}/*")
foreach(header IN LISTS installed_headers)
  if(NOT header MATCHES "^QzSSOServices/[A-Za-z0-9]+\\.h$")
    message(FATAL_ERROR "unexpected file among the installed headers: ${header}")
  endif()
endforeach()
message(STATUS "installed ${PREFIX}")
