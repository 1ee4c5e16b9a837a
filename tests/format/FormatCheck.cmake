# Runs clang-format in dry-run mode over the project's own sources and names each file it would change.
# Usage: cmake -DCLANG_FORMAT=<clang-format> -DSOURCE_DIR=<repository root> -P FormatCheck.cmake
if(NOT CLANG_FORMAT OR NOT SOURCE_DIR)
  message(FATAL_ERROR "FormatCheck.cmake needs CLANG_FORMAT and SOURCE_DIR")
endif()

set(checked_folders Shared WebServicesCore include Protocol Server Plugin tests tools samples benchmarks fuzz)
set(files)
foreach(folder IN LISTS checked_folders)
  file(GLOB_RECURSE folder_files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  list(APPEND files ${folder_files})
endforeach()
list(SORT files)
list(LENGTH files file_count)
if(file_count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()

set(style "--style=file:${SOURCE_DIR}/.clang-format")

# One run over everything settles the usual case; only a failure pays for one run per file to
# tell which files are at fault.
execute_process(COMMAND "${CLANG_FORMAT}" ${style} --dry-run -Werror ${files}
                RESULT_VARIABLE all_result OUTPUT_QUIET ERROR_QUIET)
if(all_result EQUAL 0)
  message(STATUS "${file_count} files are formatted")
  return()
endif()

set(offending)
foreach(file IN LISTS files)
  execute_process(COMMAND "${CLANG_FORMAT}" ${style} --dry-run -Werror "${file}"
                  RESULT_VARIABLE file_result OUTPUT_QUIET ERROR_VARIABLE file_errors)
  if(NOT file_result EQUAL 0)
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
    list(APPEND offending "${relative}")
  endif()
endforeach()
if(NOT offending)
  message(FATAL_ERROR "clang-format failed on the whole list but on no single file (result: ${all_result})")
endif()
list(LENGTH offending offending_count)
list(JOIN offending "\n  " offending_text)
message(FATAL_ERROR "${offending_count} of ${file_count} files are not formatted (run clang-format -i on them):\n"
                    "  ${offending_text}")
