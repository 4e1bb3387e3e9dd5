# The house in floors: each floor's code sees only its own folder and the
# folders below it. A floor's include directory holds links to exactly those
# folders (and the source tree itself is on no include path), so an include
# that runs upward does not compile.
set(LAUNCHER_FLOORS base desktop media jvmlaunch jvmlocate runtime launcher)

# floor_include_dir(<floor> <out-var> [FOLDERS f1 f2 ...]): the include
# directory of a floor of the launcher, or of a tool that sees the given folders.
function(floor_include_dir floor out)
  cmake_parse_arguments(ARG "" "" "FOLDERS" ${ARGN})
  if(ARG_FOLDERS)
    set(folders ${ARG_FOLDERS})
  else()
    list(FIND LAUNCHER_FLOORS ${floor} top)
    if(top LESS 0)
      message(FATAL_ERROR "unknown floor ${floor}")
    endif()
    list(SUBLIST LAUNCHER_FLOORS 0 ${top} folders)
    list(APPEND folders ${floor})
  endif()
  # The stub's resource ids (resources/resource_ids.h) are known to every floor
  # and to the builder: one list, shared with launcher.rc.
  list(APPEND folders resources)
  set(dir ${CMAKE_BINARY_DIR}/floors/${floor})
  file(MAKE_DIRECTORY ${dir})
  foreach(folder IN LISTS folders)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder} AND NOT EXISTS ${dir}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# floor_library(<target> <floor> STATIC|INTERFACE sources... [LINKS targets...])
function(floor_library target floor kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  floor_include_dir(${floor} dir)
  add_library(${target} ${kind} ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${dir})
  if(WIN32 AND NOT kind STREQUAL "INTERFACE")
    target_compile_options(${target} PRIVATE ${LAUNCHER_SHARED_UNIT_OPTIONS})
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
  if(ARG_LINKS)
    target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  endif()
endfunction()
