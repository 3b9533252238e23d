// songgen: the build-time tool that renders the demo's song from its score.
// Usage: songgen <score> <output.wav>. Depends on uScore, uSynth and uSongWave.
#include "uScore.h"
#include "uSongWave.h"
#include "uSynth.h"

#include <cstdio>
#include <exception>

// Reads the score, renders it and writes the WAV file; 1 on any failure.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: songgen <score> <output.wav>\n");
        return 2;
    }
    try {
        const TScore score = LoadScore(argv[1]);
        const TStereoSound sound = RenderScore(score);
        WriteSongFile(argv[2], EncodeSongWave(sound, std::uint32_t(score.SampleRate), score.Title,
                                              score.Artist));
        std::printf("songgen: %s: %lld frames, %zu notes, %.2f beats per minute\n", argv[2],
                    static_cast<long long>(score.Frames), score.Notes.size(),
                    60.0 * score.SampleRate / (score.FramesPerStep() * score.StepsPerBar / 4.0));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "songgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
