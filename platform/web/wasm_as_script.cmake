# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# Writes a build's WebAssembly as a script, for the page opened from disk,
# where a browser runs the page's scripts but refuses to fetch the .wasm.
# The script hands the bytes to the build's own script as Module.wasmBinary.
# Usage: cmake -DWASM=index.wasm -DOUT=index.wasm.js -P wasm_as_script.cmake
execute_process(COMMAND base64 -w0 ${WASM} OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not read ${WASM}")
endif()
get_filename_component(name ${WASM} NAME)
file(WRITE ${OUT}.part
  "// ${name} as text: made by the page's build, for the page opened from a file.\n"
  "Module.wasmBinary = (function (text) {\n"
  "  var bytes = new Uint8Array(text.length);\n"
  "  for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);\n"
  "  return bytes;\n"
  "})(atob(\"${text}\"));\n")
file(RENAME ${OUT}.part ${OUT})
