# cmake -P check of one manual page: groff renders it without a warning, and
# its title line carries the project's version.
#   cmake -DGROFF=groff -DPAGE=man/vantrel.1 -DVERSION=1.0 -P tests/manual_page_check.cmake
execute_process(COMMAND ${GROFF} -ww -z -man ${PAGE} RESULT_VARIABLE status ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE}: groff -ww exited ${status}:\n${warnings}")
endif()
file(STRINGS ${PAGE} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"vantrel ${VERSION}\"")
  message(FATAL_ERROR "${PAGE}: the title line `${title}` does not name \"vantrel ${VERSION}\"")
endif()
