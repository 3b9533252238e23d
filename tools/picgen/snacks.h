// Snacks and paper trays in one cartoon style: thick dark outlines, simple
// gradients, crumb texture. Shared by the boat and the sun pictures. Depends on Cairo.
#pragma once

#include <cairo.h>

#include <string>

#include "draw.h"

enum class TSnack { Croquette, Frikandel, Bitterballen, Fries };

// Reads a snack's name as used in the parameter files; throws for an unknown one.
TSnack SnackByName(const std::string& name);

// Draws a snack lying lengthwise in the box (x, y, w, h); the same drawing serves
// the side view and the view from above. outline is the width of the dark contour.
void DrawSnack(cairo_t* cr, TSnack snack, double x, double y, double w, double h,
               double outline, TSeededRandom& random);

// Draws an oblong paper tray seen from above, filling the box (x, y, w, h), and
// returns the inner floor where the snack goes through the last four arguments.
void DrawTrayFromAbove(cairo_t* cr, double x, double y, double w, double h, double outline,
                       double& floorX, double& floorY, double& floorW, double& floorH);

// A paper tray seen from the side, a little from above, in two layers so a snack
// can lie in it: first the opening (the inside visible over the front wall), then,
// over the snack, the front wall. The rim's middle is at (cx, rimY).
struct TSideTray {
  double CentreX, RimY;  // middle of the rim
  double TopWidth, BottomWidth, Depth, OpeningHeight, Outline;
};
void DrawTrayOpening(cairo_t* cr, const TSideTray& tray);
void DrawTrayFront(cairo_t* cr, const TSideTray& tray);
