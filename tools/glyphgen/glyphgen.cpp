// glyphgen: the build-time renderer of the glyph set. Opens the font with
// FreeType at the demo's size and writes the glyphs of codes 0 to 255, as the
// atlas generator would render them, to a file. Depends on uFont and uGlyphSet.
//
//   glyphgen <font.ttf> <size in points> <output>
#include "uGlyphSet.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: glyphgen <font.ttf> <size in points> <output>\n";
        return 2;
    }
    const std::string font = argv[1];
    char* end = nullptr;
    const long size = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || size <= 0 || size > 10000) {
        std::cerr << "glyphgen: the size " << argv[2] << " is not a whole number of points from 1 to 10000\n";
        return 2;
    }
    const int fd = open(font.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::cerr << "glyphgen: cannot open " << font << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    try {
        TGlyphSet set;
        WithFontFace(fd, font, static_cast<std::int32_t>(size), {},
                     [&set](std::int32_t lineHeight, const TGlyphSource& source) {
                         set = KeepGlyphs(lineHeight, source);
                     });
        close(fd);
        const std::string bytes = EncodeGlyphSet(set);
        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::cerr << "glyphgen: cannot write " << argv[3] << "\n";
            return 1;
        }
    } catch (const EMorvelError& e) {
        std::cerr << "glyphgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
