// The boat picture: one snack lying in a white paper tray, seen from the side,
// on a fully transparent surround. Depends on the snack and tray shapes.
#include <stdexcept>

#include "pictures.h"
#include "snacks.h"

// Draws the boat.
TCanvas DrawBoat(const TParams& params) {
  TCanvas canvas(640, 480);
  cairo_t* cr = canvas.Context();
  TSeededRandom random(uint64_t(params.Int("seed")));

  const auto tray = params.All("tray").front();
  const auto box = params.All("snack_box").front();
  if (tray.size() != 7 || box.size() != 4)
    throw std::runtime_error("boat: tray needs 7 numbers and snack_box 4");
  const auto number = [&](const std::string& value) { return params.ToNumber(value, "tray"); };
  const TSideTray side{number(tray[0]), number(tray[1]), number(tray[2]), number(tray[3]),
                       number(tray[4]), number(tray[5]), number(tray[6])};

  DrawTrayOpening(cr, side);
  DrawSnack(cr, SnackByName(params.Text("snack")), number(box[0]), number(box[1]),
            number(box[2]), number(box[3]), side.Outline, random);
  DrawTrayFront(cr, side);
  return canvas;
}
