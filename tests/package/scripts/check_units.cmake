# The installed systemd user units as systemd itself reads them: `systemd-analyze --user verify`
# must accept each (the server they start exists, every key is known) and say nothing at all.
# Inputs: UNIT_DIR, SOCKET_NAME (the default server's socket file name).
cmake_minimum_required(VERSION 3.25)
# The runtime folder is short-named: the socket's path must fit the 108 bytes of a Unix address.
execute_process(COMMAND mktemp -d /tmp/qzsso-units-XXXXXX OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "XDG_RUNTIME_DIR=${runtime}"
                        systemd-analyze --user verify --man=no qzsso.socket qzsso.service qzsso@.socket qzsso@.service
                WORKING_DIRECTORY "${UNIT_DIR}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${runtime}")
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify (${result}):\n${output}")
endif()
# The socket is where the plug-in looks for the default server, made as the server requires it.
file(READ "${UNIT_DIR}/qzsso.socket" socket)
foreach(line IN ITEMS "ListenStream=%t/qzsso/${SOCKET_NAME}" "DirectoryMode=0700" "SocketMode=0600")
  string(FIND "${socket}" "\n${line}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "qzsso.socket lacks ${line}:\n${socket}")
  endif()
endforeach()
