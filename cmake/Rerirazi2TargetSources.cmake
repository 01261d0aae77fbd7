# rerirazi2_target_sources(target [PRIVATE|PUBLIC|INTERFACE] a.cu b.cu ...)
#
# Adds CUDA sources to a target the way the backend of this rerirazi2 builds
# them. Host backend: each .cu is rewritten into the build tree by
# rerirazi2-cu-rewrite (its <<<>>> launches become the host backend's, its
# `extern __shared__` arrays the dynamic shared memory) and compiled as C++;
# the rewritten file keeps the source's line numbers and finds the headers
# beside the source. cuda backend: the .cu files are CUDA sources for nvcc,
# which needs the CUDA language enabled. The scope keywords work as in
# target_sources, PRIVATE until one is given. Call it in the directory that
# creates the target.
#
# Whoever includes this module first sets the global properties
# RERIRAZI2_PACKAGE_BACKEND (host or cuda) and, for the host backend,
# RERIRAZI2_CU_REWRITE_TARGET (the rewriter's executable target).
include_guard(GLOBAL)

function(rerirazi2_target_sources target)
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "rerirazi2_target_sources: '${target}' is not a target")
  endif()
  get_property(backend GLOBAL PROPERTY RERIRAZI2_PACKAGE_BACKEND)
  get_target_property(type "${target}" TYPE)
  set(scope PRIVATE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  set(sources_PRIVATE "")
  set(sources_PUBLIC "")
  set(sources_INTERFACE "")
  foreach(arg IN LISTS ARGN)
    if(arg MATCHES "^(PRIVATE|PUBLIC|INTERFACE)$")
      set(scope "${arg}")
    else()
      list(APPEND sources_${scope} "${arg}")
    endif()
  endforeach()

  if(backend STREQUAL "cuda")
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if(NOT "CUDA" IN_LIST languages)
      message(FATAL_ERROR "rerirazi2_target_sources(${target}): this rerirazi2 is built for the cuda backend, "
                          "whose .cu files nvcc compiles; enable the CUDA language first "
                          "(project(... LANGUAGES CXX CUDA) or enable_language(CUDA))")
    endif()
    foreach(scope IN ITEMS PRIVATE PUBLIC INTERFACE)
      if(sources_${scope})
        set_source_files_properties(${sources_${scope}} PROPERTIES LANGUAGE CUDA)
        target_sources("${target}" ${scope} ${sources_${scope}})
      endif()
    endforeach()
    # The library's headers are C++17.
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_compile_features("${target}" INTERFACE cuda_std_17)
    else()
      target_compile_features("${target}" PRIVATE cuda_std_17)
    endif()
    return()
  endif()
  if(NOT backend STREQUAL "host")
    message(FATAL_ERROR "rerirazi2_target_sources: include rerirazi2 first (find_package(rerirazi2 CONFIG))")
  endif()

  get_property(rewriter GLOBAL PROPERTY RERIRAZI2_CU_REWRITE_TARGET)
  foreach(scope IN ITEMS PRIVATE PUBLIC INTERFACE)
    foreach(source IN LISTS sources_${scope})
      get_filename_component(absolute "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      get_filename_component(directory "${absolute}" DIRECTORY)
      file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${absolute}")
      if(relative MATCHES "^\\.\\./" OR IS_ABSOLUTE "${relative}")
        string(MAKE_C_IDENTIFIER "${absolute}" relative)
      endif()
      set(rewritten "${CMAKE_CURRENT_BINARY_DIR}/rerirazi2_rewritten/${target}/${relative}.cpp")
      get_filename_component(rewritten_directory "${rewritten}" DIRECTORY)
      add_custom_command(OUTPUT "${rewritten}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${rewritten_directory}"
        COMMAND "$<TARGET_FILE:${rewriter}>" -o "${rewritten}" "${absolute}"
        DEPENDS "${absolute}" "${rewriter}"
        COMMENT "Rewriting ${source} for rerirazi2's host backend"
        VERBATIM)
      # The source's own directory is searched for its quoted includes first,
      # as when the compiler reads the source itself.
      set_source_files_properties("${rewritten}" PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "-iquote;${directory}")
      target_sources("${target}" ${scope} "${rewritten}")
    endforeach()
  endforeach()
endfunction()
