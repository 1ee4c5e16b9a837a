# Builds the consumer the way a host without CMake does, from pkg-config's answers alone, and runs it
# without LD_LIBRARY_PATH. Inputs: PREFIX, PKGCONFIG_DIR, SOURCE, WORK_DIR, FRAMEWORK_BINARY,
# BUILD_FRAMEWORKS_DIR, CXX_COMPILER, CXX_FLAGS, LINKER_FLAGS (strings), VERSION.
include("${CMAKE_CURRENT_LIST_DIR}/PackageTestSupport.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
# Where a host's build would point pkg-config; the system directories still provide jsoncpp.
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${PKGCONFIG_DIR}")

qzsso_run("pkg-config --validate" COMMAND pkg-config --validate QzSSOServices)
qzsso_run("pkg-config --modversion" COMMAND pkg-config --modversion QzSSOServices OUTPUT_VARIABLE modversion)
string(STRIP "${modversion}" modversion)
if(NOT modversion STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version ${modversion}, not ${VERSION}")
endif()
qzsso_run("pkg-config --cflags --libs" COMMAND pkg-config --cflags --libs QzSSOServices OUTPUT_VARIABLE pc_flags)
string(STRIP "${pc_flags}" pc_flags)
message(STATUS "pkg-config: ${pc_flags}")
if(NOT pc_flags MATCHES "-ljsoncpp")
  message(FATAL_ERROR "pkg-config does not bring in jsoncpp: ${pc_flags}")
endif()

separate_arguments(pc_args UNIX_COMMAND "${pc_flags}")
separate_arguments(cxx_args UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(link_args UNIX_COMMAND "${LINKER_FLAGS}")
set(host "${WORK_DIR}/consumer")
qzsso_run("compiling the consumer with pkg-config's flags" COMMAND "${CXX_COMPILER}" -std=c++17
  -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Werror ${cxx_args}
  "${SOURCE}" ${pc_args} ${link_args} -o "${host}")

get_filename_component(framework_dir "${FRAMEWORK_BINARY}" DIRECTORY)
qzsso_expect_runpath("${host}" "${framework_dir}" "${BUILD_FRAMEWORKS_DIR}")
qzsso_run_host("consumer built with pkg-config" "${host}")
qzsso_expect_loaded_from("${QZSSO_HOST_OUTPUT}" "${FRAMEWORK_BINARY}")
