# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Writes the console font FONT (gzip-compressed) into OUT as a C++ array,
# so that promo carries its font and needs no font package where it runs.
# Run when building: cmake -DFONT=... -DOUT=... -P embed_font.cmake
if(NOT EXISTS ${FONT})
  message(FATAL_ERROR "promo's font ${FONT} is not installed (the package console-setup-linux has it)")
endif()
execute_process(COMMAND gzip -dc ${FONT} OUTPUT_FILE ${OUT}.psf RESULT_VARIABLE unzipped)
if(NOT unzipped EQUAL 0)
  message(FATAL_ERROR "could not read the font ${FONT}")
endif()
file(READ ${OUT}.psf font_hex HEX)
file(SIZE ${OUT}.psf font_size)
file(REMOVE ${OUT}.psf)
string(REGEX REPLACE "(..)" "0x\\1," font_bytes "${font_hex}")
get_filename_component(font_name ${FONT} NAME)
file(WRITE ${OUT}.new
  "// promo's console font, made from ${font_name} when building.\n"
  "#include <cstddef>\n"
  "extern const unsigned char kBuiltInFontBytes[] = {${font_bytes}};\n"
  "extern const size_t kBuiltInFontBytesSize = ${font_size};\n")
file(RENAME ${OUT}.new ${OUT})
