// uSynth: note-by-note rendering into a stereo bus and an echo send, then the
// echo, the master stage and the fold of the tail onto the start.
// Depends on uScore.
#include "uSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double Pi = 3.14159265358979323846;
// Coefficients (cutoffs, vibrato, sweeps) are refreshed once per block of frames.
constexpr int Block = 32;
// A voice below this level (-80 dB) has finished.
constexpr double Silence = 1e-4;

// A small seeded noise source, so every build renders the same bytes.
struct TNoise {
    std::uint32_t State;
    // The multiplier spreads neighbouring seeds far apart, and one value is drawn and dropped to
    // mix the state further. Equal seeds give equal sequences.
    explicit TNoise(std::uint32_t seed) : State(seed * 2654435761u + 0x9E3779B9u) { Next(); }
    // The next sample, uniform in -1..1.
    double Next()
    {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return double(State) * (2.0 / 4294967296.0) - 1.0;
    }
};

// A state-variable filter in trapezoidal form: stable under fast cutoff changes.
struct TFilter {
    double A1 = 0, A2 = 0, A3 = 0, K = 1.414;
    double Ic1 = 0, Ic2 = 0;
    double Low = 0, Band = 0, High = 0;

    // Sets the cutoff (Hz) and resonance (0..1) for the given rate.
    void Set(double cutoff, double resonance, double rate)
    {
        // The tangent below grows without limit towards half the sample rate, so the cutoff stops
        // at 0.45 of it (19845 Hz at 44100). Callers may therefore pass sums of sweeps and
        // envelopes that run out of range.
        cutoff = std::clamp(cutoff, 20.0, 0.45 * rate);
        double g = std::tan(Pi * cutoff / rate);
        // K is the damping: 1.414 without resonance and 0.114 at full resonance. It stays above
        // zero, so the filter rings but does not oscillate by itself.
        K = 1.414 - 1.3 * std::clamp(resonance, 0.0, 1.0);
        A1 = 1.0 / (1.0 + g * (g + K));
        A2 = g * A1;
        A3 = g * A2;
    }

    // Filters one sample; the three outputs are left in Low, Band and High.
    void Process(double v0)
    {
        // Ic1 and Ic2 carry the filter's memory between samples. Set leaves them alone, so a
        // cutoff change in mid-note keeps the signal continuous. Both must be updated after v1 and
        // v2, which need the old values.
        double v3 = v0 - Ic2;
        double v1 = A1 * Ic1 + A2 * v3;
        double v2 = Ic2 + A2 * Ic1 + A3 * v3;
        Ic1 = 2 * v1 - Ic1;
        Ic2 = 2 * v2 - Ic2;
        Low = v2;
        Band = v1;
        High = v0 - K * v1 - v2;
    }
};

