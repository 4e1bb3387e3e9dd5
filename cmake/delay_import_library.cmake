# Run with cmake -P: writes a delay-import library for one system DLL from the
# toolchain's ordinary import library. Every function that the import library
# names (data exports cannot be delay-loaded and are left out) is imported by
# name on its first call instead of when the image is loaded.
#   -DNM=<nm> -DDLLTOOL=<dlltool> -DMACHINE=<i386|i386:x86-64> -DIMPORT_LIB=<libx.a>
#   -DDLL=<x.dll> -DDEF=<x.def> -DOUT=<libdelay_x.a>
execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} ${IMPORT_LIB} failed: ${result}")
endif()
# i686 symbols carry one more leading underscore than the exported name.
if(MACHINE STREQUAL "i386")
  set(lead "_")
else()
  set(lead "")
endif()
string(REGEX MATCHALL " I __imp_${lead}[^\n]+" imports "${symbols}")
string(REGEX MATCHALL " T ${lead}[^\n]+" thunks "${symbols}")
list(TRANSFORM imports REPLACE "^ I __imp_${lead}" "")
list(TRANSFORM thunks REPLACE "^ T ${lead}" "")
# Data exports have an import slot but no call thunk.
set(data ${imports})
if(thunks)
  list(REMOVE_ITEM data ${thunks})
endif()
set(functions ${imports})
if(data)
  list(REMOVE_ITEM functions ${data})
endif()
list(REMOVE_DUPLICATES functions)
if(NOT functions)
  message(FATAL_ERROR "no functions found in ${IMPORT_LIB}")
endif()
list(JOIN functions "\n" exports)
file(WRITE ${DEF} "LIBRARY \"${DLL}\"\nEXPORTS\n${exports}\n")
set(kill_at)
if(MACHINE STREQUAL "i386")
  # The decorated name (Name@16) links, the plain one is looked up.
  set(kill_at -k)
endif()
file(REMOVE ${OUT})
execute_process(COMMAND ${DLLTOOL} -m ${MACHINE} ${kill_at} -d ${DEF} -D ${DLL} -y ${OUT}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS ${OUT})
  message(FATAL_ERROR "${DLLTOOL} could not write ${OUT}: ${result}")
endif()
