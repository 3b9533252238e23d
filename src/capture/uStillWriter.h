// uStillWriter: writes one captured picture as a PNG file (RGB, 8 bits a channel,
// no alpha) with FFmpeg's PNG encoder, under a temporary name beside OUTPUT until
// it is complete. Depends on uCaptureOptions, uOutputFile and uAVHandles.
#pragma once

#include "uCaptureOptions.h"
#include "uOutputFile.h"

#include <cstdint>
#include <memory>
#include <string>

class TStillWriter {
public:
    // Opens a temporary file beside options.Output and sets up the encoder for a
    // picture of options.Width x options.Height; throws ECaptureError naming the
    // path or the part of FFmpeg and the reason.
    explicit TStillWriter(const TCaptureOptions& options);
    // The picture: Width*Height RGBA pixels, rows bottom-up as glReadPixels returns
    // them, stride Width*4; its alpha is dropped. Encodes it and writes the PNG into
    // the temporary file. Once only.
    void WritePicture(const std::uint8_t* rgbaBottomUp);
    // fsyncs and renames the temporary file onto Output (replacing an existing file
    // only now). Returns the output's size in bytes.
    std::int64_t Finish();
    // Without Finish, removes the temporary file. Never throws.
    ~TStillWriter();
    const std::string& TemporaryPath() const;

    TStillWriter(const TStillWriter&) = delete;
    TStillWriter& operator=(const TStillWriter&) = delete;

private:
    // The FFmpeg objects and the file, kept out of this header.
    struct TState;
    std::unique_ptr<TState> State;
};
