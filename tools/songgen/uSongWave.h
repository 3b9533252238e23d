// uSongWave: turns the rendered song into the bytes of a canonical 16-bit PCM
// RIFF/WAVE file with a small ID3v2.3 tag (title, artist) in an "id3 " chunk.
// Depends on uSynth for the sound type.
#pragma once

#include "uSynth.h"

#include <cstdint>
#include <string>
#include <vector>

// The size of the "id3 " chunk's body: the tag, padded with zeros to fit.
inline constexpr std::uint32_t SongTagBodySize = 58;

// The whole file: header, frames (rounded to 16 bits), then the tag chunk.
// Throws std::runtime_error when the title and artist do not fit the tag.
std::vector<std::uint8_t> EncodeSongWave(const TStereoSound& sound, std::uint32_t sampleRate,
                                         const std::string& title, const std::string& artist);

// Writes the bytes to path (through a temporary name, so a failed run leaves no
// half file); throws std::runtime_error on failure.
void WriteSongFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
