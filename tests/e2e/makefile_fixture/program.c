/* SPDX-FileCopyrightText: the Emberfall companion programs authors */
/* SPDX-License-Identifier: MIT */
/* Stands in for bbsconfig and promo: says which one ran. */
#include <stdio.h>

int main(void) {
  puts(PROGRAM " ran");
  return 0;
}
