# qzsso_install_tool(<target>): installs a command-line host of the shared library to bin/.
#
# bin/ and the framework share the prefix. The first run-path entry finds the framework from the
# installed bin/ wherever the prefix is moved; the second, absolute, finds the installed framework
# from a copy of the tool put next to a host's executable anywhere else, which is how a host
# application is diagnosed.
include_guard(GLOBAL)

function(qzsso_install_tool target)
  set(framework_dir "${CMAKE_INSTALL_LIBDIR}/${QZSSO_FRAMEWORK_NAME}/Versions/A")
  set(relative_entry "$ORIGIN/../${framework_dir}")
  # The prefix is known only at install time, and the run path is rewritten in place, so the built
  # binary must hold room for it: CMake reserves as much as the install run path below takes, which
  # repeats the relative entry (harmlessly, and only until the rewrite at install time) to make
  # room for an absolute prefix of several hundred characters.
  set(reserved_rpath "${relative_entry}")
  foreach(copy RANGE 1 8)
    string(APPEND reserved_rpath ":${relative_entry}")
  endforeach()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${reserved_rpath}")
  install(TARGETS ${target} RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  # The library's build-tree run path comes from a link option, which the install's own run-path
  # rewrite does not know of and would leave in front; the whole run path is set here instead, with
  # the prefix given at install time (without DESTDIR, which only stages the files).
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  install(CODE "
    set(tool_rpath \"${relative_entry}:\${CMAKE_INSTALL_PREFIX}/${framework_dir}\")
    file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${output_name}\"
         NEW_RPATH \"\${tool_rpath}\")
  ")
endfunction()
