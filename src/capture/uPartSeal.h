// uPartSeal: a part's digest of its own pictures, which only the finished file
// can tell, written into the place that its tags kept for it: the tag is written
// with the muxer's header holding PendingDigest, and SealPart replaces that value
// in the finished file, in the .mp4's movie box or the .mkv's Tags element (whose
// CRC-32 it computes again). Depends on uCaptureOptions, uPartFile, uOutputFile
// and libavutil.
#pragma once

#include "uCaptureOptions.h"

#include <string>

// What the pictures' digest tag holds until SealPart: as long as a digest.
inline constexpr const char* PendingDigest = "00000000000000000000000000000000";

// Reads the pictures of the finished part that options describe, open on
// descriptor (for reading and writing) at path, back as a join reads them, and
// writes their digest over the one PendingDigest in its tags; throws
// ECaptureError naming path.
void SealPart(int descriptor, const std::string& path, const TCaptureOptions& options);
