// picgen: draws one of the demo's pictures and writes it as a 32-bit BMP.
//   picgen NAME PARAMETERS OUTPUT [FONT]
// NAME is background, boat, boot, sun or water; sun also needs the TrueType FONT.
#include <cstdio>
#include <exception>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: picgen background|boat|boot|sun|water PARAMETERS OUTPUT [FONT]\n");
    return 2;
  }
  try {
    const TParams params = TParams::Load(argv[2]);
    Draw(argv[1], params, argc == 5 ? argv[4] : "").WriteBMP(argv[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "picgen: %s\n", error.what());
    return 1;
  }
  return 0;
}