// The polynomial correction that takes the alias-making corner off a jump.
double PolyBlep(double t, double dt)
{
    // Only the phase step on either side of the wrap is corrected. At t = 0 the result is -1 and
    // just before the wrap it nears 1, so a saw passes through 0 from both sides instead of
    // jumping from 1 to -1.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// A band-limited saw at phase 0..1 with phase step dt.
double Saw(double phase, double dt)
{
    return 2.0 * phase - 1.0 - PolyBlep(phase, dt);
}

// A band-limited square at phase 0..1 with phase step dt.
double Square(double phase, double dt)
{
    // The square has two jumps: up at phase 0 and down at phase 0.5. The shifted phase wraps at
    // the second one, so the same correction serves there with the opposite sign.
    double half = phase + 0.5;
    if (half >= 1.0)
        half -= 1.0;
    return (phase < 0.5 ? 1.0 : -1.0) + PolyBlep(phase, dt) - PolyBlep(half, dt);
}

// Equal-power pan gains for a position -1..1.
void PanGains(double pan, double& left, double& right)
{
    // The position maps to an angle from 0 to a quarter circle, so the squares of the gains add up
    // to 1. The centre gives 0.707 on both sides. The clamp matters because pan plus unison spread
    // can go past the ends.
    double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * Pi / 4.0;
    left = std::cos(angle);
    right = std::sin(angle);
}

// Renders the notes of a score into buses and masters the result.
class TSongRenderer {
public:
    // The buffers are sized from Total, which works because Total is declared before them and
    // members are initialised in declaration order. The score is held by reference and must
    // outlive the renderer.
    explicit TSongRenderer(const TScore& score)
        : Score(score), Rate(score.SampleRate),
          Total(score.Frames + std::int64_t(std::ceil(score.TailSeconds * score.SampleRate))),
          Left(Total, 0.0f), Right(Total, 0.0f), Send(Total, 0.0f), DuckShape(Total, 0.0f)
    {
    }

    // The order matters: notes read the sweep tables and the duck shape, the echo needs the send
    // bus with all notes in it, and the master comes last. Master empties Left and Right, so a
    // renderer can be used once. Seeds come from note positions, so reordering the notes changes
    // their noise and start phases.
    TStereoSound Render()
    {
        BuildSweepTables();
        BuildDuckShape();
        for (std::size_t i = 0; i < Score.Notes.size(); ++i)
            RenderNote(Score.Notes[i], std::uint32_t(i + 1));
        RenderEcho();
        return Master();
    }

private:
    const TScore& Score;
    double Rate;
    std::int64_t Total;
    // All four are indexed by absolute frame and cover the song plus its tail. Send is mono;
    // DuckShape holds 0 for no ducking up to 1 for full ducking.
    std::vector<float> Left, Right, Send, DuckShape;
    // Per instrument, the cutoff and gain factors at every step boundary.
    std::vector<std::vector<float>> CutoffTables, GainTables;

    // Fills the sweep tables: 1 before the first sweep, each sweep's end value held
    // until the next one starts.
    void BuildSweepTables()
    {
        std::size_t count = Score.Instruments.size();
        // One entry more than there are steps, so the end of the last step has a value to
        // interpolate towards.
        std::size_t steps = std::size_t(Score.TotalSteps()) + 1;
        CutoffTables.assign(count, std::vector<float>(steps, 1.0f));
        GainTables.assign(count, std::vector<float>(steps, 1.0f));
        std::vector<TSweep> sweeps = Score.Sweeps;
        // Sweeps are applied in order of their start, and the stable sort keeps the score's order
        // for equal starts, where the later one wins.
        std::stable_sort(sweeps.begin(), sweeps.end(),
                         [](const TSweep& a, const TSweep& b) { return a.FromStep < b.FromStep; });
        for (const TSweep& sweep : sweeps) {
            auto& table = sweep.Cutoff ? CutoffTables[sweep.Instrument] : GainTables[sweep.Instrument];
            double span = double(sweep.ToStep - sweep.FromStep);
            // The loop runs to the end of the table, not to ToStep, which is what holds the end
            // value; a later sweep overwrites it from its own start. A sweep from 0.2 to 1.0 over
            // steps 0 to 16 gives 0.4 at step 4 and 1.0 at step 20.
            for (std::size_t s = std::size_t(sweep.FromStep); s < steps; ++s) {
                double along = std::min(1.0, double(s - sweep.FromStep) / span);
                table[s] = float(sweep.From + (sweep.To - sweep.From) * along);
            }
        }
    }

    // The value of a sweep table at a frame, between its step boundaries.
    double SweepAt(const std::vector<float>& table, std::int64_t frame) const
    {
        double step = double(frame) / Score.FramesPerStep();
        double last = double(table.size() - 1);
        // Frames in the tail lie past the table and keep its last value. The test also guarantees
        // that index + 1 exists below.
        if (step >= last)
            return table.back();
        std::size_t index = std::size_t(step);
        double along = step - double(index);
        return table[index] + (table[index + 1] - table[index]) * along;
    }

    // How far each kick pushes the ducked instruments down over time: a quick
    // fall (no click) and a slow recovery, the pumping of dance music.
    void BuildDuckShape()
    {
        // The fall takes 4 ms and the recovery has a time constant of 90 ms, so after the half
        // second covered here the shape is down to about 0.004 and can be cut.
        const double fall = 0.004 * Rate, recover = 0.09 * Rate;
        const std::int64_t length = std::int64_t(0.5 * Rate);
        for (const TNote& note : Score.Notes) {
            if (Score.Instruments[note.Instrument].Voice != TVoiceKind::Kick)
                continue;
            std::int64_t start = Score.StepFrame(note.Step);
            for (std::int64_t t = 0; t < length && start + t < Total; ++t) {
                double x = double(t);
                double shape = x < fall ? x / fall : std::exp(-(x - fall) / recover);
                float& cell = DuckShape[std::size_t(start + t)];
                // Overlapping kicks take the larger value instead of adding up. Velocity 0.8 gives
                // full depth and 0.4 half of it; the kick's own gain plays no part, so a kick
                // turned down to silence still ducks.
                cell = std::max(cell, float(shape * note.Velocity / 0.8));
            }
        }
        // Kicks louder than 0.8 exceed 1 (velocity 1.0 reaches 1.25). Limiting them keeps the gain
        // in Emit from turning negative for Duck values up to 1.
        for (float& cell : DuckShape)
            cell = std::min(cell, 1.0f);
    }

    void RenderNote(const TNote& note, std::uint32_t seed)
    {
        const TInstrument& instrument = Score.Instruments[std::size_t(note.Instrument)];
        switch (instrument.Voice) {
        case TVoiceKind::Saw:
        case TVoiceKind::Square:
            RenderTone(note, instrument, seed);
            break;
        default:
            RenderDrum(note, instrument, seed);
            break;
        }
    }

    // Adds one stereo sample of a voice to the buses at frame t.
    void Emit(std::int64_t t, const TInstrument& instrument, double left, double right, double gain)
    {
        std::size_t i = std::size_t(t);
        // Ducking is applied before the send is taken, so the echo receives the ducked signal.
        // With Duck 0.6 and a full shape, 0.4 of the gain remains.
        gain *= 1.0 - instrument.Duck * DuckShape[i];
        Left[i] += float(left * gain);
        Right[i] += float(right * gain);
        Send[i] += float(0.5 * (left + right) * gain * instrument.Send);
    }

    // A pitched note: unison oscillators, a sub sine, a filter with its own
    // envelope, an ADSR amplitude envelope and a delayed vibrato.
    void RenderTone(const TNote& note, const TInstrument& in, std::uint32_t seed)
    {
        constexpr int MaxUnison = 16;
        const std::int64_t start = Score.StepFrame(note.Step);
        // The gate is the difference of two rounded step starts, not a rounded length, so a note
        // ends on exactly the frame where one at the following step begins.
        const std::int64_t gate = Score.StepFrame(note.Step + note.Length) - start;
        const double baseFrequency = 440.0 * std::pow(2.0, (note.Key - 69) / 12.0);
        const int voices = std::clamp(int(in.Unison), 1, MaxUnison);
        TNoise noise(seed);
        double phase[MaxUnison], ratio[MaxUnison], gainL[MaxUnison], gainR[MaxUnison];
        for (int v = 0; v < voices; ++v) {
            // Spreads the voices evenly over -1..1: three voices get -1, 0 and 1. A single voice
            // is handled apart to avoid dividing by zero.
            double along = voices == 1 ? 0.0 : 2.0 * v / (voices - 1) - 1.0;
            // Dividing by 2400 instead of 1200 puts half of Detune on either side: 20 cents place
            // the outer voices at -10 and +10.
            ratio[v] = std::pow(2.0, along * in.Detune / 2400.0);
            // Start phases differ between voices, as equal ones would pile up into a loud peak at
            // the note's start.
            phase[v] = 0.5 * (noise.Next() + 1.0);
            PanGains(in.Pan + in.Spread * along, gainL[v], gainR[v]);
        }
        // Voices with unrelated phases add in power, not amplitude, so four of them are scaled by
        // 0.5 rather than 0.25.
        const double norm = 1.0 / std::sqrt(double(voices));
        double subPhase = 0.0;

        const double attackStep = 1.0 / std::max(1.0, std::max(in.Attack, 0.002) * Rate);
        const double decayCoef = std::exp(-1.0 / (std::max(in.Decay, 0.001) * Rate));
        // Release is the time to fall to about a thousandth, since exp(-6.9) is near 0.001. Attack
        // is the time of a straight rise, while Decay and FilterDecay are time constants, leaving
        // 37% of the distance after that time.
        const double releaseCoef = std::exp(-6.9 / (std::max(in.Release, 0.005) * Rate));
        const double filterCoef = std::exp(-1.0 / (std::max(in.FilterDecay, 0.001) * Rate));
        double level = 0.0, filterEnv = 1.0;
        int stage = 0; // 0 attack, 1 decay/sustain, 2 release
        TFilter filterL, filterR;
        double dt[MaxUnison];
        double subDt = 0.0, gain = 0.0;

        for (std::int64_t t = 0; start + t < Total; ++t) {
            const std::int64_t frame = start + t;
            // Frame 0 always enters here, which sets the phase steps, the filters and the gain
            // before their first use.
            if (t % Block == 0) {
                double seconds = double(t) / Rate;
                // Vibrato is absent for the first 0.15 s, at half depth at 0.3 s and full from
                // 0.45 s.
                double fade = std::clamp((seconds - 0.15) / 0.3, 0.0, 1.0);
                double vibrato = in.Vibrato * fade * std::sin(2.0 * Pi * 5.2 * seconds);
                double frequency = baseFrequency * std::pow(2.0, vibrato / 12.0);
                for (int v = 0; v < voices; ++v)
                    dt[v] = frequency * ratio[v] / Rate;
                subDt = 0.5 * frequency / Rate;
                // The sweep scales only the base cutoff; the envelope adds Hz on top. Cutoff 1000
                // with sweep factor 0.5, FilterEnv 2000 and velocity 0.8 starts at 500 + 1600 =
                // 2100 Hz.
                double cutoff = in.Cutoff * SweepAt(CutoffTables[note.Instrument], frame) +
                                in.FilterEnv * filterEnv * note.Velocity;
                filterL.Set(cutoff, in.Resonance, Rate);
                filterR.Set(cutoff, in.Resonance, Rate);
                gain = in.Gain * note.Velocity * SweepAt(GainTables[note.Instrument], frame);
            }
            // Release starts from whatever level has been reached, so a note shorter than its
            // attack fades from there without a jump.
            if (stage < 2 && t >= gate)
                stage = 2;
            if (stage == 0) {
                level += attackStep;
                if (level >= 1.0) {
                    level = 1.0;
                    stage = 1;
                }
            } else if (stage == 1) {
                level = in.Sustain + (level - in.Sustain) * decayCoef;
            } else {
                level *= releaseCoef;
                // This ends the note some time after the gate, about 1.33 times Release when it
                // starts from full level. A note with a sustain of zero runs on until its gate, as
                // the test belongs to the release stage.
                if (level < Silence)
                    break;
            }
            filterEnv *= filterCoef;

            double left = 0.0, right = 0.0;
            for (int v = 0; v < voices; ++v) {
                double s = in.Voice == TVoiceKind::Saw ? Saw(phase[v], dt[v]) : Square(phase[v], dt[v]);
                phase[v] += dt[v];
                if (phase[v] >= 1.0)
                    phase[v] -= 1.0;
                left += s * gainL[v];
                right += s * gainR[v];
            }
            double sub = in.Sub * std::sin(2.0 * Pi * subPhase);
            subPhase += subDt;
            if (subPhase >= 1.0)
                subPhase -= 1.0;
            // The sub is added after the voice scaling and equally to both sides, so it stays
            // centred whatever the pan, but it passes through the filter with the rest.
            filterL.Process(left * norm + sub);
            filterR.Process(right * norm + sub);
            Emit(frame, in, filterL.Low, filterR.Low, gain * level);
        }
    }

    // A drum hit: kick (falling sine), snare (tone and noise), hat (metal and
    // noise, high-passed) or clap (bursts of band-passed noise).
    void RenderDrum(const TNote& note, const TInstrument& in, std::uint32_t seed)
    {
        const std::int64_t start = Score.StepFrame(note.Step);
        // The second seed gives the right channel its own noise stream, which Spread blends in
        // below: 0 makes both channels equal, 1 makes them independent.
        TNoise noiseL(seed), noiseR(seed ^ 0xA5A5A5A5u);
        double panL, panR;
        PanGains(in.Pan, panL, panR);
        const double decay = std::max(in.Decay, 0.005);
        const double attack = 0.001 * Rate;
        TFilter filterL, filterR;
        double phase = 0.0;
        double metal[6] = {0, 0, 0, 0, 0, 0};
        static const double metalRatios[6] = {1.0, 1.4828, 1.8003, 2.5461, 2.6304, 3.8968};
        double tune = in.Tune;
        // A Tune of zero selects the voice's own base pitch. For snare and hat, a Cutoff at or
        // above 18000, the instrument default, likewise means the voice's own filter setting. The
        // clap uses Tune as the centre of its noise band.
        switch (in.Voice) {
        case TVoiceKind::Kick:
            tune = tune > 0 ? tune : 50.0;
            break;
        case TVoiceKind::Snare:
            tune = tune > 0 ? tune : 190.0;
            filterL.Set(in.Cutoff < 18000 ? in.Cutoff : 1800.0, 0.0, Rate);
            break;
        case TVoiceKind::Hat:
            tune = tune > 0 ? tune : 205.0;
            filterL.Set(in.Cutoff < 18000 ? in.Cutoff : 7000.0, 0.2, Rate);
            break;
        default:
            tune = tune > 0 ? tune : 1200.0;
            filterL.Set(tune, 0.35, Rate);
            break;
        }
        filterR = filterL;
        const double gain = in.Gain * note.Velocity;

        for (std::int64_t t = 0; start + t < Total; ++t) {
            const double seconds = double(t) / Rate;
            const double ramp = std::min(1.0, double(t) / attack);
            double amp = ramp * std::exp(-seconds / decay);
            // The ramp makes the first sample zero, so without the wait for the end of the attack
            // every hit would stop at once.
            if (double(t) > attack && amp < Silence)
                break;
            double left = 0.0, right = 0.0;
            double n1 = noiseL.Next(), n2 = noiseR.Next();
            double nl = n1, nr = in.Spread * n2 + (1.0 - in.Spread) * n1;
            switch (in.Voice) {
            case TVoiceKind::Kick: {
                // The pitch starts at four times the tune and drops with a time constant of 35 ms:
                // from 200 Hz towards 50. The phase is summed up frame by frame, which keeps the
                // wave continuous while the frequency moves.
                double frequency = tune + 3.0 * tune * std::exp(-seconds / 0.035);
                phase += frequency / Rate;
                double body = std::sin(2.0 * Pi * phase) * amp;
                double click = in.Tone * 0.5 * n1 * ramp * std::exp(-seconds / 0.003);
                // Dividing by tanh(1.6) maps an input of 1 back to 1, so the saturation thickens
                // the sound without lowering a full-scale peak.
                left = right = std::tanh(1.6 * (body + click)) / std::tanh(1.6);
                break;
            }
            case TVoiceKind::Snare: {
                double frequency = tune * (1.0 + 0.5 * std::exp(-seconds / 0.01));
                phase += frequency / Rate;
                // The body has a fixed decay of 50 ms; the instrument's Decay shapes the noise
                // part through amp.
                double body = std::sin(2.0 * Pi * phase) * ramp * std::exp(-seconds / 0.05);
                filterL.Process(nl);
                filterR.Process(nr);
                left = (1.0 - in.Tone) * body + in.Tone * filterL.High * amp;
                right = (1.0 - in.Tone) * body + in.Tone * filterR.High * amp;
                break;
            }
            case TVoiceKind::Hat: {
                double ring = 0.0;
                for (int m = 0; m < 6; ++m) {
                    // The six squares stand in ratios that are not whole numbers, so they sound
                    // like metal instead of a note. Dividing their sum by 6 keeps the ring at the
                    // level of one.
                    double dt = tune * metalRatios[m] / Rate;
                    ring += Square(metal[m], dt);
                    metal[m] += dt;
                    if (metal[m] >= 1.0)
                        metal[m] -= 1.0;
                }
                ring /= 6.0;
                filterL.Process((1.0 - in.Tone) * ring + in.Tone * nl);
                filterR.Process((1.0 - in.Tone) * ring + in.Tone * nr);
                left = filterL.High * amp;
                right = filterR.High * amp;
                break;
            }
            default: {
                // Three quick bursts, then the tail: the hands of several people.
                double burst = 0.0;
                // The bursts start at 0, 11 and 22 ms and their windows do not overlap, so at most
                // one sets the value. The tail starts together with the third, and the louder of
                // the two is used.
                for (int k = 0; k < 3; ++k) {
                    double since = seconds - 0.011 * k;
                    if (since >= 0 && since < 0.011)
                        burst = std::exp(-since / 0.004);
                }
                double tail = seconds >= 0.022 ? std::exp(-(seconds - 0.022) / decay) : 0.0;
                amp = ramp * std::max(burst, tail);
                if (double(t) > attack && seconds > 0.033 && amp < Silence)
                    return;
                filterL.Process(nl);
                filterR.Process(nr);
                left = filterL.Band * amp * 2.0;
                right = filterR.Band * amp * 2.0;
                break;
            }
            }
            // The factor 1.414 cancels the 0.707 of a centred pan, so a drum in the middle keeps
            // its level.
            Emit(start + t, in, left * panL * 1.414, right * panR * 1.414, gain);
        }
    }

    // A ping-pong echo on the send bus, darker with every repeat.
    void RenderEcho()
    {
        // Three steps of 5512.5 frames give a delay of 16538 frames. The minimum of one keeps the
        // index into the lines valid.
        const std::size_t length =
            std::max<std::size_t>(1, std::size_t(std::llround(Score.EchoSteps * Score.FramesPerStep())));
        std::vector<double> lineL(length, 0.0), lineR(length, 0.0);
        const double tone = 1.0 - std::exp(-2.0 * Pi * Score.EchoTone / Rate);
        const double feedback = Score.EchoFeedback, level = Score.EchoLevel;
        double toneL = 0.0, toneR = 0.0;
        std::size_t at = 0;
        for (std::int64_t t = 0; t < Total; ++t) {
            std::size_t i = std::size_t(t);
            // The cell is read before it is overwritten, so it still holds what was stored one
            // full delay ago.
            double outL = lineL[at], outR = lineR[at];
            toneL += tone * (outL - toneL);
            toneR += tone * (outR - toneR);
            // Each line is fed from the other side's filtered output, which makes the repeats
            // change sides. The first repeat is heard unfiltered, and every further trip passes
            // the low-pass once more. The right line gets a quarter of the send, so the echo
            // starts mainly on the left.
            lineL[at] = Send[i] + feedback * toneR;
            lineR[at] = 0.25 * Send[i] + feedback * toneL;
            Left[i] += float(level * outL);
            Right[i] += float(level * outR);
            if (++at == length)
                at = 0;
        }
    }

    // Removes the lowest rumble and DC, folds the tail onto the start, rounds
    // the peaks off softly and sets the final peak level.
    TStereoSound Master()
    {
        const std::size_t frames = std::size_t(Score.Frames);
        const double pole = std::exp(-2.0 * Pi * 15.0 / Rate);
        for (std::vector<float>* channel : {&Left, &Right}) {
            double previousIn = 0.0, out = 0.0;
            for (float& sample : *channel) {
                // A one-pole high-pass at 15 Hz. It runs through song and tail in one go, before
                // the fold, so the tail continues from the song's filter state.
                out = pole * (out + double(sample) - previousIn);
                previousIn = sample;
                sample = float(out);
            }
        }
        // The frame k places after the end is added to frame k, so on a loop the releases and
        // echoes ring on over the start.
        for (std::size_t i = frames; i < std::size_t(Total); ++i) {
            Left[i - frames] += Left[i];
            Right[i - frames] += Right[i];
        }
        TStereoSound sound;
        sound.Left.assign(Left.begin(), Left.begin() + std::ptrdiff_t(frames));
        sound.Right.assign(Right.begin(), Right.begin() + std::ptrdiff_t(frames));
        Left.clear();
        Right.clear();

        // The tiny floor keeps a silent song from dividing by zero. One peak serves both channels,
        // which preserves their balance.
        double peak = 1e-9;
        for (const auto* channel : {&sound.Left, &sound.Right})
            for (float s : *channel)
                peak = std::max(peak, double(std::fabs(s)));
        const double drive = Score.MasterDrive;
        double newPeak = 1e-9;
        for (auto* channel : {&sound.Left, &sound.Right}) {
            double sum = 0.0;
            for (float& s : *channel) {
                // Scaling by the peak first makes the drive independent of the mix level. The
                // loudest sample maps to 1; at drive 1.5 a sample at half the peak rises to about
                // 0.70.
                s = float(std::tanh(drive * s / peak) / std::tanh(drive));
                sum += s;
            }
            // Saturating an uneven waveform can shift its average, so the mean is removed again.
            // The new peak has to be measured after that to be exact.
            const float mean = float(sum / double(frames));
            for (float& s : *channel) {
                s -= mean;
                newPeak = std::max(newPeak, double(std::fabs(s)));
            }
        }
        // A peak of -1.5 dB corresponds to about 0.841 of full scale. Both channels share the
        // factor.
        const float scale = float(std::pow(10.0, Score.MasterPeakDb / 20.0) / newPeak);
        for (auto* channel : {&sound.Left, &sound.Right})
            for (float& s : *channel)
                s *= scale;
        return sound;
    }
};

} // namespace

TStereoSound RenderScore(const TScore& score)
{
    return TSongRenderer(score).Render();
}
