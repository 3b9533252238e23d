// Canvas: Cairo surface ownership, the BMP writer (14-byte file header,
// 56-byte information header with bit-field masks, pixels at offset 70) and the PNG writer.
#include "canvas.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t InfoHeaderSize = 56;
constexpr uint32_t PixelOffset = FileHeaderSize + InfoHeaderSize;
constexpr uint32_t PixelsPerMetre = 2835;  // 72 dots per inch

// Stores a 16-bit little-endian number at offset.
void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes[offset] = uint8_t(value);
  bytes[offset + 1] = uint8_t(value >> 8);
}

// Stores a 32-bit little-endian number at offset.
void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

// Undoes Cairo's premultiplication of one colour channel, rounding to nearest.
uint8_t Unpremultiply(uint32_t channel, uint32_t alpha) {
  uint32_t value = (channel * 255 + alpha / 2) / alpha;
  return uint8_t(value > 255 ? 255 : value);
}

}  // namespace

// Creates the surface and context; Cairo starts it cleared to transparent black.
TCanvas::TCanvas(int width, int height)
    : Width_(width), Height_(height),
      Surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      Context_(cairo_create(Surface_.get())) {
  if (cairo_surface_status(Surface_.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_status(Context_.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot create a " + std::to_string(width) + "x" +
                             std::to_string(height) + " Cairo surface");
}

// Builds the BMP bytes from the surface.
std::vector<uint8_t> TCanvas::EncodeBMP() const {
  if (cairo_status(Context_.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("drawing failed: ") +
                             cairo_status_to_string(cairo_status(Context_.get())));
  cairo_surface_flush(Surface_.get());
  const uint32_t imageSize = 4u * uint32_t(Width_) * uint32_t(Height_);
  std::vector<uint8_t> bytes(PixelOffset + imageSize, 0);

  bytes[0] = 'B';
  bytes[1] = 'M';
  Put32(bytes, 2, PixelOffset + imageSize);
  Put32(bytes, 10, PixelOffset);
  Put32(bytes, 14, InfoHeaderSize);
  Put32(bytes, 18, uint32_t(Width_));
  Put32(bytes, 22, uint32_t(Height_));  // positive: bottom row first
  Put16(bytes, 26, 1);
  Put16(bytes, 28, 32);
  Put32(bytes, 30, 3);  // bit fields
  Put32(bytes, 34, imageSize);
  Put32(bytes, 38, PixelsPerMetre);
  Put32(bytes, 42, PixelsPerMetre);
  Put32(bytes, 54, 0x00FF0000u);
  Put32(bytes, 58, 0x0000FF00u);
  Put32(bytes, 62, 0x000000FFu);
  Put32(bytes, 66, 0xFF000000u);

  // Cairo keeps each pixel as one native 32-bit word A,R,G,B with colour
  // premultiplied by alpha, top row first; the BMP wants straight alpha, bottom row first.
  const unsigned char* data = cairo_image_surface_get_data(Surface_.get());
  const int stride = cairo_image_surface_get_stride(Surface_.get());
  size_t out = PixelOffset;
  for (int row = Height_ - 1; row >= 0; --row) {
    const auto* line = reinterpret_cast<const uint32_t*>(data + size_t(row) * size_t(stride));
    for (int x = 0; x < Width_; ++x) {
      const uint32_t pixel = line[x];
      const uint32_t a = pixel >> 24;
      if (a != 0) {
        bytes[out + 0] = Unpremultiply(pixel & 0xFF, a);
        bytes[out + 1] = Unpremultiply((pixel >> 8) & 0xFF, a);
        bytes[out + 2] = Unpremultiply((pixel >> 16) & 0xFF, a);
        bytes[out + 3] = uint8_t(a);
      }  // a fully transparent pixel stays 0,0,0,0
      out += 4;
    }
  }
  return bytes;
}

// Writes the picture to a file. It goes to a side file first and is renamed
// into place, so an interrupted build never leaves a short picture that looks up to date.
void TCanvas::WriteBMP(const std::string& path) const {
  const std::vector<uint8_t> bytes = EncodeBMP();
  const std::string partial = path + ".partial";
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot create " + partial);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  file.close();
  if (!file || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

// Writes the PNG beside its place first and renames it in, as WriteBMP does.
void TCanvas::WritePNG(const std::string& path) const {
  if (cairo_status(Context_.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("drawing failed: ") +
                             cairo_status_to_string(cairo_status(Context_.get())));
  cairo_surface_flush(Surface_.get());
  const std::string partial = path + ".partial";
  if (cairo_surface_write_to_png(Surface_.get(), partial.c_str()) != CAIRO_STATUS_SUCCESS ||
      std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}
