# Debian wants manual pages and changelogs compressed with gzip -9n: no name or time stamp inside,
# so that the same source gives the same package.
include_guard(GLOBAL)

# qzsso_install_gzipped(<file> <destination> [COMPONENT <c>] [TARGET_NAME <t>]): <file>.gz, made in
# the build, installed to <destination>.
function(qzsso_install_gzipped file destination)
  cmake_parse_arguments(ARG "" "COMPONENT;TARGET_NAME" "" ${ARGN})
  get_filename_component(name "${file}" NAME)
  if(NOT ARG_TARGET_NAME)
    string(MAKE_C_IDENTIFIER "qzsso_gzip_${name}" ARG_TARGET_NAME)
  endif()
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT runtime)
  endif()
  set(output "${CMAKE_CURRENT_BINARY_DIR}/gzipped/${ARG_TARGET_NAME}/${name}.gz")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/gzipped/${ARG_TARGET_NAME}"
    COMMAND gzip -9n -c "${file}" > "${output}"
    DEPENDS "${file}" VERBATIM)
  add_custom_target(${ARG_TARGET_NAME} ALL DEPENDS "${output}")
  install(FILES "${output}" DESTINATION "${destination}" COMPONENT ${ARG_COMPONENT})
endfunction()
