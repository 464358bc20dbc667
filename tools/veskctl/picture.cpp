// Pictures as the printer takes them: read (PNG, JPEG, BMP), turned,
// scaled to the panel and laid out as the bottom-up BGR rows of
// SendImageData.
#include "tool.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "stb_image.h"
#include "stb_image_resize.h"
#pragma GCC diagnostic pop

#include <cstring>

namespace veskctl {
namespace {

std::string reason() {
  const char* why = stbi_failure_reason();
  return why ? why : "unknown format";
}

// A width x height block of `source` from column x, line y, scaled to
// width_to x height_to; a block of the target size is copied as it is.
bool resample(const Picture& source, int x, int y, int width, int height, int width_to,
              int height_to, Picture* result) {
  result->width = width_to;
  result->height = height_to;
  result->rgb.assign(static_cast<size_t>(width_to) * height_to * 3, 0);
  const size_t stride = static_cast<size_t>(source.width) * 3;
  const uint8_t* from = source.rgb.data() + static_cast<size_t>(y) * stride + size_t(x) * 3;
  if (width == width_to && height == height_to) {
    for (int line = 0; line < height; ++line)
      std::memcpy(&result->rgb[static_cast<size_t>(line) * width_to * 3], from + line * stride,
                  static_cast<size_t>(width) * 3);
    return true;
  }
  return stbir_resize_uint8_srgb(from, width, height, static_cast<int>(stride), result->rgb.data(),
                                 width_to, height_to, width_to * 3, 3, STBIR_ALPHA_CHANNEL_NONE,
                                 0) == 1;
}

int rounded(double value) {
  int n = static_cast<int>(value + 0.5);
  return n < 1 ? 1 : n;
}

} // namespace

bool picture_readable(const std::string& path, std::string* error) {
  int width = 0, height = 0, channels = 0;
  if (stbi_info(path.c_str(), &width, &height, &channels) == 1) return true;
  *error = "cannot read picture " + path + ": " + reason();
  return false;
}

bool load_picture(const std::string& path, Picture* picture, std::string* error) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
  if (!pixels) {
    *error = "cannot read picture " + path + ": " + reason();
    return false;
  }
  picture->width = width;
  picture->height = height;
  picture->rgb.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
  stbi_image_free(pixels);
  return true;
}

Picture turned(const Picture& picture) {
  Picture result;
  result.width = picture.height;
  result.height = picture.width;
  result.rgb.resize(picture.rgb.size());
  // The left column, read upwards, becomes the top line.
  for (int line = 0; line < result.height; ++line)
    for (int column = 0; column < result.width; ++column)
      std::memcpy(
          &result.rgb[(static_cast<size_t>(line) * result.width + column) * 3],
          &picture
               .rgb[(static_cast<size_t>(picture.height - 1 - column) * picture.width + line) * 3],
          3);
  return result;
}

bool scaled(const Picture& picture, int width, int height, bool fit, Picture* result) {
  const int64_t w = picture.width, h = picture.height;
  const bool wider = w * height > h * width; // than the target's proportions
  if (!fit) {
    // The middle part of the target's proportions, scaled to cover it.
    int crop_w = wider ? rounded(double(h) * width / height) : static_cast<int>(w);
    int crop_h = wider ? static_cast<int>(h) : rounded(double(w) * height / width);
    if (crop_w > w) crop_w = static_cast<int>(w);
    if (crop_h > h) crop_h = static_cast<int>(h);
    return resample(picture, static_cast<int>(w - crop_w) / 2, static_cast<int>(h - crop_h) / 2,
                    crop_w, crop_h, width, height, result);
  }
  int inner_w = wider ? width : rounded(double(w) * height / h);
  int inner_h = wider ? rounded(double(h) * width / w) : height;
  if (inner_w > width) inner_w = width;
  if (inner_h > height) inner_h = height;
  Picture inner;
  if (!resample(picture, 0, 0, static_cast<int>(w), static_cast<int>(h), inner_w, inner_h, &inner))
    return false;
  result->width = width;
  result->height = height;
  result->rgb.assign(static_cast<size_t>(width) * height * 3, 0xFF);
  const int x = (width - inner_w) / 2, y = (height - inner_h) / 2;
  for (int line = 0; line < inner_h; ++line)
    std::memcpy(&result->rgb[(static_cast<size_t>(y + line) * width + x) * 3],
                &inner.rgb[static_cast<size_t>(line) * inner_w * 3],
                static_cast<size_t>(inner_w) * 3);
  return true;
}

std::vector<uint8_t> device_rows(const Picture& picture) {
  const size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> rows(stride * picture.height, 0);
  for (int k = 0; k < picture.height; ++k) {
    const uint8_t* from =
        &picture.rgb[static_cast<size_t>(picture.height - 1 - k) * picture.width * 3];
    uint8_t* to = &rows[k * stride];
    for (int j = 0; j < picture.width; ++j) {
      to[3 * j] = from[3 * j + 2];
      to[3 * j + 1] = from[3 * j + 1];
      to[3 * j + 2] = from[3 * j];
    }
  }
  return rows;
}

} // namespace veskctl
