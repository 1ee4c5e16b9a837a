# Helpers shared by the package test scripts (run with cmake -P).
cmake_minimum_required(VERSION 3.25)

# qzsso_run(<what> COMMAND <args...> [WORKING_DIRECTORY <dir>] [OUTPUT_VARIABLE <var>])
# Runs a command and stops the script with its output when it fails.
function(qzsso_run what)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;OUTPUT_VARIABLE" "COMMAND" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  execute_process(COMMAND ${ARG_COMMAND}
    WORKING_DIRECTORY "${ARG_WORKING_DIRECTORY}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command_text "${ARG_COMMAND}")
    message(FATAL_ERROR "${what} failed (${result}):\n  ${command_text}\n${output}")
  endif()
  if(ARG_OUTPUT_VARIABLE)
    set(${ARG_OUTPUT_VARIABLE} "${output}" PARENT_SCOPE)
  endif()
endfunction()

# qzsso_run_host(<what> <executable> [args...]) -> sets QZSSO_HOST_OUTPUT
# Runs a host as a user would start it: from a directory of its own, without LD_LIBRARY_PATH, so
# that only what the host itself records can lead the loader to the library.
function(qzsso_run_host what executable)
  get_filename_component(run_dir "${executable}" DIRECTORY)
  set(run_dir "${run_dir}/run-cwd")
  file(REMOVE_RECURSE "${run_dir}")
  file(MAKE_DIRECTORY "${run_dir}")
  qzsso_run("${what}" COMMAND "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${executable}" ${ARGN}
    WORKING_DIRECTORY "${run_dir}" OUTPUT_VARIABLE output)
  message(STATUS "${what}:\n${output}")
  set(QZSSO_HOST_OUTPUT "${output}" PARENT_SCOPE)
endfunction()

# qzsso_expect_loaded_from(<host output> <expected library file>)
# The consumer prints the file the loader took the library from; it must be the installed one.
function(qzsso_expect_loaded_from output expected)
  if(NOT output MATCHES "QzSSOServices loaded from ([^\n]*)")
    message(FATAL_ERROR "the host did not say where the library was loaded from:\n${output}")
  endif()
  file(REAL_PATH "${CMAKE_MATCH_1}" loaded)
  file(REAL_PATH "${expected}" expected_real)
  if(NOT loaded STREQUAL expected_real)
    message(FATAL_ERROR "the host loaded ${loaded}, not the installed ${expected_real}")
  endif()
endfunction()

# qzsso_expect_runpath(<elf file> <directory> <build-tree frameworks directory>)
# The host needs the library by its SONAME and records the framework directory as its run path,
# and nothing of the library's build tree.
function(qzsso_expect_runpath file directory forbidden)
  qzsso_run("readelf -d ${file}" COMMAND readelf -d "${file}" OUTPUT_VARIABLE dynamic)
  if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[QzSSOServices\\]")
    message(FATAL_ERROR "${file} does not need QzSSOServices by its SONAME:\n${dynamic}")
  endif()
  if(NOT dynamic MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*\\[([^]\n]*)\\]")
    message(FATAL_ERROR "${file} records no run path:\n${dynamic}")
  endif()
  string(REPLACE ":" ";" entries "${CMAKE_MATCH_2}")
  if(NOT directory IN_LIST entries)
    message(FATAL_ERROR "the run path of ${file} lacks ${directory}: ${CMAKE_MATCH_2}")
  endif()
  foreach(entry IN LISTS entries)
    string(FIND "${entry}/" "${forbidden}/" position)
    if(position EQUAL 0)
      message(FATAL_ERROR "the run path of ${file} points into the build tree: ${entry}")
    endif()
  endforeach()
endfunction()
