# cmake -P check: every public header puts its declarations between
#   #pragma GCC visibility push(default)   (after the #includes)
#   #pragma GCC visibility pop             (before the closing #endif)
# which a shared build (BUILD_SHARED_LIBS=ON, hidden by default) needs to
# export them. A header without the pair still works in a static build, so
# this names it at once rather than as an undefined symbol in a shared one.
#   cmake -DINCLUDE_DIR=include -P tests/public_headers_check.cmake
get_filename_component(INCLUDE_DIR ${INCLUDE_DIR} ABSOLUTE)
file(GLOB_RECURSE headers RELATIVE ${INCLUDE_DIR} ${INCLUDE_DIR}/*.h)
set(unmarked "")
foreach(header ${headers})
  file(STRINGS ${INCLUDE_DIR}/${header} pushes REGEX "^#pragma GCC visibility push\\(default\\)$")
  file(STRINGS ${INCLUDE_DIR}/${header} pops REGEX "^#pragma GCC visibility pop$")
  list(LENGTH pushes push_count)
  list(LENGTH pops pop_count)
  if(NOT push_count EQUAL 1 OR NOT pop_count EQUAL 1)
    string(APPEND unmarked "\n  ${INCLUDE_DIR}/${header}")
  endif()
endforeach()
if(unmarked)
  message(FATAL_ERROR "these public headers lack one `#pragma GCC visibility push(default)` "
    "after their #includes and one `#pragma GCC visibility pop` before their closing #endif:"
    "${unmarked}")
endif()
