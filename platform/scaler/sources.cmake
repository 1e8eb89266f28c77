# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# The scaler's sources, for its library here and for the web page.
set(scaler_sources
  ${CMAKE_CURRENT_LIST_DIR}/page_scaler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_changes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_writers.cpp
)
