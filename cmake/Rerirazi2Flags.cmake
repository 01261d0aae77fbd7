include(GNUInstallDirs)

# The units are CUDA sources; the host backend compiles them as C++.
# Source properties are per directory, so each directory calls this for its own.
function(rerirazi2_unit_sources)
  if(RERIRAZI2_BACKEND STREQUAL "host")
    set_source_files_properties(${ARGN} PROPERTIES LANGUAGE CXX)
  endif()
endfunction()

set(RERIRAZI2_CUDA_REPORT_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/cuda_report_launcher.sh")

# Warnings, uncontracted floating point and, with RERIRAZI2_WERROR (every
# preset), warnings as errors for the project's own targets. Off by default:
# a user's or packager's own flags (sanitizers, other optimisation levels,
# newer compilers) may bring warnings of their own. In the cuda backend every
# device compilation also reports its resource use (-Xptxas=-v); the
# launcher keeps that report and the PTX next to each object for
# tools/check_gpu_code.py (stack frames, spills, fused multiply-adds), and
# keeps them out of the build's output.
function(rerirazi2_project_flags target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -ffp-contract=off>
    $<$<COMPILE_LANGUAGE:CUDA>:-Xcompiler=-Wall,-Wextra,-ffp-contract=off -Xptxas=-v>)
  if(RERIRAZI2_WERROR)
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-Werror>
      $<$<COMPILE_LANGUAGE:CUDA>:-Xcompiler=-Werror --Werror=all-warnings>)
  endif()
  if(RERIRAZI2_BACKEND STREQUAL "cuda")
    set_property(TARGET ${target} PROPERTY CUDA_COMPILER_LAUNCHER
      sh "${RERIRAZI2_CUDA_REPORT_LAUNCHER}" ${CMAKE_CUDA_COMPILER_LAUNCHER})
  endif()
endfunction()

if(RERIRAZI2_SANITIZE)
  if(RERIRAZI2_BACKEND STREQUAL "cuda")
    message(FATAL_ERROR "RERIRAZI2_SANITIZE applies to the host backend")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(RERIRAZI2_TSAN)
  if(RERIRAZI2_BACKEND STREQUAL "cuda" OR RERIRAZI2_SANITIZE)
    message(FATAL_ERROR "RERIRAZI2_TSAN applies to the host backend, without RERIRAZI2_SANITIZE")
  endif()
  # The OpenMP runtime is not instrumented: its threads would look unsynchronised.
  if(RERIRAZI2_OPENMP)
    message(FATAL_ERROR "RERIRAZI2_TSAN needs the serial launcher: -DRERIRAZI2_OPENMP=OFF")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer instruments every target; the fuzz targets add its main when they link.
if(RERIRAZI2_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR RERIRAZI2_BACKEND STREQUAL "cuda")
    message(FATAL_ERROR "RERIRAZI2_BUILD_FUZZ needs clang and the host backend (preset fuzz)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
