// Canvas: one Cairo ARGB32 image surface and its drawing context, and the
// writers that store it as a 32-bit bottom-up BMP with straight alpha or as a
// PNG (for the desktop icon). Depends on Cairo.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TCairoSurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct TCairoContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

class TCanvas {
public:
  // Creates a fully transparent canvas of the given size.
  TCanvas(int width, int height);

  cairo_t* Context() const { return Context_.get(); }
  int Width() const { return Width_; }
  int Height() const { return Height_; }

  // Returns the whole file: headers plus pixels, rows bottom-up, B,G,R,A with straight alpha.
  std::vector<uint8_t> EncodeBMP() const;
  // Writes EncodeBMP() to path; throws std::runtime_error when the file cannot be written.
  void WriteBMP(const std::string& path) const;
  // Writes the canvas as an RGBA PNG (Cairo's writer: no time stamp, the same bytes
  // every build); throws std::runtime_error when the file cannot be written.
  void WritePNG(const std::string& path) const;

private:
  int Width_;
  int Height_;
  std::unique_ptr<cairo_surface_t, TCairoSurfaceDeleter> Surface_;
  std::unique_ptr<cairo_t, TCairoContextDeleter> Context_;
};
