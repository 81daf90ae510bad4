# pictavo_add_subdirs(): adds every direct subfolder that has a CMakeLists.txt,
# so that each area of a layer keeps its own build file.
macro(pictavo_add_subdirs)
  file(GLOB _pictavo_children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT _pictavo_children)
  foreach(_child IN LISTS _pictavo_children)
    if(IS_DIRECTORY "${_child}" AND EXISTS "${_child}/CMakeLists.txt")
      add_subdirectory("${_child}")
    endif()
  endforeach()
endmacro()
