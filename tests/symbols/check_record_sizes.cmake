# SPDX-License-Identifier: MIT
#
# The exported data records have the size of their C type in the library's
# dynamic symbol table, in every build: Fortran callers bind them as common
# blocks of that size, and a sanitizer's padding of the symbol (ASan's
# redzones) made their link warn "size of symbol changed".
#   cmake -DLIB=libgeolocate.so -DNM=nm -P check_record_sizes.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${NM}" -D -S --defined-only --format=posix "${LIB}"
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
# ellipsoid_params: two doubles, 16 bytes (0x10).
foreach(name ellipsoid_ geolocate_wgs84 geolocate_grs80)
  if(NOT nm_out MATCHES "(^|\n)${name} [A-Za-z] [0-9a-f]+ ([0-9a-f]+)")
    message(FATAL_ERROR "${name} is not a defined symbol of ${LIB}")
  endif()
  math(EXPR size "0x${CMAKE_MATCH_2}")
  if(NOT size EQUAL 16)
    message(FATAL_ERROR "${name} is ${size} bytes in ${LIB}, not the 16 of ellipsoid_params")
  endif()
endforeach()
message(STATUS "the exported records are 16 bytes each")
