// uSynth: renders a score to stereo sound: band-limited oscillators, filters and
// envelopes per note, drum voices, kick ducking, a ping-pong echo and the master
// stage; the tail past the end is folded onto the start so the song loops.
// Depends on uScore.
#pragma once

#include "uScore.h"

#include <vector>

// Stereo samples in -1..1, one float per channel and frame.
struct TStereoSound {
    std::vector<float> Left;
    std::vector<float> Right;
};

// Renders the score to exactly score.Frames frames, ready to loop.
TStereoSound RenderScore(const TScore& score);
