# The stub loads the Windows DLLs other than kernel32 (and the C runtime) at
# their first call instead of at start. The end-of-run cleanup watcher is a
# copy of the stub that needs nothing but kernel32: with the imports resolved
# at load it initialised user32, comctl32 and the rest as well, tens of
# milliseconds of CPU (under Wine) beside the launcher's own start. The
# launcher itself loads comctl32 and user32 at once all the same (its entry
# initialises the common controls), the others when a run uses them.
#
# Targets that set the property LAUNCHER_DELAY_IMPORTS link LAUNCHER_WIN_LIBS
# through the delay-import libraries made here; every other program links the
# ordinary import libraries. Such a target must be linked with link-time
# optimisation: otherwise the MinGW linker takes the libraries' loading stubs
# for unused import thunks and drops them, and the first call jumps to 0
# (tests/build/test_stub_image.py checks every slot).
set(LAUNCHER_DELAYED_DLLS user32 advapi32 comctl32 comdlg32 shell32 ole32 version)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(delay_machine "i386:x86-64")
else()
  set(delay_machine "i386")
endif()
set(delay_dir ${CMAKE_BINARY_DIR}/delayimp)
file(MAKE_DIRECTORY ${delay_dir})
set(LAUNCHER_WIN_LIBS kernel32)
set(delay_outputs)
foreach(dll IN LISTS LAUNCHER_DELAYED_DLLS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a
                  OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${import_lib}" OR NOT EXISTS "${import_lib}")
    message(FATAL_ERROR "no import library lib${dll}.a in the toolchain")
  endif()
  set(out ${delay_dir}/libdelay_${dll}.a)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DMACHINE=${delay_machine}
            -DIMPORT_LIB=${import_lib} -DDLL=${dll}.dll -DDEF=${delay_dir}/${dll}.def -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/delay_import_library.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/delay_import_library.cmake ${import_lib}
    WORKING_DIRECTORY ${delay_dir}
    COMMENT "Delay-import library for ${dll}.dll"
    VERBATIM)
  list(APPEND delay_outputs ${out})
  add_library(delay_${dll} STATIC IMPORTED GLOBAL)
  set_target_properties(delay_${dll} PROPERTIES IMPORTED_LOCATION ${out})
  list(APPEND LAUNCHER_WIN_LIBS "$<IF:$<BOOL:$<TARGET_PROPERTY:LAUNCHER_DELAY_IMPORTS>>,delay_${dll},${dll}>")
endforeach()
add_custom_target(delay_import_libraries DEPENDS ${delay_outputs})
