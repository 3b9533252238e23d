// uSongWave: the WAV and ID3 byte layout of the song file.
// Depends on uSynth for the sound type.
#include "uSongWave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

void PutText(std::vector<std::uint8_t>& out, const char* text)
{
    for (; *text; ++text)
        out.push_back(std::uint8_t(*text));
}

// Emits the low byte first, so 44 in four bytes becomes 2C 00 00 00. At most four bytes make
// sense, as the value has 32 bits.
void PutLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

// One ID3v2.3 text frame: id, size, no flags, ISO-8859-1 text.
void PutTextFrame(std::vector<std::uint8_t>& out, const char* id, const std::string& text)
{
    PutText(out, id);
    // The frame size counts the encoding byte and the text but not the ten header bytes. ID3v2.3
    // stores it as plain big-endian, unlike the syncsafe size in the tag header.
    PutBE32(out, std::uint32_t(text.size() + 1));
    PutLE(out, 0, 2);
    out.push_back(0);
    out.insert(out.end(), text.begin(), text.end());
}

// Rounds a sample to 16 bits, clamping the range.
std::int16_t ToPcm16(float sample)
{
    // Full scale 1.0 becomes 32767 and -1.0 becomes -32767; -32768 is reached only by input below
    // -1.0.
    long value = std::lround(double(sample) * 32767.0);
    return std::int16_t(std::clamp(value, -32768L, 32767L));
}

} // namespace

std::vector<std::uint8_t> EncodeSongWave(const TStereoSound& sound, std::uint32_t sampleRate,
                                         const std::string& title, const std::string& artist)
{
    constexpr std::uint32_t tagHeader = 10, frameHeader = 10;
    const std::uint32_t frames = std::uint32_t(sound.Left.size());
    const std::uint32_t dataBytes = frames * 4;
    // The two frames take 22 bytes besides their text and the tag header 10, so title and artist
    // together may have 26 bytes. Without this check the final resize would cut the tag off
    // instead of padding it.
    const std::uint32_t tagFrames = std::uint32_t(std::size_t{2} * (frameHeader + 1) + title.size() + artist.size());
    if (tagHeader + tagFrames > SongTagBodySize)
        throw std::runtime_error("title and artist are too long for the tag");
    if (sound.Right.size() != sound.Left.size())
        throw std::runtime_error("the channels differ in length");

    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes + 8 + SongTagBodySize);
    PutText(out, "RIFF");
    // A RIFF size leaves out its own first eight bytes: one stereo frame gives 4 + 102 = 106 in a
    // file of 114 bytes.
    PutLE(out, 44 - 8 + dataBytes + 8 + SongTagBodySize, 4);
    PutText(out, "WAVE");
    PutText(out, "fmt ");
    PutLE(out, 16, 4);
    PutLE(out, 1, 2);               // integer PCM
    PutLE(out, 2, 2);               // channels
    PutLE(out, sampleRate, 4);
    PutLE(out, sampleRate * 4, 4);  // byte rate
    PutLE(out, 4, 2);               // block align
    PutLE(out, 16, 2);              // bits per sample
    PutText(out, "data");
    PutLE(out, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        PutLE(out, std::uint16_t(ToPcm16(sound.Left[i])), 2);
        PutLE(out, std::uint16_t(ToPcm16(sound.Right[i])), 2);
    }

    PutText(out, "id3 ");
    PutLE(out, SongTagBodySize, 4);
    const std::size_t tagStart = out.size();
    const std::uint32_t tagSize = SongTagBodySize - tagHeader; // frames and padding
    PutText(out, "ID3");
    out.push_back(3);
    out.push_back(0);
    out.push_back(0);
    // The tag size excludes the tag header, so 58 - 10 = 48 is written as 00 00 00 30.
    for (int shift = 21; shift >= 0; shift -= 7) // syncsafe: 7 bits per byte
        out.push_back(std::uint8_t((tagSize >> shift) & 0x7F));
    PutTextFrame(out, "TIT2", title);
    PutTextFrame(out, "TPE1", artist);
    out.resize(tagStart + SongTagBodySize, 0);
    return out;
}

void WriteSongFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot create " + temporary);
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first in the expression so that it runs even after a short write, and its
    // result counts because buffered bytes may fail only then.
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw std::runtime_error("cannot write " + path);
    }
}
