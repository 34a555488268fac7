# SPDX-License-Identifier: MIT
#
# The library's dynamic symbol table against its export list.
#   cmake -DLIB=libgeolocate.so -DMAP=geolocate.map -DNM=nm -DREADELF=readelf -P check_symbols.cmake
# Passes when the defined dynamic symbols are exactly the names under
# "global:" in the version script, none of them is a C++ mangled name, and
# the library needs no shared library beyond the C and C++ runtimes.
cmake_minimum_required(VERSION 3.25)

file(READ "${MAP}" map)
string(REGEX REPLACE "/\\*[^*]*\\*/" "" map "${map}") # drop comments
string(REGEX MATCH "global:([^}]*)local:" global "${map}")
if(NOT global)
  message(FATAL_ERROR "no global: ... local: section in ${MAP}")
endif()
string(REPLACE ";" " " global "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" wanted "${global}")
list(SORT wanted)

execute_process(COMMAND "${NM}" -D --defined-only --format=posix "${LIB}"
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" got "${nm_out}")
list(TRANSFORM got STRIP)
list(SORT got)

set(failed FALSE)
foreach(s IN LISTS got)
  if(s MATCHES "^_Z")
    message(SEND_ERROR "C++ mangled symbol exported: ${s}")
    set(failed TRUE)
  endif()
  if(NOT s IN_LIST wanted)
    message(SEND_ERROR "exported but not in the export list: ${s}")
    set(failed TRUE)
  endif()
endforeach()
foreach(s IN LISTS wanted)
  if(NOT s IN_LIST got)
    message(SEND_ERROR "in the export list but not exported: ${s}")
    set(failed TRUE)
  endif()
endforeach()

execute_process(COMMAND "${READELF}" -d "${LIB}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${LIB}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dyn}")
list(TRANSFORM needed REPLACE "Shared library: \\[(.*)\\]" "\\1")
foreach(n IN LISTS needed)
  if(NOT n MATCHES "^(libm|libc|libstdc\\+\\+|libgcc_s|libsleef|ld-linux[-a-z0-9_]*)\\.so")
    message(SEND_ERROR "needs a library beyond the C and C++ runtimes: ${n}")
    set(failed TRUE)
  endif()
endforeach()

list(LENGTH got n_got)
if(failed)
  message(FATAL_ERROR "exported: ${got}\nexpected: ${wanted}\nneeded: ${needed}")
endif()
message(STATUS "${n_got} exported symbols match ${MAP}; needed: ${needed}")
