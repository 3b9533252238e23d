// uCaptureJoin: the join of a capture's parts into the file that the capture of
// their whole range makes: reads each part's tags and video stream with
// libavformat, checks that the parts are every part of one capture, and copies
// their pictures, without decoding them, into a writer of the whole capture that
// encodes the sound once over the whole range. Depends on uCapturePart,
// uVideoWriter, uAVHandles and uOutputFile.
#pragma once

#include "uCaptureOptions.h"
#include "uCapturePart.h"
#include "uVideoWriter.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

// A join refused: the files given are not every part of one capture, each once,
// or one is no part. The message names the file or the missing part and the fault.
class EJoinRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parts of one capture, checked as a set.
struct TJoinPlan {
    TCaptureOptions Whole;          // the capture of the parts' whole range into the join's OUTPUT
    std::vector<TPartInfo> Parts;   // part 1 first
    TEncodedPictures Pictures;      // the video header, the same in every part
};

// Reads every part's tags (join.Parts) and checks them as a set against join's
// OUTPUT and this program, whose demo's assets have the digest that demoDigest()
// gives (asked only once the parts are found to be one capture); then reads every
// picture of every part and checks their places and their digest against the
// part's tags, so that nothing is written for a part cut short or damaged;
// throws EJoinRefused.
TJoinPlan PlanJoin(const TCaptureOptions& join, const std::function<std::string()>& demoDigest);

// Copies every part's pictures in turn into writer, which writes plan.Whole from
// plan.Pictures, with the whole capture's times. beforePicture() is called
// before each picture (a stop request ends the process there), pictureDone(n)
// after the nth. Throws EJoinRefused for a part whose pictures are not those its
// tags promise, ECaptureError when a part cannot be read.
void CopyParts(const TJoinPlan& plan, TVideoWriter& writer, const std::function<void()>& beforePicture,
               const std::function<void(std::int64_t)>& pictureDone);
