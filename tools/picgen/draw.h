// Drawing helpers shared by the pictures: a seeded random generator, colour
// arithmetic and the path shapes the cartoon style is built from. Depends on Cairo.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "params.h"

// A small seeded generator (splitmix64): the same seed gives the same pictures
// on every build, with no clock and no shared global state.
class TSeededRandom {
public:
  explicit TSeededRandom(uint64_t seed) : State_(seed) {}
  // The next 64 random bits.
  uint64_t Next();
  // A uniform double in [low, high).
  double Uniform(double low, double high);
  // A uniform whole number in [0, count).
  int Below(int count);

private:
  uint64_t State_;
};

// Mixes two colours: t = 0 gives a, t = 1 gives b.
TColour Mix(const TColour& a, const TColour& b, double t);
// Scales a colour's channels (below 1 darkens, above 1 lightens, clamped).
TColour Scale(const TColour& colour, double factor);

// Sets an opaque or translucent solid source.
void SetColour(cairo_t* cr, const TColour& colour, double alpha = 1.0);
// Adds a colour stop to a gradient.
void AddStop(cairo_pattern_t* pattern, double offset, const TColour& colour, double alpha = 1.0);

// Adds a rectangle with rounded corners to the path.
void RoundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius);
// Adds a capsule (a rectangle whose short ends are half circles) to the path.
void CapsulePath(cairo_t* cr, double x, double y, double w, double h);
// Adds an ellipse centred at (cx, cy) to the path.
void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry);

// Fills the current path with colour, then strokes it with a dark outline of the given width.
void FillAndOutline(cairo_t* cr, const TColour& fill, const TColour& outline, double width);

// Paints a soft elliptical puff: colour at full alpha in the middle fading to nothing at the rim.
void SoftPuff(cairo_t* cr, double cx, double cy, double rx, double ry, const TColour& colour,
              double alpha);
