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

# The generated header of the backend and the version, beside the others.
install(FILES "${RERIRAZI2_GENERATED_INCLUDE_DIR}/rerirazi2/config.hpp"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/rerirazi2")

# pkg-config, for builds without CMake: the flags of this backend. The file
# finds the prefix from its own place, so the package can be installed or
# moved anywhere. The host backend's CPU threads are OpenMP's; the cuda
# backend needs the CUDA runtime's headers and library.
set(RERIRAZI2_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
file(RELATIVE_PATH RERIRAZI2_PC_TO_PREFIX "/prefix/${RERIRAZI2_PC_DIR}" "/prefix")
string(REGEX REPLACE "/$" "" RERIRAZI2_PC_TO_PREFIX "${RERIRAZI2_PC_TO_PREFIX}")
foreach(dir IN ITEMS INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(RERIRAZI2_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(RERIRAZI2_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(RERIRAZI2_PC_CFLAGS "")
set(RERIRAZI2_PC_LIBS "")
if(RERIRAZI2_BACKEND STREQUAL "cuda")
  foreach(dir IN LISTS CUDAToolkit_INCLUDE_DIRS)
    string(APPEND RERIRAZI2_PC_CFLAGS " -I${dir}")
  endforeach()
  string(APPEND RERIRAZI2_PC_LIBS " -L${CUDAToolkit_LIBRARY_DIR} -lcudart")
else()
  string(APPEND RERIRAZI2_PC_LIBS " -lboost_context")
  if(RERIRAZI2_OPENMP)
    string(APPEND RERIRAZI2_PC_LIBS " ${OpenMP_CXX_FLAGS}")
  endif()
endif()
configure_file(cmake/rerirazi2.pc.in "${CMAKE_CURRENT_BINARY_DIR}/rerirazi2.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/rerirazi2.pc" DESTINATION "${RERIRAZI2_PC_DIR}")

# The license and the change log, and the Python tools that read the
# self-tests' ndarray files.
install(FILES LICENSE CHANGELOG.md README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(PROGRAMS tools/ndarray.py tools/plot_randfill.py
  DESTINATION "${CMAKE_INSTALL_DATADIR}/rerirazi2/tools")
