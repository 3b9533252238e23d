// Drawing helpers: random numbers, colours and paths.
#include "draw.h"

#include <algorithm>
#include <cmath>

// Produces repeatable random numbers, blends colours, and builds and paints shapes on a Cairo
// context. The path functions only append geometry, so the caller fills, strokes or clips
// afterwards, while SoftPuff paints by itself. Each draw advances the generator's one state word,
// so adding or reordering draws changes whatever is drawn later.
uint64_t TSeededRandom::Next() {
  uint64_t z = (State_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double TSeededRandom::Uniform(double low, double high) {
  // Dropping 11 bits leaves 53, which a double holds exactly; times 2^-53 that gives a fraction
  // from 0 to just under 1.
  return low + (high - low) * double(Next() >> 11) * 0x1.0p-53;
}

// count must be positive, since zero would divide by zero.
int TSeededRandom::Below(int count) { return int(Next() % uint64_t(count)); }

TColour Mix(const TColour& a, const TColour& b, double t) {
  return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

TColour Scale(const TColour& colour, double factor) {
  return {std::min(1.0, colour.R * factor), std::min(1.0, colour.G * factor),
          std::min(1.0, colour.B * factor)};
}

void SetColour(cairo_t* cr, const TColour& colour, double alpha) {
  cairo_set_source_rgba(cr, colour.R, colour.G, colour.B, alpha);
}

void AddStop(cairo_pattern_t* pattern, double offset, const TColour& colour, double alpha) {
  cairo_pattern_add_color_stop_rgba(pattern, offset, colour.R, colour.G, colour.B, alpha);
}

void RoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius) {
  // Keeps corner arcs from overlapping: a 40 by 10 box with radius 8 gets 5.
  radius = std::min({radius, w / 2, h / 2});
  cairo_new_sub_path(cr);
  // With y pointing down, growing angles run clockwise; cairo_arc draws the straight edge from the
  // previous corner itself.
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void CapsulePath(cairo_t* cr, double x, double y, double w, double h) {
  RoundedRectPath(cr, x, y, w, h, std::min(w, h) / 2);
}

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr);
  // The path survives the restore, so a later stroke keeps an even width instead of being
  // stretched by rx and ry.
  cairo_restore(cr);
}

void FillAndOutline(cairo_t* cr, const TColour& fill, const TColour& outline, double width) {
  SetColour(cr, fill);
  // A plain fill would clear the path and leave the stroke nothing to draw.
  cairo_fill_preserve(cr);
  SetColour(cr, outline);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

void SoftPuff(cairo_t* cr, double cx, double cy, double rx, double ry, const TColour& colour,
              double alpha) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  // The gradient has radius 1 and is stretched to rx by ry by the scale above.
  cairo_pattern_t* glow = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  AddStop(glow, 0.0, colour, alpha);
  AddStop(glow, 0.45, colour, alpha * 0.8);
  AddStop(glow, 1.0, colour, 0.0);
  cairo_set_source(cr, glow);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_pattern_destroy(glow);
  cairo_restore(cr);
}
