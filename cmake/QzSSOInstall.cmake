# Installs the framework, the public headers and the CMake package that hosts consume with
# find_package(QzSSOServices CONFIG REQUIRED).
include(CMakePackageConfigHelpers)

set(QZSSO_INSTALL_FRAMEWORK_DIR "${CMAKE_INSTALL_LIBDIR}/${QZSSO_FRAMEWORK_NAME}")
set(QZSSO_INSTALL_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/QzSSOServices")

install(TARGETS QzSSOServices EXPORT QzSSOServicesTargets
  LIBRARY DESTINATION "${QZSSO_INSTALL_FRAMEWORK_DIR}/Versions/A")
install(FILES "${QZSSO_BUILD_FRAMEWORK_DIR}/Versions/A/Resources/Info.plist"
  DESTINATION "${QZSSO_INSTALL_FRAMEWORK_DIR}/Versions/A/Resources")
install(CODE "
  set(fw \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QZSSO_INSTALL_FRAMEWORK_DIR}\")
  execute_process(COMMAND ln -sfn A \"\${fw}/Versions/Current\")
  execute_process(COMMAND ln -sfn Versions/Current/QzSSOServices \"\${fw}/QzSSOServices\")
  execute_process(COMMAND ln -sfn Versions/Current/Resources \"\${fw}/Resources\")
")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/QzSSOServices"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT dev FILES_MATCHING PATTERN "*.h")

install(EXPORT QzSSOServicesTargets NAMESPACE QzSSOServices:: DESTINATION "${QZSSO_INSTALL_CMAKE_DIR}" COMPONENT dev)
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/QzSSOServicesConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/QzSSOServicesConfig.cmake"
  INSTALL_DESTINATION "${QZSSO_INSTALL_CMAKE_DIR}")
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/QzSSOServicesConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/QzSSOServicesConfig.cmake"
              "${CMAKE_CURRENT_BINARY_DIR}/QzSSOServicesConfigVersion.cmake"
  DESTINATION "${QZSSO_INSTALL_CMAKE_DIR}" COMPONENT dev)

# The pkg-config file for hosts that do not build with CMake. It names absolute paths, so it is
# written when the prefix is known, at install time (cmake --install --prefix included), into a
# folder of that install's own: installs into several prefixes may run at once.
set(QZSSO_INSTALL_PKGCONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
install(CODE "
  set(QZSSO_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(QZSSO_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(QZSSO_PC_FRAMEWORKDIR \"${QZSSO_INSTALL_FRAMEWORK_DIR}\")
  set(QZSSO_PC_VERSION \"${PROJECT_VERSION}\")
  string(RANDOM LENGTH 16 qzsso_pc_scratch)
  set(qzsso_pc_scratch \"${CMAKE_CURRENT_BINARY_DIR}/install-scratch/pc-\${qzsso_pc_scratch}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/QzSSOServices.pc.in\"
                 \"\${qzsso_pc_scratch}/QzSSOServices.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QZSSO_INSTALL_PKGCONFIG_DIR}\" TYPE FILE
       FILES \"\${qzsso_pc_scratch}/QzSSOServices.pc\")
  file(REMOVE_RECURSE \"\${qzsso_pc_scratch}\")
" COMPONENT dev)
