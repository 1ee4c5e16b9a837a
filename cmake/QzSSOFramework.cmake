# Lays the shared library out as a framework bundle, so that the library finds its own
# resources the same way on every platform:
#   QzSSOServices.framework/Versions/A/QzSSOServices        (SONAME "QzSSOServices")
#   QzSSOServices.framework/Versions/A/Resources/Info.plist
#   QzSSOServices.framework/Versions/Current -> A, plus the top-level links.
set(QZSSO_FRAMEWORK_NAME "QzSSOServices.framework")
set(QZSSO_BUILD_FRAMEWORK_DIR "${CMAKE_BINARY_DIR}/Frameworks/${QZSSO_FRAMEWORK_NAME}")

function(qzsso_framework_links framework_dir out_commands)
  set(${out_commands}
    COMMAND ln -sfn A "${framework_dir}/Versions/Current"
    COMMAND ln -sfn Versions/Current/QzSSOServices "${framework_dir}/QzSSOServices"
    COMMAND ln -sfn Versions/Current/Resources "${framework_dir}/Resources"
    PARENT_SCOPE)
endfunction()

function(qzsso_make_framework target)
  set(framework_dir "${QZSSO_BUILD_FRAMEWORK_DIR}")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ""
    OUTPUT_NAME QzSSOServices
    LIBRARY_OUTPUT_DIRECTORY "${framework_dir}/Versions/A")
  set(QZSSO_BUNDLE_IDENTIFIER "com.quenthal.QzSSOServices")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/Info.plist.in"
                 "${framework_dir}/Versions/A/Resources/Info.plist" @ONLY)
  # CMake takes a path inside "X.framework/" for an Apple framework and gives its users a
  # runpath to the folder above the bundle; in-tree hosts need the binary's own directory.
  target_link_options(${target} INTERFACE "$<BUILD_INTERFACE:LINKER:-rpath,${framework_dir}/Versions/A>")
  qzsso_framework_links("${framework_dir}" link_commands)
  add_custom_command(TARGET ${target} POST_BUILD ${link_commands} VERBATIM)
endfunction()
