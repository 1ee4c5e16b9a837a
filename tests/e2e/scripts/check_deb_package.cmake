# Builds the Debian packages from the build tree and checks them as Debian and a new user would:
# fields and computed dependencies, contents, stripped binaries and their debug symbols, lintian,
# an installation with dpkg into a throwaway root, and the installed doctor run from that tree.
# Inputs: BUILD_DIR, WORK_DIR, VERSION, LIBDIR (lib/<multiarch>), DEBUG_INFO (ON when the build has
# debug information).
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

function(expect_match text regex what)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: expected to match ${regex}:\n${text}")
  endif()
endfunction()

function(expect_no_match text regex what)
  if(text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: must not match ${regex}:\n${text}")
  endif()
endfunction()

run("cpack" cpack --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(runtime "${WORK_DIR}/qzssoservices_${VERSION}_${arch}.deb")
set(dev "${WORK_DIR}/qzssoservices-dev_${VERSION}_${arch}.deb")
set(dbgsym "${WORK_DIR}/qzssoservices-dbgsym_${VERSION}_${arch}.ddeb")
foreach(package IN ITEMS "${runtime}" "${dev}" "${dbgsym}")
  if(NOT EXISTS "${package}")
    file(GLOB made "${WORK_DIR}/*deb")
    message(FATAL_ERROR "no ${package}; cpack made: ${made}")
  endif()
endforeach()

# Fields: dependencies computed from the binaries (versioned run-time libraries, never a -dev
# package), and the -dev package tied to this very runtime.
run("dpkg-deb --field" dpkg-deb --field "${runtime}" Package Version Depends Recommends Suggests Maintainer Section)
set(fields "${RUN_OUTPUT}")
expect_match("${fields}" "Version: ${VERSION}\n" "runtime version")
foreach(library IN ITEMS "libc6 \\(>= " "libstdc\\+\\+6 \\(>= " "libjsoncpp25 \\(>= " "libplist3 \\(>= "
                         "libboost-filesystem1\\.[0-9]+\\.[0-9]+ \\(>= " "libcurl4 \\(>= " "libcjose0 \\(>= "
                         "libssl3 \\(>= " "libsecret-1-0 \\(>= ")
  expect_match("${fields}" "Depends:[^\n]*${library}" "runtime dependency ${library}")
endforeach()
expect_no_match("${fields}" "Depends:[^\n]*-dev" "runtime dependencies")
expect_match("${fields}" "Recommends: xdg-utils" "runtime recommends")
expect_match("${fields}" "Suggests: [^\n]*gnome-keyring" "runtime suggests")
expect_no_match("${fields}" "Maintainer: [^\n]*@localhost" "maintainer")
run("dpkg-deb --field" dpkg-deb --field "${dev}" Depends Section)
expect_match("${RUN_OUTPUT}" "qzssoservices \\(= ${VERSION}\\)" "dev dependency on the runtime")
expect_match("${RUN_OUTPUT}" "libjsoncpp-dev" "dev dependency on jsoncpp")

# Contents: each file in its package, nothing under /usr/local.
set(app "opt/quenthal/QzSSO-v2.app/Contents")
set(framework "usr/${LIBDIR}/QzSSOServices.framework")
set(runtime_files
    "${framework}/Versions/A/QzSSOServices" "${framework}/Versions/A/Resources/Info.plist" "${framework}/QzSSOServices"
    "usr/bin/qzsso-doctor" "usr/share/man/man1/qzsso-doctor.1.gz"
    "${app}/MacOS/QzSSO-v2" "${app}/Info.plist" "${app}/Resources/SSOVersionCompatibility.config"
    "${app}/PlugIns/QzSSOClient.bundle/QzSSOClient.so" "${app}/PlugIns/QzSSOClient.bundle/Resources/Info.plist"
    "usr/lib/systemd/user/qzsso.service" "usr/lib/systemd/user/qzsso.socket"
    "usr/lib/systemd/user/qzsso@.service" "usr/lib/systemd/user/qzsso@.socket"
    "usr/share/doc/qzssoservices/copyright" "usr/share/doc/qzssoservices/changelog.gz"
    "usr/share/lintian/overrides/qzssoservices")
if(EXISTS "${BUILD_DIR}/tools/qzsso/qzsso")
  list(APPEND runtime_files "usr/bin/qzsso" "usr/bin/git-credential-qzsso" "usr/share/man/man1/qzsso.1.gz"
       "usr/share/bash-completion/completions/qzsso")
endif()
set(dev_files
    "usr/include/QzSSOServices/QzSSOServices.h" "usr/${LIBDIR}/cmake/QzSSOServices/QzSSOServicesConfig.cmake"
    "usr/${LIBDIR}/pkgconfig/QzSSOServices.pc" "usr/share/doc/qzssoservices-dev/copyright"
    "usr/share/doc/qzssoservices-dev/changelog.gz")
foreach(kind IN ITEMS runtime dev)
  run("dpkg-deb -x" dpkg-deb -x "${${kind}}" "${WORK_DIR}/${kind}")
  foreach(file IN LISTS ${kind}_files)
    if(NOT EXISTS "${WORK_DIR}/${kind}/${file}" AND NOT IS_SYMLINK "${WORK_DIR}/${kind}/${file}")
      message(FATAL_ERROR "the ${kind} package lacks /${file}")
    endif()
  endforeach()
  run("dpkg-deb -c" dpkg-deb -c "${${kind}}")
  expect_no_match("${RUN_OUTPUT}" "\\./usr/local" "${kind} package contents")
endforeach()
if(EXISTS "${WORK_DIR}/runtime/usr/include")
  message(FATAL_ERROR "the headers are in the runtime package")
endif()

# The paths written at install time name /usr and /opt, never the staging folder or the build's prefix.
file(READ "${WORK_DIR}/runtime/usr/lib/systemd/user/qzsso.service" unit)
expect_match("${unit}" "ExecStart=\"/${app}/MacOS/QzSSO-v2\"" "the unit's server")
file(READ "${WORK_DIR}/dev/usr/${LIBDIR}/pkgconfig/QzSSOServices.pc" pc)
expect_match("${pc}" "prefix=/usr\n" "the pkg-config prefix")
run("readelf" readelf -d "${WORK_DIR}/runtime/usr/bin/qzsso-doctor")
expect_match("${RUN_OUTPUT}" "\\[\\$ORIGIN/\\.\\./${LIBDIR}/QzSSOServices\\.framework/Versions/A:/${framework}/Versions/A\\]"
             "the doctor's run path")

# Stripped binaries, each with its debug file in the -dbgsym package.
run("dpkg-deb -x" dpkg-deb -x "${dbgsym}" "${WORK_DIR}/dbgsym")
foreach(binary IN ITEMS "usr/bin/qzsso-doctor" "${framework}/Versions/A/QzSSOServices" "${app}/MacOS/QzSSO-v2"
                        "${app}/PlugIns/QzSSOClient.bundle/QzSSOClient.so")
  run("file" file -L "${WORK_DIR}/runtime/${binary}")
  expect_match("${RUN_OUTPUT}" ", stripped" "${binary}")
  run("readelf -n" readelf -n "${WORK_DIR}/runtime/${binary}")
  string(REGEX MATCH "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)" id "${RUN_OUTPUT}")
  set(debug_file "${WORK_DIR}/dbgsym/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  if(NOT EXISTS "${debug_file}")
    message(FATAL_ERROR "no debug file for /${binary} (${id})")
  endif()
  if(DEBUG_INFO)
    run("readelf -S" readelf -S "${debug_file}")
    expect_match("${RUN_OUTPUT}" "\\.debug_info" "the debug information of /${binary}")
  endif()
endforeach()

# lintian, Debian's own checks: no error and no warning (the package's overrides apply).
run("lintian" lintian --pedantic --tag-display-limit 0 "${runtime}" "${dev}" "${dbgsym}")
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" complaints "${RUN_OUTPUT}")
if(complaints)
  message(FATAL_ERROR "lintian complains:\n${RUN_OUTPUT}")
endif()

# Installed with dpkg into a throwaway root.
set(root "${WORK_DIR}/root")
file(MAKE_DIRECTORY "${root}/var/lib/dpkg/info" "${root}/var/lib/dpkg/updates")
file(TOUCH "${root}/var/lib/dpkg/status")
run("dpkg --root -i" dpkg --root "${root}" --force-depends --force-not-root --log=/dev/null -i "${runtime}" "${dev}"
    "${dbgsym}")
# Every installed file matches its package's checksums, the debug files' included.
run("dpkg --root -V" dpkg --root "${root}" -V qzssoservices qzssoservices-dev qzssoservices-dbgsym)
if(NOT RUN_OUTPUT STREQUAL "")
  message(FATAL_ERROR "dpkg finds installed files that differ from their packages:\n${RUN_OUTPUT}")
endif()
run("dpkg --root -L" dpkg --root "${root}" -L qzssoservices qzssoservices-dev)
foreach(file IN LISTS runtime_files dev_files)
  expect_match("${RUN_OUTPUT}" "(^|\n)/${file}\n" "dpkg's list of installed files")
  if(NOT EXISTS "${root}/${file}")
    message(FATAL_ERROR "/${file} was not installed into ${root}")
  endif()
endforeach()

# The doctor installed there finds the plug-in with no configuration: the throwaway root's /opt is
# put in the place of /opt for it alone, in a mount namespace of its own.
# The runtime folder is short-named: the socket's path must fit the 108 bytes of a Unix address.
file(MAKE_DIRECTORY "${WORK_DIR}/home")
execute_process(COMMAND mktemp -d /tmp/qzsso-deb-XXXXXX OUTPUT_VARIABLE runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
set(environment env -u DISPLAY -u WAYLAND_DISPLAY "HOME=${WORK_DIR}/home" "XDG_RUNTIME_DIR=${runtime_dir}"
                "XDG_STATE_HOME=${WORK_DIR}/home/state" "XDG_CONFIG_HOME=${WORK_DIR}/home/config")
execute_process(COMMAND unshare -m --propagation private true RESULT_VARIABLE namespaces)
if(NOT namespaces EQUAL 0)
  message(FATAL_ERROR "mount namespaces are needed to run the installed tree with its own /opt (run as root)")
endif()
execute_process(COMMAND unshare -m --propagation private sh -c "mount --bind \"$0/opt\" /opt && exec \"$@\""
                        "${root}" ${environment} "${root}/usr/bin/qzsso-doctor" --json
                RESULT_VARIABLE result OUTPUT_VARIABLE report ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed doctor failed (${result}):\n${report}\n${errors}")
endif()
string(JSON loaded GET "${report}" pluginLoaded)
string(JSON server_app GET "${report}" ssoServerApp path)
if(NOT loaded OR NOT server_app STREQUAL "/opt/quenthal/QzSSO-v2.app")
  message(FATAL_ERROR "the installed doctor did not find the packaged plug-in and server:\n${report}")
endif()

# A host installed there, the qzsso command, reaches the packaged server the way every host does:
# the plug-in from /opt/quenthal, the server's socket in the runtime folder. The server is started
# here because as root it needs --allow-root, which no host passes.
if(EXISTS "${root}/usr/bin/qzsso")
  set(script [=[
    mount --bind "$0/opt" /opt || exit 90
    /opt/quenthal/QzSSO-v2.app/Contents/MacOS/QzSSO-v2 --allow-root --idle-timeout 30 2>"$0/../server.log" &
    server=$!
    socket="$XDG_RUNTIME_DIR/qzsso/Quenthal.SSO.DefaultServer-v2.sock"
    tries=0
    while [ ! -S "$socket" ] && [ $tries -lt 200 ]; do sleep 0.05; tries=$((tries + 1)); done
    "$0/usr/bin/qzsso" status --json
    status=$?
    kill $server
    wait $server
    exit $status
  ]=])
  execute_process(COMMAND unshare -m --propagation private ${environment} sh -c "${script}" "${root}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT result EQUAL 1)
    message(FATAL_ERROR "qzsso status from the installed tree exited ${result} (1: nobody signed in):\n${status}\n${errors}")
  endif()
  string(JSON server_name GET "${status}" server_name)
  string(JSON signed_in GET "${status}" signed_in)
  if(NOT server_name STREQUAL "Quenthal.SSO.DefaultServer-v2" OR signed_in)
    message(FATAL_ERROR "qzsso status from the installed tree did not reach the packaged server:\n${status}\n${errors}")
  endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}" "${runtime_dir}")
