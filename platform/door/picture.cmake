# SPDX-FileCopyrightText: the Emberfall companion programs authors
# SPDX-License-Identifier: MIT
# A graphics page as a BBS caller's terminal shows it: code page 437 cells
# in ANSI-BBS colours, or ASCII.
add_library(door_picture STATIC ${CMAKE_CURRENT_LIST_DIR}/ansi_bbs_picture.cpp)
target_include_directories(door_picture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(door_picture PUBLIC graphics)
target_compile_options(door_picture PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)

# promo's show over the door's connection.
add_library(door_show STATIC ${CMAKE_CURRENT_LIST_DIR}/door_show.cpp)
target_include_directories(door_show PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(door_show PUBLIC door door_picture graphics graphics_terminal)
