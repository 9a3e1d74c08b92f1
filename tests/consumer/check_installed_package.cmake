# cmake -P check: installs the build into a fresh prefix, then builds the
# consumer programs against it twice, with find_package(vantrel) and with
# pkg-config, and checks what they print for the installed examples.
#
#   cmake -DBUILD_DIR=build -DSOURCE_DIR=. -DWORK_DIR=/tmp/x -DLIBDIR=lib -DCXX=g++
#         -DPKG_CONFIG=pkg-config -P tests/consumer/check_installed_package.cmake

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR CXX PKG_CONFIG)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}")
  endif()
endfunction()

# Runs a consumer program and compares its standard output with `expected`.
function(expect_output expected)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE ";" " " command "${ARGN}")
  if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "${command}\nexited ${status}, printed:\n${out}${err}\nexpected:\n${expected}")
  endif()
  message(STATUS "ok: ${command}")
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Every installed header compiles against the install alone: none includes
# a header that stayed behind.
file(GLOB_RECURSE installed_headers RELATIVE ${prefix}/include ${prefix}/include/vantrel/*.h)
set(all_headers "")
foreach(header ${installed_headers})
  string(APPEND all_headers "#include \"${header}\"\n")
endforeach()
file(WRITE ${WORK_DIR}/all_headers.cc "${all_headers}")
run(${CXX} -std=c++20 -fsyntax-only -I${prefix}/include ${WORK_DIR}/all_headers.cc)

set(examples ${prefix}/share/doc/vantrel/examples)
file(READ ${BUILD_DIR}/include/vantrel/version.h version_header)
string(REGEX MATCH "kVersion\\[\\] = \"([^\"]+)\"" unused "${version_header}")
set(version ${CMAKE_MATCH_1})
set(decoded_example "^RU$, w/ prob=0.944522\n^RRUU$\nvantrel ${version}\n")
set(decoded_pen_points "^RU$, w/ prob=0.999484\n")

# With find_package(vantrel CONFIG REQUIRED).
set(cmake_out ${WORK_DIR}/find-package)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${cmake_out}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${cmake_out})
expect_output("${decoded_example}" ${cmake_out}/decode_example ${examples}/dict.txt ${examples}/data.txt)
expect_output("${decoded_pen_points}"
  ${cmake_out}/decode_pen_points ${examples}/pen_dict.txt ${examples}/pen_ru.txt)

# With pkg-config --cflags --libs; shared libraries are found at run time
# through LD_LIBRARY_PATH.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
foreach(pair "vantrel:decode_example" "vantrel-toolkit:decode_pen_points")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 module)
  list(GET pair 1 program)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs ${module}
    RESULT_VARIABLE status OUTPUT_VARIABLE flags ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config --cflags --libs ${module} failed: ${err}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} -std=c++20 ${SOURCE_DIR}/tests/consumer/${program}.cc -o ${WORK_DIR}/${program} ${flags})
endforeach()
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
expect_output("${decoded_example}" ${WORK_DIR}/decode_example ${examples}/dict.txt ${examples}/data.txt)
expect_output("${decoded_pen_points}"
  ${WORK_DIR}/decode_pen_points ${examples}/pen_dict.txt ${examples}/pen_ru.txt)
