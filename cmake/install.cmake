# What `cmake --install` puts where: the command lines, the public headers,
# the libraries with a CMake package and pkg-config files, the manual pages,
# the bash completion and the documentation. cmake/debian_package.cmake makes
# the .deb from the same rules.
#
# Installing one more library or program is one line at the end of this file:
#   vantrel_install_library(<target> <name>)  # exported as vantrel::<name>
#   vantrel_install_program(<target>)
#
# Components: `programs` (the command lines and what documents them; shared
# libraries in a shared build) and `development` (headers, static libraries,
# the CMake package, pkg-config files).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(vantrel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vantrel)
set(vantrel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/vantrel)

# A library of the package. Shared builds give it a SONAME from the major
# version and export only what the public headers declare (they switch
# visibility back on with `#pragma GCC visibility push(default)`).
function(vantrel_install_library target name)
  get_target_property(type ${target} TYPE)
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR}
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  endif()
  target_compile_features(${target} INTERFACE cxx_std_20)
  install(TARGETS ${target} EXPORT vantrelTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT programs
      NAMELINK_COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(NOT TARGET vantrel::${name})
    add_library(vantrel::${name} ALIAS ${target})
  endif()
endfunction()

# A command line of the package; in a shared build it finds the libraries
# through a run path relative to its own folder, wherever the tree lands.
function(vantrel_install_program target)
  if(BUILD_SHARED_LIBS)
    file(RELATIVE_PATH to_libdir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endfunction()

# vantrel::vantrel: the decoder and the readers of its two files.
add_library(vantrel_core INTERFACE)
target_link_libraries(vantrel_core INTERFACE vantrel_engine vantrel_io)

# ---- headers -----------------------------------------------------------------
# What an embedder needs: the public headers, less the service's (its
# libraries are not installed) and those only this project's own layers and
# front-ends share (printf formatting, the records' heap arrays, the
# likelihood tables, the terminal's progress line, the tool's output files,
# its thread helper, the wording of numbers and quoted input in messages,
# training's competitor words). No installed header includes one of them:
# the installed-package test compiles them all against the install alone.
set(vantrel_headers_kept_in service format_string.h heap_array.h likelihood.h progress_line.h output_file.h
  ordered_parallel.h number_text.h quoted_text.h competitor_words.h)
set(header_exclusions "")
foreach(name ${vantrel_headers_kept_in})
  list(APPEND header_exclusions PATTERN ${name} EXCLUDE)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vantrel
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
  FILES_MATCHING PATTERN "*.h" ${header_exclusions})
install(FILES ${PROJECT_BINARY_DIR}/include/vantrel/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantrel COMPONENT development)

# ---- the CMake package: find_package(vantrel CONFIG) -----------------------
install(EXPORT vantrelTargets NAMESPACE vantrel:: DESTINATION ${vantrel_cmake_dir}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vantrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/vantrelConfig.cmake
  INSTALL_DESTINATION ${vantrel_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/vantrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/vantrelConfig.cmake
  ${PROJECT_BINARY_DIR}/package/vantrelConfigVersion.cmake
  DESTINATION ${vantrel_cmake_dir} COMPONENT development)

# ---- pkg-config --------------------------------------------------------------
# The files locate the prefix from their own folder, so that an install with
# --prefix or DESTDIR needs no rewriting. A static library's own needs go into
# Libs, since pkg-config leaves Libs.private out unless asked for --static.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")

function(vantrel_install_pkg_config name description requires libs)
  set(pc_name ${name})
  set(pc_description ${description})
  set(pc_requires ${requires})
  set(pc_libs ${libs})
  set(pc_libs_private "")
  if(BUILD_SHARED_LIBS)
    set(pc_libs_private "${CMAKE_THREAD_LIBS_INIT}")
  else()
    string(STRIP "${pc_libs} ${CMAKE_THREAD_LIBS_INIT}" pc_libs)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/vantrel.pc.in ${PROJECT_BINARY_DIR}/package/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/${name}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()

vantrel_install_pkg_config(vantrel "Decodes pen strokes against a dictionary of direction-words"
  "" "-lvantrel_engine -lvantrel_io -lvantrel_steps")
vantrel_install_pkg_config(vantrel-toolkit
  "Pen points, model files, evaluation, fitting and pictures over the vantrel decoder"
  "vantrel, nlohmann_json >= 3.10" "-lvantrel_toolkit")

# ---- manual pages, completion, documentation ---------------------------------
# Manual pages are installed compressed, as Debian wants them, when gzip is
# there (-n: no name or time stamp, so the package is reproducible).
find_program(VANTREL_GZIP gzip)
file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(installed_man_pages "")
foreach(page ${man_pages})
  get_filename_component(page_name ${page} NAME)
  if(VANTREL_GZIP)
    set(compressed ${PROJECT_BINARY_DIR}/man/${page_name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${VANTREL_GZIP} -9nc ${page} > ${compressed}
      DEPENDS ${page} VERBATIM)
    list(APPEND installed_man_pages ${compressed})
  else()
    list(APPEND installed_man_pages ${page})
  endif()
endforeach()
add_custom_target(vantrel_man_pages ALL DEPENDS ${installed_man_pages})
install(FILES ${installed_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

install(FILES ${PROJECT_SOURCE_DIR}/completion/vantrel-tool.bash RENAME vantrel-tool
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT programs)

file(GLOB topic_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${topic_docs}
  DESTINATION ${vantrel_doc_dir} COMPONENT programs)
# The files the examples of the manual pages and of --help name.
install(FILES ${PROJECT_SOURCE_DIR}/examples/dict.txt ${PROJECT_SOURCE_DIR}/examples/data.txt
  ${PROJECT_SOURCE_DIR}/examples/pen_dict.txt ${PROJECT_SOURCE_DIR}/examples/pen_ru.txt
  ${PROJECT_SOURCE_DIR}/examples/strokes.jsonl ${PROJECT_SOURCE_DIR}/examples/labelled.jsonl
  ${PROJECT_SOURCE_DIR}/examples/fit_strokes.jsonl
  DESTINATION ${vantrel_doc_dir}/examples COMPONENT programs)

# ---- what is installed -------------------------------------------------------
vantrel_install_library(vantrel_steps steps)
vantrel_install_library(vantrel_io io)
vantrel_install_library(vantrel_engine engine)
vantrel_install_library(vantrel_core vantrel)
vantrel_install_library(vantrel_toolkit toolkit)
vantrel_install_program(vantrel)
vantrel_install_program(vantrel-tool)
vantrel_install_program(make-labelled-strokes)

# ---- the libraries' parts in a shared build ---------------------------------
# A shared library hides its parts (the engine's flat tries and passes, the
# toolkit's training scores); the tests that reach into them link a static
# build of the same sources instead.
function(vantrel_static_copy library)
  get_target_property(sources ${library} SOURCES)
  get_target_property(dir ${library} SOURCE_DIR)
  get_target_property(links ${library} LINK_LIBRARIES)
  get_target_property(includes ${library} INCLUDE_DIRECTORIES)
  set(files "")
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    list(APPEND files ${source})
  endforeach()
  add_library(${library}_static STATIC ${files})
  target_link_libraries(${library}_static PUBLIC ${links})
  if(includes)
    target_include_directories(${library}_static PRIVATE ${includes})
  endif()
endfunction()

if(BUILD_SHARED_LIBS AND TARGET vantrel_engine_internals)
  vantrel_static_copy(vantrel_engine)
  set_property(TARGET vantrel_engine_internals PROPERTY INTERFACE_LINK_LIBRARIES vantrel_engine_static)
endif()
if(BUILD_SHARED_LIBS AND TARGET vantrel_toolkit_tests)
  vantrel_static_copy(vantrel_toolkit)
  get_target_property(test_links vantrel_toolkit_tests LINK_LIBRARIES)
  list(TRANSFORM test_links REPLACE "^vantrel_toolkit$" vantrel_toolkit_static)
  set_property(TARGET vantrel_toolkit_tests PROPERTY LINK_LIBRARIES ${test_links})
endif()

# ---- tests of what is installed ---------------------------------------------
# Sanitizer and fuzzer builds install instrumented libraries that a plain
# consumer cannot link, so only normal builds check the install.
if(VANTREL_TESTS AND NOT VANTREL_SANITIZE AND NOT VANTREL_FUZZ)
  find_program(VANTREL_PKG_CONFIG pkg-config REQUIRED)
  add_test(NAME installed_package_consumer
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${PROJECT_BINARY_DIR}/installed-package-test -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DCXX=${CMAKE_CXX_COMPILER} -DPKG_CONFIG=${VANTREL_PKG_CONFIG}
      -P ${PROJECT_SOURCE_DIR}/tests/consumer/check_installed_package.cmake)
  set_tests_properties(installed_package_consumer PROPERTIES LABELS install)
endif()
# Every manual page renders without a warning and names the project's version.
find_program(VANTREL_GROFF groff)
if(VANTREL_TESTS AND VANTREL_GROFF)
  foreach(page ${man_pages})
    get_filename_component(page_name ${page} NAME)
    add_test(NAME manual_page_${page_name}
      COMMAND ${CMAKE_COMMAND} -DGROFF=${VANTREL_GROFF} -DPAGE=${page} -DVERSION=${PROJECT_VERSION}
        -P ${PROJECT_SOURCE_DIR}/tests/manual_page_check.cmake)
  endforeach()
endif()
if(VANTREL_TESTS)
  add_test(NAME public_headers_export COMMAND ${CMAKE_COMMAND}
    -DINCLUDE_DIR=${PROJECT_SOURCE_DIR}/include -P ${PROJECT_SOURCE_DIR}/tests/public_headers_check.cmake)
  add_test(NAME bash_completion COMMAND bash ${PROJECT_SOURCE_DIR}/tests/completion_test.sh
    ${PROJECT_SOURCE_DIR}/completion/vantrel-tool.bash $<TARGET_FILE:vantrel-tool>)
endif()
