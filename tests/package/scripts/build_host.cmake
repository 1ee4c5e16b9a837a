# Builds a standalone host project against the installed package, installs the host, and runs both
# its build-tree and its installed copy without LD_LIBRARY_PATH.
# Inputs: SOURCE_DIR, WORK_DIR, EXECUTABLE, PREFIX, FRAMEWORK_BINARY, BUILD_FRAMEWORKS_DIR, GENERATOR,
#   CXX_COMPILER, BUILD_TYPE, CXX_FLAGS, LINKER_FLAGS (strings);
#   RUN ("always", or a file that must exist for the host to be run), RUN_ARGS (";"-free string),
#   EXPECT_LOADED_FROM (true when the host prints the file it loaded the library from),
#   RUN_DIR (optional: each host is copied into this folder and run from there, so that the
#   installation around it is what the library finds).
include("${CMAKE_CURRENT_LIST_DIR}/PackageTestSupport.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(build_dir "${WORK_DIR}/build")
set(host_prefix "${WORK_DIR}/host-prefix")

qzsso_run("configuring ${SOURCE_DIR}" COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build_dir}"
  -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
  "-DCMAKE_PREFIX_PATH=${PREFIX}"
  "-DCMAKE_INSTALL_PREFIX=${host_prefix}"
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)

# The package must come from the installed tree; the library's build tree exports none.
file(STRINGS "${build_dir}/CMakeCache.txt" package_dir REGEX "^QzSSOServices_DIR:")
string(REGEX REPLACE "^[^=]*=" "" package_dir "${package_dir}")
file(REAL_PATH "${package_dir}" package_dir)
file(REAL_PATH "${PREFIX}" prefix_real)
string(FIND "${package_dir}/" "${prefix_real}/" position)
if(NOT position EQUAL 0)
  message(FATAL_ERROR "the host found the package at ${package_dir}, outside ${prefix_real}")
endif()

qzsso_run("building ${SOURCE_DIR}" COMMAND "${CMAKE_COMMAND}" --build "${build_dir}")
qzsso_run("installing the host" COMMAND "${CMAKE_COMMAND}" --install "${build_dir}")

get_filename_component(framework_dir "${FRAMEWORK_BINARY}" DIRECTORY)
set(installed_host "${host_prefix}/bin/${EXECUTABLE}")
qzsso_expect_runpath("${installed_host}" "${framework_dir}" "${BUILD_FRAMEWORKS_DIR}")

if(NOT RUN STREQUAL "always" AND NOT EXISTS "${RUN}")
  message(STATUS "built ${EXECUTABLE}; not run, since ${RUN} does not exist")
  return()
endif()
separate_arguments(run_args UNIX_COMMAND "${RUN_ARGS}")
foreach(host IN ITEMS "${build_dir}/${EXECUTABLE}" "${installed_host}")
  set(run_host "${host}")
  if(RUN_DIR)
    file(COPY "${host}" DESTINATION "${RUN_DIR}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(run_host "${RUN_DIR}/${EXECUTABLE}")
  endif()
  qzsso_run_host("${host}" "${run_host}" ${run_args})
  if(EXPECT_LOADED_FROM)
    qzsso_expect_loaded_from("${QZSSO_HOST_OUTPUT}" "${FRAMEWORK_BINARY}")
  endif()
endforeach()
