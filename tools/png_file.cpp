// SPDX-FileCopyrightText: the Emberfall companion programs authors
// SPDX-License-Identifier: MIT
#include "png_file.h"

#include <png.h>

// Fills in a png_image and lets libpng's simplified API write the whole file in one call; why
// changes only on failure.
bool WritePngFile(const std::string& path, int width, int height, bool alpha, const uint8_t* pixels,
                  std::string& why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // Rows are packed without padding, so 64 pixels take 256 bytes with alpha, 192 without.
  const int row_bytes = width * (alpha ? 4 : 3);
  if (png_image_write_to_file(&image, path.c_str(), 0, pixels, row_bytes, nullptr) == 0) {
    why = image.message;
    return false;
  }
  return true;
}
