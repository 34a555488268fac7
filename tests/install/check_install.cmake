# SPDX-License-Identifier: MIT
#
# Install the built tree into a fresh prefix, then build and run the consumer
# against it twice: through find_package(geolocate), and through pkg-config
# (geolocate.pc) with a plain compiler command, once with an RPATH and once
# with LD_LIBRARY_PATH; each consumer is run, not only built.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DCC=... -DPKG_CONFIG=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# 1. find_package
run("${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}" -B "${WORK_DIR}/cmake-build"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${CC}" -DCMAKE_BUILD_TYPE=Release)
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/cmake-build")
run("${WORK_DIR}/cmake-build/consumer")
message(STATUS "find_package: ${out}")

# 2. pkg-config
file(GLOB_RECURSE pc_file "${prefix}/*/geolocate.pc")
if(NOT pc_file)
  message(FATAL_ERROR "no geolocate.pc under ${prefix}")
endif()
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run("${PKG_CONFIG}" --cflags geolocate)
separate_arguments(cflags UNIX_COMMAND "${out}")
run("${PKG_CONFIG}" --libs geolocate)
separate_arguments(libs UNIX_COMMAND "${out}")
run("${PKG_CONFIG}" --variable=libdir geolocate)
string(STRIP "${out}" libdir)
if(WERROR)
  set(werror -Werror)
endif()
run("${CC}" -std=c99 -pedantic -Wall -Wextra ${werror} ${cflags}
    "${CMAKE_CURRENT_LIST_DIR}/consumer.c" -o "${WORK_DIR}/consumer-pc" ${libs} -lm
    "-Wl,-rpath,${libdir}")
run("${WORK_DIR}/consumer-pc")
message(STATUS "pkg-config: ${out}")

# 3. pkg-config without an RPATH: the loader finds the library through
# LD_LIBRARY_PATH, as the README says for a prefix outside its cache.
run("${CC}" -std=c99 ${cflags} "${CMAKE_CURRENT_LIST_DIR}/consumer.c" -o "${WORK_DIR}/consumer-env"
    ${libs} -lm)
run("${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${libdir}" "${WORK_DIR}/consumer-env")
message(STATUS "pkg-config, LD_LIBRARY_PATH: ${out}")
