# Refuses an include that reaches up: a file of one layer under src/ may
# include only its own layer's headers and those of the layers before it,
# and the simulation only from itself (it is linked by the Linux program and
# the tests alone). Run as
#   cmake -DSOURCE_ROOT=<folder holding src/> [-DSTAMP=<file>] -P check_layers.cmake
set(layers base display sim store service page main)
set(problems "")
foreach(layer IN LISTS layers)
  list(FIND layers "${layer}" layer_at)
  file(GLOB_RECURSE files "${SOURCE_ROOT}/src/${layer}/*.h" "${SOURCE_ROOT}/src/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"src/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"src/([^/\"]*).*$" "\\1" included "${line}")
      list(FIND layers "${included}" included_at)
      if(included_at EQUAL -1 OR included_at GREATER layer_at
         OR (included STREQUAL "sim" AND NOT layer STREQUAL "sim"))
        file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${file}")
        string(APPEND problems "\n  ${shown}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(problems)
  list(JOIN layers ", " order)
  message(FATAL_ERROR "an include reaches a layer it may not (lowest first: ${order}; "
                      "sim only from itself):${problems}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
