# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# The graphics kernel's sources, for its library here and for the web page.
set(graphics_sources
  ${CMAKE_CURRENT_LIST_DIR}/console_font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/console_font_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rasteriser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics_console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics_kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_pacer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palette.cpp
  ${CMAKE_CURRENT_LIST_DIR}/character_marks.cpp
)
