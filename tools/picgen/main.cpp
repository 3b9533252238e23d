// picgen: draws one of the demo's pictures and writes it as a 32-bit BMP, or the
// desktop icon as a PNG.
//   picgen NAME PARAMETERS OUTPUT [FONT]
//   picgen icon PARAMETERS OUTPUT SIDE
// NAME is background, boat, boot, sun or water; sun also needs the TrueType FONT.
// The icon is the sun's star (drawn from the sun's parameters), SIDE pixels square.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "pictures.h"

namespace {

// Draws the named picture, or throws if the name is unknown.
TCanvas Draw(const std::string& name, const TParams& params, const std::string& font) {
  if (name == "background") return DrawBackground(params);
  if (name == "boat") return DrawBoat(params);
  if (name == "boot") return DrawBoot(params);
  if (name == "water") return DrawWater(params);
  if (name == "sun") {
    if (font.empty()) throw std::runtime_error("the sun picture needs the font file");
    return DrawSun(params, font);
  }
  throw std::runtime_error("unknown picture '" + name + "'");
}

// The icon's side from its argument: a whole number, nothing else.
int IconSide(const std::string& text) {
  size_t used = 0;
  int side = 0;
  try {
    side = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size())
    throw std::runtime_error("icon: '" + text + "' is not a side in pixels");
  return side;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr,
                 "usage: picgen background|boat|boot|sun|water PARAMETERS OUTPUT [FONT]\n"
                 "       picgen icon PARAMETERS OUTPUT.png SIDE\n");
    return 2;
  }
  try {
    const TParams params = TParams::Load(argv[2]);
    if (std::string(argv[1]) == "icon") {
      if (argc != 5) throw std::runtime_error("icon: needs the side in pixels");
      DrawIcon(params, IconSide(argv[4])).WritePNG(argv[3]);
    } else {
      Draw(argv[1], params, argc == 5 ? argv[4] : "").WriteBMP(argv[3]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "picgen: %s\n", error.what());
    return 1;
  }
  return 0;
}
