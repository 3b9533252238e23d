// The sky picture: a purple evening gradient, a warm glow where the sun hangs,
// a few stars and layers of soft clouds lit from the upper right. Depends on Cairo.
#include <cmath>

#include "draw.h"
#include "pictures.h"

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

// Paints the vertical gradient from the "sky" stops.
void PaintSky(cairo_t* cr, const TParams& params) {
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, Height);
  for (const auto& stop : params.All("sky")) {
    if (stop.size() != 2) throw std::runtime_error("sky: needs an offset and a colour");
    AddStop(sky, params.ToNumber(stop[0], "sky"), params.ToColour(stop[1], "sky"));
  }
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
}

// Paints the soft glow around the sun's place.
void PaintGlow(cairo_t* cr, const TParams& params) {
  const auto glow = params.All("glow").front();
  if (glow.size() != 5) throw std::runtime_error("glow: needs x, y, radius, colour and strength");
  const double x = params.ToNumber(glow[0], "glow");
  const double y = params.ToNumber(glow[1], "glow");
  const double radius = params.ToNumber(glow[2], "glow");
  const TColour colour = params.ToColour(glow[3], "glow");
  const double strength = params.ToNumber(glow[4], "glow");
  cairo_pattern_t* light = cairo_pattern_create_radial(x, y, 0, x, y, radius);
  AddStop(light, 0.0, colour, strength);
  AddStop(light, 0.35, colour, strength * 0.45);
  AddStop(light, 1.0, colour, 0.0);
  cairo_set_source(cr, light);
  cairo_paint(cr);
  cairo_pattern_destroy(light);
}

// Scatters small stars over the dark upper sky, fainter towards the horizon.
void PaintStars(cairo_t* cr, const TParams& params, TSeededRandom& random) {
  const int count = params.Int("stars");
  const TColour colour = params.Colour("star_colour");
  for (int i = 0; i < count; ++i) {
    const double depth = std::pow(random.Uniform(0, 1), 1.6);  // more stars high up
    const double x = random.Uniform(0, Width);
    const double y = depth * Height * 0.6;
    const double alpha = (1.0 - depth) * random.Uniform(0.35, 1.0);
    const double radius = random.Uniform(0.8, 2.0);
    SetColour(cr, colour, alpha);
    cairo_arc(cr, x, y, radius, 0, 2 * M_PI);
    cairo_fill(cr);
    if (radius > 1.75 && depth < 0.3) {  // a few bright ones twinkle
      SoftPuff(cr, x, y, radius * 5, radius * 5, colour, alpha * 0.35);
      cairo_set_line_width(cr, 1.2);
      SetColour(cr, colour, alpha * 0.6);
      cairo_move_to(cr, x - radius * 6, y);
      cairo_line_to(cr, x + radius * 6, y);
      cairo_move_to(cr, x, y - radius * 6);
      cairo_line_to(cr, x, y + radius * 6);
      cairo_stroke(cr);
    }
  }
}

// One cloud: a row of puffs, highest in the middle, drawn as shadow, body and
// sunlit top so that it reads as a lit volume rather than a smudge.
void PaintCloud(cairo_t* cr, TSeededRandom& random, double cx, double cy, double radius,
                const TColour& shadow, const TColour& body, const TColour& light,
                double opacity) {
  struct TPuff {
    double X, Y, R;
  };
  const double cloudWidth = radius * random.Uniform(4.0, 8.0);
  const int count = int(cloudWidth / (radius * 0.55)) + 2;
  TPuff puffs[64];
  const int used = count < 64 ? count : 64;
  for (int j = 0; j < used; ++j) {
    const double t = double(j) / double(used - 1);
    const double bump = std::sin(M_PI * t);
    puffs[j] = {cx - cloudWidth / 2 + t * cloudWidth + random.Uniform(-0.2, 0.2) * radius,
                cy - bump * radius * random.Uniform(0.25, 0.75),
                radius * (0.5 + 0.6 * bump) * random.Uniform(0.8, 1.2)};
  }
  for (int j = 0; j < used; ++j)
    SoftPuff(cr, puffs[j].X, puffs[j].Y + puffs[j].R * 0.35, puffs[j].R * 1.7, puffs[j].R * 0.8,
             shadow, opacity * 0.9);
  for (int j = 0; j < used; ++j)
    SoftPuff(cr, puffs[j].X, puffs[j].Y, puffs[j].R * 1.5, puffs[j].R * 0.85, body, opacity);
  for (int j = 0; j < used; ++j)
    SoftPuff(cr, puffs[j].X + puffs[j].R * 0.2, puffs[j].Y - puffs[j].R * 0.3, puffs[j].R * 1.0,
             puffs[j].R * 0.5, light, opacity * 0.75);
}

// Paints every cloud layer, back to front.
void PaintClouds(cairo_t* cr, const TParams& params, TSeededRandom& random) {
  for (const auto& layer : params.All("clouds")) {
    if (layer.size() != 8)
      throw std::runtime_error(
          "clouds: needs centre, spread, count, radius, shadow, body, light and opacity");
    const double centre = params.ToNumber(layer[0], "clouds") * Height;
    const double spread = params.ToNumber(layer[1], "clouds") * Height;
    const int count = int(params.ToNumber(layer[2], "clouds"));
    const double radius = params.ToNumber(layer[3], "clouds");
    const TColour shadow = params.ToColour(layer[4], "clouds");
    const TColour body = params.ToColour(layer[5], "clouds");
    const TColour light = params.ToColour(layer[6], "clouds");
    const double opacity = params.ToNumber(layer[7], "clouds");
    for (int i = 0; i < count; ++i) {
      // Spread the clouds evenly across with some jitter, so no stretch of sky is empty.
      const double x = (i + random.Uniform(0.1, 0.9)) * (Width + 400.0) / count - 200.0;
      const double y = centre + random.Uniform(-1, 1) * spread;
      PaintCloud(cr, random, x, y, radius * random.Uniform(0.8, 1.25), shadow, body, light,
                 opacity);
    }
  }
}

// Lowers the alpha towards the corners; over the black cleared frame that darkens them.
void FadeCorners(cairo_t* cr, const TParams& params) {
  const double edge = params.Number("edge_alpha") / 255.0;
  cairo_pattern_t* fade = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  cairo_matrix_t matrix;
  // Map the picture onto a unit circle whose rim passes through the corners.
  cairo_matrix_init_scale(&matrix, 1.0 / (Width / 2.0 * M_SQRT2), 1.0 / (Height / 2.0 * M_SQRT2));
  cairo_matrix_translate(&matrix, -Width / 2.0, -Height / 2.0);
  cairo_pattern_set_matrix(fade, &matrix);
  cairo_pattern_set_extend(fade, CAIRO_EXTEND_PAD);
  cairo_pattern_add_color_stop_rgba(fade, 0.0, 0, 0, 0, 1.0);
  cairo_pattern_add_color_stop_rgba(fade, 0.72, 0, 0, 0, 1.0);
  cairo_pattern_add_color_stop_rgba(fade, 1.0, 0, 0, 0, edge);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
  cairo_set_source(cr, fade);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_pattern_destroy(fade);
}

}  // namespace

// Draws the sky.
TCanvas DrawBackground(const TParams& params) {
  TCanvas canvas(Width, Height);
  cairo_t* cr = canvas.Context();
  TSeededRandom random(uint64_t(params.Int("seed")));
  PaintSky(cr, params);
  PaintGlow(cr, params);
  PaintStars(cr, params, random);
  PaintClouds(cr, params, random);
  FadeCorners(cr, params);
  return canvas;
}
