// uWindowIdentity: the window's title in Latin-1, its class and its icons.
#include "uWindowIdentity.h"

#include <algorithm>
#include <cmath>

namespace {

// The star in the sun picture, in texels of its 1280 × 1280 design, rows counted
// from the bottom: the picture also holds a caption, which overlaps the lower
// trays' tips and is left out, and it is drawn 0.8 times as wide as it is shown.
constexpr TTexelRect StarTexels{236, 251, 1044, 1165};
constexpr std::int32_t SunDesignSide = 1280;
constexpr double SunShownStretch = 1.25;

// The instance name when the program's path has none: the installed program's.
constexpr std::string_view InstalledName = "nalvo-rumo-mrvel";

// The texels one pixel of the scaled picture covers along one axis: the first,
// and the share of the pixel each of them makes up (the shares add up to 1).
struct TCover {
    std::int32_t First = 0;
    std::vector<double> Shares;
};

// The covers of count pixels spread evenly over texels first to first + texels.
std::vector<TCover> Covers(std::int32_t first, std::int32_t texels, std::int32_t count)
{
    std::vector<TCover> covers(static_cast<std::size_t>(count));
    const double step = static_cast<double>(texels) / count;
    for (std::int32_t i = 0; i < count; ++i) {
        const double from = i * step;
        const double to = (i + 1) * step;
        const auto firstTexel = static_cast<std::int32_t>(std::floor(from));
        const auto endTexel = std::min(texels, static_cast<std::int32_t>(std::ceil(to)));
        TCover& cover = covers[static_cast<std::size_t>(i)];
        cover.First = first + firstTexel;
        for (std::int32_t t = firstTexel; t < endTexel; ++t)
            cover.Shares.push_back((std::min(to, t + 1.0) - std::max(from, static_cast<double>(t))) / step);
    }
    return covers;
}

// A channel value from 0 to 255, rounded.
std::uint32_t Channel(double value)
{
    return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

std::string Latin1FromUtf8(std::string_view utf8)
{
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            length = 4;
            code = lead & 0x07u;
        }
        bool wellFormed = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            wellFormed = (next & 0xC0u) == 0x80u;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (!wellFormed) {
            out += '?';
            ++i;
            continue;
        }
        out += code < 0x100 ? static_cast<char>(code) : '?';
        i += length;
    }
    return out;
}

std::string WMClassBytes(std::string_view programPath)
{
    const std::size_t slash = programPath.rfind('/');
    std::string bytes(slash == std::string_view::npos ? programPath : programPath.substr(slash + 1));
    if (bytes.empty())
        bytes = InstalledName;
    bytes += '\0';
    bytes += WindowClass;
    bytes += '\0';
    return bytes;
}

TIconImage ScaleToIcon(const std::uint8_t* bgra, std::int32_t width, std::int32_t height, TTexelRect source,
                       double stretchX, std::int32_t side)
{
    TIconImage icon;
    icon.Side = std::max(side, 0);
    icon.Pixels.assign(static_cast<std::size_t>(icon.Side) * static_cast<std::size_t>(icon.Side), 0);
    source.X0 = std::max(source.X0, 0);
    source.Y0 = std::max(source.Y0, 0);
    source.X1 = std::min(source.X1, width);
    source.Y1 = std::min(source.Y1, height);
    if (source.Empty() || icon.Side == 0 || !(stretchX > 0))
        return icon;

    // The rectangle's shown size, fitted into the square.
    const double shownWidth = (source.X1 - source.X0) * stretchX;
    const double shownHeight = source.Y1 - source.Y0;
    const double scale = icon.Side / std::max(shownWidth, shownHeight);
    const std::int32_t columns = std::clamp(static_cast<std::int32_t>(std::lround(shownWidth * scale)), 1, icon.Side);
    const std::int32_t rows = std::clamp(static_cast<std::int32_t>(std::lround(shownHeight * scale)), 1, icon.Side);
    const std::int32_t left = (icon.Side - columns) / 2;
    const std::int32_t top = (icon.Side - rows) / 2;
    const std::vector<TCover> across = Covers(source.X0, source.X1 - source.X0, columns);
    const std::vector<TCover> up = Covers(source.Y0, source.Y1 - source.Y0, rows);

    for (std::int32_t row = 0; row < rows; ++row) {
        // The icon's top row is the rectangle's last stored row.
        const TCover& vertical = up[static_cast<std::size_t>(rows - 1 - row)];
        for (std::int32_t column = 0; column < columns; ++column) {
            const TCover& horizontal = across[static_cast<std::size_t>(column)];
            double blue = 0, green = 0, red = 0, alpha = 0;
            for (std::size_t v = 0; v < vertical.Shares.size(); ++v) {
                const std::int64_t texelRow = vertical.First + static_cast<std::int64_t>(v);
                for (std::size_t h = 0; h < horizontal.Shares.size(); ++h) {
                    const std::int64_t texel = texelRow * width + horizontal.First + static_cast<std::int64_t>(h);
                    const std::uint8_t* p = bgra + texel * 4;
                    const double weight = vertical.Shares[v] * horizontal.Shares[h] * p[3];
                    blue += weight * p[0];
                    green += weight * p[1];
                    red += weight * p[2];
                    alpha += weight;
                }
            }
            std::uint32_t pixel = 0;
            if (alpha > 0)
                pixel = Channel(alpha) << 24 | Channel(red / alpha) << 16 | Channel(green / alpha) << 8 |
                        Channel(blue / alpha);
            icon.Pixels[static_cast<std::size_t>(top + row) * static_cast<std::size_t>(icon.Side) +
                        static_cast<std::size_t>(left + column)] = pixel;
        }
    }
    return icon;
}

std::vector<unsigned long> WindowIconItems(const TTexture& sun)
{
    std::vector<unsigned long> items;
    if (sun.Width <= 0 || sun.Height <= 0 ||
        sun.Pixels.Length() < static_cast<std::size_t>(sun.Width) * static_cast<std::size_t>(sun.Height) * 4)
        return items;
    // The star's place in a picture of another size than the design's.
    const auto across = [&](std::int32_t x) {
        return static_cast<std::int32_t>(std::lround(1.0 * x * sun.Width / SunDesignSide));
    };
    const auto up = [&](std::int32_t y) {
        return static_cast<std::int32_t>(std::lround(1.0 * y * sun.Height / SunDesignSide));
    };
    const TTexelRect star{across(StarTexels.X0), up(StarTexels.Y0), across(StarTexels.X1), up(StarTexels.Y1)};
    for (const std::int32_t side : IconSides) {
        const TIconImage icon = ScaleToIcon(sun.Pixels.Data(), sun.Width, sun.Height, star, SunShownStretch, side);
        items.push_back(static_cast<unsigned long>(icon.Side));
        items.push_back(static_cast<unsigned long>(icon.Side));
        items.insert(items.end(), icon.Pixels.begin(), icon.Pixels.end());
    }
    return items;
}
