# Splits cpp-httplib's single header the way the package's split.py does, so
# that its implementation is compiled once and not in every file that includes
# it: the text between the two border comment lines becomes httplib.cc, with
# "inline " removed, and the rest becomes httplib.h. Run when configuring;
# the configure step runs again when the fetched header changes.
function(tessaview_split_httplib input output_dir)
  set(border "// ----------------------------------------------------------------------------\n")
  string(LENGTH "${border}" border_length)
  file(READ "${input}" text)
  string(FIND "${text}" "${border}" first)
  string(FIND "${text}" "${border}" last REVERSE)
  if(first EQUAL -1 OR first EQUAL last)
    message(FATAL_ERROR "${input}: not the two border lines split.py splits at")
  endif()
  math(EXPR implementation_start "${first} + ${border_length}")
  math(EXPR implementation_length "${last} - ${implementation_start}")
  math(EXPR tail_start "${last} + ${border_length}")
  string(SUBSTRING "${text}" 0 ${first} head)
  string(SUBSTRING "${text}" ${implementation_start} ${implementation_length} implementation)
  string(SUBSTRING "${text}" ${tail_start} -1 tail)
  string(FIND "${implementation}" "${border}" inner)
  if(NOT inner EQUAL -1)
    message(FATAL_ERROR "${input}: more than two border lines")
  endif()
  string(REPLACE "inline " "" implementation "${implementation}")

  # On Windows the header maps poll to WSAPoll and undoes it at its end, after
  # the implementation; split.py's .cc, which includes the header, lacks it.
  set(preamble "")
  string(REGEX MATCH "#define poll\\([^\n]*\n" poll_macro "${head}")
  if(poll_macro)
    set(preamble "#if defined(_WIN32) && defined(CPPHTTPLIB_USE_POLL)\n${poll_macro}#endif\n")
  endif()

  # Written only when different, so that a configure run with the same header
  # rebuilds nothing.
  file(MAKE_DIRECTORY "${output_dir}")
  file(WRITE "${output_dir}/httplib.h.new" "${head}${tail}")
  file(WRITE "${output_dir}/httplib.cc.new"
       "#include \"httplib.h\"\n${preamble}namespace httplib {\n${implementation}} // namespace httplib\n")
  foreach(name httplib.h httplib.cc)
    file(COPY_FILE "${output_dir}/${name}.new" "${output_dir}/${name}" ONLY_IF_DIFFERENT)
    file(REMOVE "${output_dir}/${name}.new")
  endforeach()
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${input}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
endfunction()
