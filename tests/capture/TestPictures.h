// Pictures for the writers' tests: noise that differs in every byte from frame to
// frame and pixel to pixel, and a bottom-up RGBA picture as a decoder gives it back.
#pragma once

#include <cstdint>
#include <vector>

// Picture n of noise, width x height RGBA.
inline std::vector<std::uint8_t> NoisePicture(int width, int height, int n)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t x = 777u + static_cast<std::uint32_t>(n) * 2654435761u;
    for (std::uint8_t& b : rgba) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 23);
    }
    return rgba;
}

// The bottom-up RGBA picture as a decoder gives it back: top-down RGB.
inline std::vector<std::uint8_t> TopDownRgb(const std::vector<std::uint8_t>& rgba, int width, int height)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c]);
    return rgb;
}
