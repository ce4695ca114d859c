# hlx_add_subdirectories([folder]): adds every folder below the calling CMakeLists.txt's folder
# (or below the given one) that has a CMakeLists.txt of its own, so a new part of the tree
# registers itself by existing.
function(hlx_add_subdirectories)
  set(base "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARGC GREATER 0)
    set(base "${CMAKE_CURRENT_SOURCE_DIR}/${ARGV0}")
  endif()
  file(GLOB children LIST_DIRECTORIES true "${base}/*")
  foreach(dir ${children})
    if(IS_DIRECTORY "${dir}" AND EXISTS "${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
