# Writes a header holding every file of PAGES_DIR as a byte array: cmake -DPAGES_DIR=… -DOUTPUT=… -P EmbedPages.cmake
file(GLOB pages RELATIVE ${PAGES_DIR} ${PAGES_DIR}/*)
list(SORT pages)
set(arrays "")
set(entries "")
set(index 0)
foreach(name ${pages})
  if(IS_DIRECTORY ${PAGES_DIR}/${name})
    continue()
  endif()
  file(READ ${PAGES_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A zero keeps an empty file a valid array.
  string(APPEND arrays "inline constexpr unsigned char page${index}[] = {${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", page${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated from the pages folder; do not edit.
#pragma once
#include <cstddef>

namespace quillora::server {

struct EmbeddedPage {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

${arrays}
inline constexpr EmbeddedPage embeddedPages[] = {
${entries}    {nullptr, nullptr, 0},
};

} // namespace quillora::server
")
file(WRITE ${OUTPUT}.tmp "${content}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
