// The start-up picture: a grey screen with a dark abstract logo of our own in
// the middle and a spinner of fading dots below it; fully opaque. Depends on Cairo.
#include <cmath>

#include "draw.h"
#include "pictures.h"

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

// The logo: three interlocked rounded blades turning about the middle, cut by
// a ring, so it reads as a mark without being any letter or known emblem.
void DrawLogo(cairo_t* cr, double cx, double cy, double size, const TColour& ink,
              const TColour& ground) {
  for (int i = 0; i < 3; ++i) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, i * 2 * M_PI / 3 - M_PI / 2);
    // A blade: a teardrop from the centre outwards, bent to one side.
    cairo_move_to(cr, 0, 0);
    cairo_curve_to(cr, size * 0.35, -size * 0.55, size * 1.0, -size * 0.35, size * 0.95, 0);
    cairo_curve_to(cr, size * 0.9, size * 0.3, size * 0.45, size * 0.2, 0, 0);
    cairo_close_path(cr);
    cairo_restore(cr);
  }
  SetColour(cr, ink);
  cairo_fill(cr);
  // A ring in the ground colour separates the blades from the hub.
  cairo_arc(cr, cx, cy, size * 0.3, 0, 2 * M_PI);
  SetColour(cr, ground);
  cairo_set_line_width(cr, size * 0.09);
  cairo_stroke(cr);
  cairo_arc(cr, cx, cy, size * 0.16, 0, 2 * M_PI);
  SetColour(cr, ink);
  cairo_fill(cr);
}

// The spinner: a ring of dots, darkest at the head, fading along the tail.
void DrawSpinner(cairo_t* cr, double cx, double cy, double radius, const TColour& ink,
                 const TColour& ground) {
  constexpr int Dots = 12;
  for (int i = 0; i < Dots; ++i) {
    const double angle = -M_PI / 2 + i * 2 * M_PI / Dots;
    const double fade = double(i) / (Dots - 1);
    SetColour(cr, Mix(ink, ground, fade * 0.85));
    cairo_arc(cr, cx + std::cos(angle) * radius, cy + std::sin(angle) * radius,
              radius * (0.2 - 0.08 * fade), 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

}  // namespace

// Draws the start-up screen.
TCanvas DrawBoot(const TParams& params) {
  TCanvas canvas(Width, Height);
  cairo_t* cr = canvas.Context();
  const TColour ground = params.Colour("ground");
  const TColour ink = params.Colour("ink");

  // A faint lighter middle keeps the flat grey from looking dead.
  cairo_pattern_t* fill = cairo_pattern_create_radial(Width / 2.0, Height * 0.45, 0, Width / 2.0,
                                                      Height * 0.45, Width * 0.6);
  AddStop(fill, 0.0, Scale(ground, 1.08));
  AddStop(fill, 1.0, Scale(ground, 0.92));
  cairo_set_source(cr, fill);
  cairo_paint(cr);
  cairo_pattern_destroy(fill);

  const double logoY = params.Number("logo_y");
  DrawLogo(cr, Width / 2.0, logoY, params.Number("logo_size"), ink, ground);
  DrawSpinner(cr, Width / 2.0, params.Number("spinner_y"), params.Number("spinner_radius"), ink,
              ground);
  return canvas;
}
