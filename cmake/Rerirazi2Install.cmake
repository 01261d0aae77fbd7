include(CMakePackageConfigHelpers)

set(RERIRAZI2_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/rerirazi2")

install(TARGETS rerirazi2 EXPORT rerirazi2Targets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(TARGETS rerirazi2-driver rerirazi2-selftest RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(DIRECTORY include/rerirazi2 DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT rerirazi2Targets NAMESPACE rerirazi2:: DESTINATION "${RERIRAZI2_CMAKE_DIR}")

configure_package_config_file(cmake/rerirazi2Config.cmake.in
  "${CMAKE_CURRENT_BINARY_DIR}/rerirazi2Config.cmake"
  INSTALL_DESTINATION "${RERIRAZI2_CMAKE_DIR}")
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/rerirazi2ConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/rerirazi2Config.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/rerirazi2ConfigVersion.cmake"
  DESTINATION "${RERIRAZI2_CMAKE_DIR}")
