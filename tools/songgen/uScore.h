// uScore: the song as written in its text score (length, instruments, patterns,
// sections, sweeps), read into notes on a grid of steps. Depends on the C++
// standard library only.
#pragma once

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

// A score that cannot be read; the message names the source and the line.
class EScoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How an instrument makes its sound.
enum class TVoiceKind { Kick, Snare, Hat, Clap, Saw, Square };

// One instrument: its voice and the settings the score gives it (times in
// seconds, frequencies in Hz, levels 0..1, pan -1 left .. 1 right).
struct TInstrument {
    std::string Name;
    TVoiceKind Voice = TVoiceKind::Saw;
    double Gain = 0.5;
    double Pan = 0.0;
    double Attack = 0.005;
    double Decay = 0.3;
    double Sustain = 1.0;
    double Release = 0.1;
    double Cutoff = 18000.0;
    double Resonance = 0.0;
    double FilterEnv = 0.0;
    double FilterDecay = 0.2;
    double Detune = 0.0;   // cents between the outermost unison voices
    double Unison = 1.0;   // number of oscillators per note
    double Spread = 0.0;   // stereo spread of the unison voices or of drum noise
    double Sub = 0.0;      // sine one octave below
    double Send = 0.0;     // into the echo
    double Duck = 0.0;     // how far the kick pushes it down
    double Vibrato = 0.0;  // semitones
    double Tune = 0.0;     // base pitch of a drum
    double Tone = 0.5;     // drum colour: click, noise or ring amount
};

// One note or drum hit on the step grid. Key is a MIDI note number (drums: -1).
struct TNote {
    int Instrument = 0;
    std::int64_t Step = 0;
    std::int64_t Length = 1;
    int Key = -1;
    double Velocity = 0.8;
};

// A linear change of an instrument's cutoff or gain (as a factor) over steps.
struct TSweep {
    int Instrument = 0;
    bool Cutoff = true;
    std::int64_t FromStep = 0;
    std::int64_t ToStep = 0;
    double From = 1.0;
    double To = 1.0;
};

// The whole piece, ready for the synthesizer.
struct TScore {
    std::string Title;
    std::string Artist;
    std::int64_t Frames = 0;
    int SampleRate = 44100;
    int Bars = 0;
    int StepsPerBar = 16;
    double TailSeconds = 4.0;
    double EchoSteps = 3.0;
    double EchoFeedback = 0.35;
    double EchoTone = 3500.0;
    double EchoLevel = 0.5;
    double MasterDrive = 1.5;
    double MasterPeakDb = -1.5;
    std::vector<TInstrument> Instruments;
    std::vector<TNote> Notes;
    std::vector<TSweep> Sweeps;

    // Frames per step; the tempo follows from the length and the bar count.
    double FramesPerStep() const;
    // The first frame of a step (rounded, so step starts never drift).
    std::int64_t StepFrame(std::int64_t step) const;
    // The total number of steps in the piece.
    std::int64_t TotalSteps() const { return std::int64_t(Bars) * StepsPerBar; }
};

// Reads a score; source names the text in error messages.
TScore ParseScore(std::istream& in, const std::string& source);
// Reads a score file; a file that cannot be opened is an EScoreError too.
TScore LoadScore(const std::string& path);
// The MIDI number of a note name such as "A4", "C#5" or "Bb3"; -1 when malformed.
int NoteNumber(const std::string& name);
