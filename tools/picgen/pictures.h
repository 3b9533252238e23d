// The five pictures of the demo, each drawn from its parameter file onto a
// canvas of its catalogue size. Depends on the canvas and the parameters.
#pragma once

#include <string>

#include "canvas.h"
#include "params.h"

// 1920 x 1080: a purple evening sky with layered soft clouds; alpha never below 140.
TCanvas DrawBackground(const TParams& params);
// 640 x 480: a croquette in a white paper tray, seen from the side, transparent around it.
TCanvas DrawBoat(const TParams& params);
// 1920 x 1080: a grey start-up screen with a dark abstract logo and a spinner; opaque.
TCanvas DrawBoot(const TParams& params);
// 1280 x 1280: five snack trays as a five-pointed star with a caption; transparent around.
TCanvas DrawSun(const TParams& params, const std::string& fontPath);
// side x side: the sun's star of snack trays alone (no caption, not squeezed),
// centred and filling the square, transparent around: the desktop icon.
TCanvas DrawIcon(const TParams& params, int side);
// 1920 x 1080: a dark tree line in the lowest rows, transparent above.
TCanvas DrawWater(const TParams& params);
