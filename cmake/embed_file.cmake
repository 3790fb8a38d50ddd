# Turns a file into a C++ source holding its bytes:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> [-DVERSION=<v> -DPAGE=<file>]
#         -P embed_file.cmake
# gives `extern const unsigned char <name>[]` and `extern const std::size_t <name>Size`.
# With VERSION, each "@PROJECT_VERSION@" in the file becomes that version first,
# and PAGE receives the bytes as embedded.
set(source "${INPUT}")
if(DEFINED VERSION)
  file(READ "${INPUT}" text)
  string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
  file(WRITE "${PAGE}.tmp" "${text}")
  file(COPY_FILE "${PAGE}.tmp" "${PAGE}" ONLY_IF_DIFFERENT)
  file(REMOVE "${PAGE}.tmp")
  set(source "${PAGE}")
endif()
file(READ "${source}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "#include <cstddef>\n"
  "extern const unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
  "extern const std::size_t ${SYMBOL}Size = ${size};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
