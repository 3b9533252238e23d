// uWindowIdentity: what the demo's window tells the window manager about itself:
// its title in Latin-1 (UTF-8 is the program's own), its class, and its icon,
// scaled from the sun picture. Pure; depends on uGL (TTexture) and uShared.
#pragma once

#include "uGL.h"
#include "uShared.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The window's class, which the menu entry names as its StartupWMClass.
inline constexpr std::string_view WindowClass = "Nalvo-rumo-mrvel";

// UTF-8 text in Latin-1: a character below 256 becomes its byte, every other
// character and every byte that starts no well-formed character becomes "?".
std::string Latin1FromUtf8(std::string_view utf8);

// WM_CLASS's bytes: the instance name (the last part of the program's path, or
// the installed program's name when the path has none), a zero byte, the class
// and a zero byte.
std::string WMClassBytes(std::string_view programPath);

// A square ARGB picture, rows top first, a pixel's alpha in bits 24 to 31, then
// red, green and blue; colours are not premultiplied.
struct TIconImage {
    std::int32_t Side = 0;
    std::vector<std::uint32_t> Pixels;
};

// Scales a rectangle of a picture stored as BMP keeps it (blue, green, red, alpha;
// bottom row first) into a square of side pixels. The rectangle, shown stretchX
// times as wide as its texels, is fitted whole into the square and centred; each
// pixel is the average of the area it covers, its colours weighted by alpha. The
// rest of the square is transparent, all of it when the rectangle holds no texel.
TIconImage ScaleToIcon(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, TTexelRect source,
                       double stretchX, std::int32_t side);

// The sides of the window's icons: the sizes panels, task switchers and title
// bars ask for.
inline constexpr std::int32_t IconSides[] = {16, 32, 48, 64};

// The items of _NET_WM_ICON drawn from the sun picture: for each side, its width,
// its height and its pixels top row first, one pixel an item (Xlib takes items
// of 32 bits as longs). The icon shows the picture's star without its caption,
// as wide as the sun layer shows it. Empty when the picture holds fewer bytes
// than its size needs.
std::vector<unsigned long> WindowIconItems(const TTexture& sun);
