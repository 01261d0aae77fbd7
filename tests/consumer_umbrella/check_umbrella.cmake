# cmake -DHEADERS=dir -DGENERATED=dir -P check_umbrella.cmake
# Fails unless rerirazi2/all.hpp includes every public header: those under
# HEADERS and the generated ones under GENERATED. The stand-in runtime's
# header and the device built-ins are the exceptions: they exist for the host
# backend only and come through platform.hpp.
file(READ "${HEADERS}/all.hpp" umbrella)
file(GLOB public RELATIVE "${HEADERS}" "${HEADERS}/*.hpp")
file(GLOB generated RELATIVE "${GENERATED}" "${GENERATED}/*.hpp")
list(APPEND public ${generated})
list(REMOVE_ITEM public all.hpp host_runtime.hpp device_builtins.hpp)
set(missing "")
foreach(header IN LISTS public)
  string(FIND "${umbrella}" "#include \"rerirazi2/${header}\"" at)
  if(at EQUAL -1)
    list(APPEND missing "${header}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "rerirazi2/all.hpp does not include: ${missing}")
endif()
list(LENGTH public count)
message(STATUS "rerirazi2/all.hpp includes all ${count} public headers")
