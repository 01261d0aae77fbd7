# rerirazi2_find_python(VAR module...): sets VAR to a Python 3 interpreter that
# imports every module given, or to an empty value when none does. The python3
# on PATH comes first, then the system's own.
function(rerirazi2_find_python var)
  set(found "")
  find_program(path_python python3)
  foreach(candidate IN ITEMS "${path_python}" /usr/bin/python3)
    if(NOT found AND EXISTS "${candidate}")
      set(imports "")
      foreach(module IN LISTS ARGN)
        string(APPEND imports "import ${module};")
      endforeach()
      execute_process(COMMAND "${candidate}" -c "${imports}"
        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      if(rc EQUAL 0)
        set(found "${candidate}")
      endif()
    endif()
  endforeach()
  if(NOT found)
    message(STATUS "rerirazi2: no Python 3 with ${ARGN}; those tests are not registered")
  endif()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()
