# `cpack -G DEB` in the build folder makes two packages from the install
# rules of cmake/install.cmake:
#   vantrel_<version>_<arch>.deb         the command lines, manual pages,
#                                        completion, documentation
#   libvantrel-dev_<version>_<arch>.deb  headers, libraries, CMake package,
#                                        pkg-config files
# Each also gets the two files Debian wants in /usr/share/doc/<package>: the
# licence as `copyright` and a `changelog.gz`. They belong to
# components of their own that a plain `cmake --install` leaves out.

set(deb_maintainer "the vantrel developers <vantrel@users.noreply.invalid>")
set(deb_doc_root ${CMAKE_INSTALL_DATADIR}/doc)
set(deb_files ${PROJECT_BINARY_DIR}/package/debian)

# The licence in Debian's machine-readable copyright format.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
string(REGEX REPLACE "\n$" "" licence_text "${licence_text}")
string(REGEX REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REGEX REPLACE "\n" "\n " licence_text "${licence_text}")
file(WRITE ${deb_files}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: vantrel\n\n"
  "Files: *\n"
  "Copyright: 2026 the vantrel developers\n"
  "License: MIT\n"
  " ${licence_text}\n")

file(WRITE ${deb_files}/changelog
  "vantrel (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Built from the vantrel sources, version ${PROJECT_VERSION}.\n\n"
  " -- ${deb_maintainer}  Tue, 22 Dec 2026 00:00:00 +0000\n")
if(VANTREL_GZIP)
  execute_process(COMMAND ${VANTREL_GZIP} -9nf ${deb_files}/changelog)
endif()

function(vantrel_debian_docs component package)
  install(FILES ${deb_files}/copyright ${deb_files}/changelog.gz
    DESTINATION ${deb_doc_root}/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()
vantrel_debian_docs(programs_debian vantrel)
vantrel_debian_docs(development_debian libvantrel-dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VENDOR "the vantrel developers")
set(CPACK_PACKAGE_CONTACT ${deb_maintainer})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL programs programs_debian development development_debian)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_COMPONENT_PROGRAMS_GROUP vantrel)
set(CPACK_COMPONENT_PROGRAMS_DEBIAN_GROUP vantrel)
set(CPACK_COMPONENT_DEVELOPMENT_GROUP dev)
set(CPACK_COMPONENT_DEVELOPMENT_DEBIAN_GROUP dev)

set(CPACK_DEBIAN_VANTREL_PACKAGE_NAME vantrel)
set(CPACK_DEBIAN_VANTREL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_VANTREL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_VANTREL_DESCRIPTION
  "decodes pen strokes against a dictionary of direction-words
vantrel finds the word of a dictionary of direction-words (strings over the
eight keypad directions) that one pen stroke most probably spells, with its
posterior probability, and labels every sample with the letter it belongs
to. The package holds the command lines vantrel, vantrel-tool (decoding in
batches, evaluation, fitting the model's settings, training a learned model,
SVG pictures, and a decoding service over HTTP with a page to draw on) and
make-labelled-strokes.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libvantrel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "nlohmann-json3-dev (>= 3.10)")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "stroke decoder library for direction-words - development files
The headers, libraries, CMake package and pkg-config files for building
programs that decode pen strokes with vantrel: find_package(vantrel) and
vantrel::vantrel or vantrel::toolkit, or pkg-config vantrel.")
if(BUILD_SHARED_LIBS)
  # The shared libraries travel in the programs' package.
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "vantrel (= ${PROJECT_VERSION}), ${CPACK_DEBIAN_DEV_PACKAGE_DEPENDS}")
endif()

include(CPack)
