// Reading the capture's videos back for the tests: every stream's parameters, every
// decoded picture as top-down RGB and the sound as interleaved 16-bit samples, through
// FFmpeg's own demuxers and decoders; and the ffmpeg program's frame checksums.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TDecodedVideo {
    int VideoStreams = 0;
    int AudioStreams = 0;
    std::string VideoCodec;    // FFmpeg's codec names: "ffv1", "h264"
    std::string PixelFormat;   // "bgr0", "yuv420p"
    std::string ColourSpace;   // "bt709", "gbr", ...
    int Width = 0;
    int Height = 0;
    int RateNum = 0;           // the stream's frame rate
    int RateDen = 0;
    std::vector<std::vector<std::uint8_t>> Pictures;  // Width*Height*3 bytes each, top row first
    std::vector<std::int64_t> PictureTimesMs;         // each picture's time in milliseconds
    std::string AudioCodec;    // "flac", "aac"
    std::string SampleFormat;  // "s16", "fltp"
    int SampleRate = 0;
    int Channels = 0;
    std::vector<std::int16_t> Samples;  // interleaved, converted to s16 only when not stored as s16
};

// Demuxes and decodes the whole file; a failure is a test failure with FFmpeg's reason.
TDecodedVideo DecodeVideo(const std::string& path);

// The output of "ffmpeg -i path -f framemd5 -": one checksum line per decoded picture and sound frame.
std::string FrameChecksums(const std::string& path);
