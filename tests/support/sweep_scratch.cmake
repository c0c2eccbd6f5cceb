# Removes every scratch directory that this build's tests left in TMPDIR (or
# /tmp): a test that was killed or crashed cannot remove its own.
# Usage: cmake -DPREFIX=tavix-<build>- -P sweep_scratch.cmake
if(NOT PREFIX MATCHES "^tavix-[0-9a-f]+-$")
  message(FATAL_ERROR "PREFIX must be the build's scratch prefix, not \"${PREFIX}\"")
endif()
set(base /tmp)
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(base "$ENV{TMPDIR}")
endif()
file(GLOB leftovers LIST_DIRECTORIES true "${base}/${PREFIX}*")
foreach(path IN LISTS leftovers)
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    # A test may have taken permissions away; give them back so removal works.
    file(CHMOD_RECURSE "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    file(REMOVE_RECURSE "${path}")
    message(STATUS "removed ${path}")
  elseif(NOT IS_DIRECTORY "${path}")
    file(REMOVE "${path}")
    message(STATUS "removed ${path}")
  endif()
endforeach()
