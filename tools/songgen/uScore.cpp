// uScore: reads the text score into instruments, notes and sweeps.
// Depends on the C++ standard library only.
#include "uScore.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// One event of a pattern before it is placed in a section.
struct TPatternEvent {
    // Steps are counted from the start of the pattern; PlaceTrack adds the section's offset later.
    std::int64_t Step = 0;
    // Starts at one step and grows by one for each "-" that follows the event in the pattern.
    std::int64_t Length = 1;
    std::vector<int> Keys; // empty for a drum hit
    double Velocity = 0.8;
};

// Events stand in rising Step order because ReadPattern appends them as it walks the tokens, and
// PlaceTrack relies on that order to stop early. Steps counts rests and holds too, so it is the
// pattern's full duration and not the number of events.
struct TPattern {
    std::int64_t Steps = 0;
    std::vector<TPatternEvent> Events;
};

// Where each setting of an instrument lives, by its name in the score.
const std::map<std::string, double TInstrument::*>& InstrumentSettings()
{
    // Pointers to members let ReadInstrument store a value by its name without a chain of
    // comparisons. A setting added here is accepted at once, but only with the general rule
    // against negative values; a tighter range needs its own check in ReadInstrument.
    static const std::map<std::string, double TInstrument::*> settings = {
        {"gain", &TInstrument::Gain},         {"pan", &TInstrument::Pan},
        {"attack", &TInstrument::Attack},     {"decay", &TInstrument::Decay},
        {"sustain", &TInstrument::Sustain},   {"release", &TInstrument::Release},
        {"cutoff", &TInstrument::Cutoff},     {"reso", &TInstrument::Resonance},
        {"fenv", &TInstrument::FilterEnv},    {"fdecay", &TInstrument::FilterDecay},
        {"detune", &TInstrument::Detune},     {"unison", &TInstrument::Unison},
        {"spread", &TInstrument::Spread},     {"sub", &TInstrument::Sub},
        {"send", &TInstrument::Send},         {"duck", &TInstrument::Duck},
        {"vibrato", &TInstrument::Vibrato},   {"tune", &TInstrument::Tune},
        {"tone", &TInstrument::Tone},
    };
    return settings;
}

const std::map<std::string, TVoiceKind>& VoiceKinds()
{
    static const std::map<std::string, TVoiceKind> kinds = {
        {"kick", TVoiceKind::Kick}, {"snare", TVoiceKind::Snare}, {"hat", TVoiceKind::Hat},
        {"clap", TVoiceKind::Clap}, {"saw", TVoiceKind::Saw},     {"square", TVoiceKind::Square},
    };
    return kinds;
}

// The answer decides how PlaceTrack reads an event: a drum gets one note per event and ignores any
// keys, while a pitched voice gets one note per key and refuses events without keys.
bool IsDrum(TVoiceKind kind)
{
    return kind == TVoiceKind::Kick || kind == TVoiceKind::Snare || kind == TVoiceKind::Hat ||
           kind == TVoiceKind::Clap;
}

// Reads the score line by line, keeping the state between directives.
class TScoreReader {
public:
    TScoreReader(std::istream& in, std::string source) : In(in), Source(std::move(source)) {}

    // Reads everything and checks that the piece is whole.
    TScore Read()
    {
        while (NextLine()) {
            // This refers into Words, which NextLine refills while a pattern or section body is
            // read, so it must not be used after one of those readers has run.
            const std::string& word = Words[0];
            if (word == "title" || word == "artist") {
                (word == "title" ? Score.Title : Score.Artist) = RestOfLine();
            } else if (word == "length") {
                ReadLength();
            } else if (word == "echo") {
                ReadEcho();
            } else if (word == "master") {
                ReadMaster();
            } else if (word == "instrument") {
                ReadInstrument();
            } else if (word == "pattern") {
                ReadPattern();
            } else if (word == "section") {
                ReadSection();
            } else {
                Fail("unknown directive \"" + word + "\"");
            }
        }
        // ReadLength accepts nothing below one frame, so a value of zero or less means the
        // directive never came.
        if (Score.Frames <= 0)
            FailAtEnd("no length given");
        // ReadSection already stops sections that run past the end, so this catches a piece whose
        // sections fall short of the stated length.
        if (SectionBars != Score.Bars)
            FailAtEnd("the sections hold " + std::to_string(SectionBars) + " bars, the length says " +
                      std::to_string(Score.Bars));
        if (Score.Title.empty() || Score.Artist.empty())
            FailAtEnd("title and artist are required");
        return Score;
    }

private:
    std::istream& In;
    std::string Source;
    int LineNumber = 0;
    std::string Line;
    // Holds the words of the current line only; each call of NextLine replaces them.
    std::vector<std::string> Words;
    TScore Score;
    std::map<std::string, TPattern> Patterns;
    // Maps a name to its position in Score.Instruments, the number that notes and sweeps carry.
    std::map<std::string, int> InstrumentIndex;
    // Bars taken up by the sections read so far, which is also the bar where the next section
    // starts.
    int SectionBars = 0;

    [[noreturn]] void Fail(const std::string& message) const
    {
        throw EScoreError(Source + ":" + std::to_string(LineNumber) + ": " + message);
    }

    // Leaves out the line number, for faults that belong to the whole score or to a block that was
    // never closed.
    [[noreturn]] void FailAtEnd(const std::string& message) const
    {
        throw EScoreError(Source + ": " + message);
    }

    // Moves to the next line that holds words, without its comment.
    bool NextLine()
    {
        while (std::getline(In, Line)) {
            // Blank and comment lines count as well, so the number in an error matches the line in
            // the file.
            ++LineNumber;
            // A comment starts with a # that begins a word; G#4 is a note.
            for (std::size_t hash = Line.find('#'); hash != std::string::npos;
                 hash = Line.find('#', hash + 1)) {
                if (hash == 0 || Line[hash - 1] == ' ' || Line[hash - 1] == '\t') {
                    Line.erase(hash);
                    break;
                }
            }
            std::istringstream words(Line);
            Words.clear();
            for (std::string w; words >> w;)
                Words.push_back(w);
            if (!Words.empty())
                return true;
        }
        return false;
    }

    // The text after the first word, trimmed.
    std::string RestOfLine() const
    {
        // Works on Line and not on Words, so the spacing inside a title survives. NextLine has
        // already cut off any comment, so a # after a blank ends the text here too.
        std::size_t start = Line.find(Words[0]) + Words[0].size();
        start = Line.find_first_not_of(" \t", start);
        std::size_t end = Line.find_last_not_of(" \t\r");
        // The start is missing when nothing follows the word; the end falls before the start when
        // only a carriage return follows it.
        if (start == std::string::npos || end < start)
            Fail("\"" + Words[0] + "\" needs a text");
        return Line.substr(start, end - start + 1);
    }

    double Number(const std::string& text) const
    {
        std::size_t used = 0;
        double value = 0;
        try {
            value = std::stod(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // The number must use up the whole word: "12x" stops after 2 of 3 characters and fails.
        // The finite check is needed because stod also accepts "inf" and "nan".
        if (used != text.size() || !std::isfinite(value))
            Fail("\"" + text + "\" is not a number");
        return value;
    }

    // Splits "key=value" words from index first on into a map.
    std::map<std::string, double> Settings(std::size_t first) const
    {
        std::map<std::string, double> settings;
        for (std::size_t i = first; i < Words.size(); ++i) {
            auto eq = Words[i].find('=');
            if (eq == std::string::npos || eq == 0)
                Fail("expected key=value, found \"" + Words[i] + "\"");
            // A key given twice on one line keeps its last value.
            settings[Words[i].substr(0, eq)] = Number(Words[i].substr(eq + 1));
        }
        return settings;
    }

    // Takes one setting out of the map, checking its range.
    void Take(std::map<std::string, double>& settings, const std::string& key, double& target,
              double low, double high) const
    {
        // An absent key leaves the target untouched, so whatever the caller put there serves as
        // the default.
        auto it = settings.find(key);
        if (it == settings.end())
            return;
        if (it->second < low || it->second > high)
            Fail(key + " must lie between " + Trim(low) + " and " + Trim(high));
        target = it->second;
        // Removing the key is what lets RejectLeftovers treat anything still in the map as
        // unknown. Each reader must therefore take all its settings before calling it.
        settings.erase(it);
    }

    void RejectLeftovers(const std::map<std::string, double>& settings) const
    {
        if (!settings.empty())
            Fail("unknown setting \"" + settings.begin()->first + "\"");
    }

    // Prints limits in short form for messages, 0.25 where std::to_string would give 0.250000.
    static std::string Trim(double v)
    {
        std::ostringstream s;
        s << v;
        return s.str();
    }

    void ReadLength()
    {
        auto settings = Settings(1);
        // Frames and bars start at 0, below their accepted ranges, so 0 afterwards means they were
        // not given. Steps and rate start from the values already in Score and may be left out.
        double frames = 0, bars = 0, steps = Score.StepsPerBar, rate = Score.SampleRate;
        Take(settings, "frames", frames, 1, 1e9);
        Take(settings, "bars", bars, 1, 10000);
        Take(settings, "steps", steps, 1, 64);
        Take(settings, "rate", rate, 8000, 192000);
        Take(settings, "tail", Score.TailSeconds, 0, 30);
        RejectLeftovers(settings);
        if (frames <= 0 || bars <= 0)
            Fail("length needs frames and bars");
        Score.Frames = std::int64_t(frames);
        Score.Bars = int(bars);
        Score.StepsPerBar = int(steps);
        Score.SampleRate = int(rate);
        // FramesPerStep reads the fields of Score, so this check has to come after they are
        // stored.
        if (Score.FramesPerStep() < 64)
            Fail("steps shorter than 64 frames");
    }

    // Settings that are left out keep their present values. The echo time is counted in steps and
    // may be a fraction, down to a quarter step.
    void ReadEcho()
    {
        auto settings = Settings(1);
        Take(settings, "steps", Score.EchoSteps, 0.25, 16);
        Take(settings, "feedback", Score.EchoFeedback, 0, 0.9);
        Take(settings, "tone", Score.EchoTone, 100, 20000);
        Take(settings, "level", Score.EchoLevel, 0, 2);
        RejectLeftovers(settings);
    }

    void ReadMaster()
    {
        auto settings = Settings(1);
        Take(settings, "drive", Score.MasterDrive, 0.1, 10);
        Take(settings, "peak", Score.MasterPeakDb, -40, -0.1);
        RejectLeftovers(settings);
    }

    void ReadInstrument()
    {
        if (Words.size() < 3)
            Fail("instrument needs a name and a voice");
        TInstrument instrument;
        instrument.Name = Words[1];
        auto kind = VoiceKinds().find(Words[2]);
        if (kind == VoiceKinds().end())
            Fail("unknown voice \"" + Words[2] + "\"");
        instrument.Voice = kind->second;
        if (InstrumentIndex.count(instrument.Name))
            Fail("instrument \"" + instrument.Name + "\" given twice");
        auto settings = Settings(3);
        // Keys are looked up in the table here instead of going through Take, so the ranges are
        // checked afterwards on the finished instrument, which also covers its defaults.
        for (auto& [key, value] : settings) {
            auto member = InstrumentSettings().find(key);
            if (member == InstrumentSettings().end())
                Fail("unknown setting \"" + key + "\"");
            // Pan is the one setting with a meaningful negative side. This check also supplies the
            // lower limit of 0 for sustain, duck and spread, which are only tested against 1
            // below.
            if (key != "pan" && value < 0)
                Fail(key + " must not be negative");
            instrument.*(member->second) = value;
        }
        if (instrument.Pan < -1 || instrument.Pan > 1)
            Fail("pan must lie between -1 and 1");
        if (instrument.Unison < 1 || instrument.Unison > 16)
            Fail("unison must lie between 1 and 16");
        if (instrument.Sustain > 1 || instrument.Duck > 1 || instrument.Spread > 1)
            Fail("sustain, duck and spread must not exceed 1");
        // The size before the push is the index the instrument is about to get, so these two lines
        // must keep their order.
        InstrumentIndex[instrument.Name] = int(Score.Instruments.size());
        Score.Instruments.push_back(instrument);
    }

    // Turns one step token into an event; returns false for a rest.
    bool ReadToken(const std::string& token, std::int64_t step, TPatternEvent& event) const
    {
        // Clears whatever the caller's event held, which sets the length back to 1 and the
        // velocity to 0.8.
        event = TPatternEvent{};
        event.Step = step;
        if (token == ".")
            return false;
        if (token == "x" || token == "X" || token == "o") {
            event.Velocity = token == "X" ? 1.0 : token == "x" ? 0.8 : 0.45;
            return true;
        }
        // "C4:E4:G4!" loses its "!" and gets velocity 1.0, then splits at the colons into keys 60,
        // 64 and 67. The accent applies to the whole chord, since an event has one velocity.
        std::string notes = token;
        if (notes.back() == '!') {
            event.Velocity = 1.0;
            notes.pop_back();
        }
        std::istringstream parts(notes);
        for (std::string part; std::getline(parts, part, ':');) {
            int key = NoteNumber(part);
            if (key < 0)
                Fail("\"" + token + "\" is not a note, chord, x, X, o, . or -");
            event.Keys.push_back(key);
        }
        // Reached by a lone "!", which leaves no text to split.
        if (event.Keys.empty())
            Fail("\"" + token + "\" is not a note");
        return true;
    }

    void ReadPattern()
    {
        // The bar check at the end needs the final StepsPerBar, which the length line may change.
        if (Score.Frames <= 0)
            Fail("length must come before the patterns");
        if (Words.size() != 2)
            Fail("pattern needs exactly one name");
        // Copied because NextLine overwrites Words while the body is read.
        std::string name = Words[1];
        // "_" is reserved: in a track line it stands for one bar of silence.
        if (Patterns.count(name) || name == "_")
            Fail("pattern \"" + name + "\" given twice");
        TPattern pattern;
        // Lives outside the line loop, so a "-" at the start of a line can prolong the last note
        // of the line before. A rest clears it, and a hold directly after a rest is an error.
        bool open = false; // the last event may still be held
        while (true) {
            if (!NextLine())
                FailAtEnd("pattern \"" + name + "\" has no end");
            if (Words[0] == "end" && Words.size() == 1)
                break;
            for (const std::string& token : Words) {
                if (token == "-") {
                    if (!open)
                        Fail("\"-\" holds nothing");
                    ++pattern.Events.back().Length;
                } else {
                    TPatternEvent event;
                    open = ReadToken(token, pattern.Steps, event);
                    if (open)
                        pattern.Events.push_back(event);
                }
                // Every token takes one step, be it a note, a rest or a hold. "C4 - . E4" gives C4
                // at step 0 with length 2, E4 at step 3, and 4 steps in all.
                ++pattern.Steps;
            }
        }
        // An empty pattern must be refused, since PlaceTrack advances by the pattern's steps and
        // would never finish on 0.
        if (pattern.Steps == 0 || pattern.Steps % Score.StepsPerBar != 0)
            Fail("pattern \"" + name + "\" has " + std::to_string(pattern.Steps) +
                 " steps, not whole bars of " + std::to_string(Score.StepsPerBar));
        Patterns[name] = pattern;
    }

    int FindInstrument(const std::string& name) const
    {
        auto it = InstrumentIndex.find(name);
        if (it == InstrumentIndex.end())
            Fail("unknown instrument \"" + name + "\"");
        return it->second;
    }

    // Places a track line: its patterns one after another, repeated to fill the section.
    void PlaceTrack(std::int64_t sectionStep, std::int64_t sectionSteps)
    {
        int instrument = FindInstrument(Words[0]);
        bool drum = IsDrum(Score.Instruments[instrument].Voice);
        // Pointers into the map stay valid because no pattern is added while a section is read.
        std::vector<const TPattern*> list;
        // Recognised by its address further down. Its own step count is 0, so the loop has to
        // supply the length of a bar for it.
        static const TPattern silentBar{};
        for (std::size_t i = 1; i < Words.size(); ++i) {
            if (Words[i] == "_") {
                list.push_back(&silentBar);
                continue;
            }
            auto it = Patterns.find(Words[i]);
            if (it == Patterns.end())
                Fail("unknown pattern \"" + Words[i] + "\"");
            list.push_back(&it->second);
        }
        if (list.empty())
            Fail("track \"" + Words[0] + "\" names no pattern");
        std::int64_t at = 0;
        // The list wraps around until the section is full. With 16 steps to a bar, "A _" over four
        // bars and a one-bar A puts A at steps 0 and 32 and silence at 16 and 48.
        for (std::size_t i = 0; at < sectionSteps; i = (i + 1) % list.size()) {
            const TPattern& pattern = *list[i];
            for (const TPatternEvent& event : pattern.Events) {
                // The last pattern may be longer than the room left; its remaining events all lie
                // later, so they can be dropped together.
                if (at + event.Step >= sectionSteps)
                    break;
                if (!drum && event.Keys.empty())
                    Fail("a drum hit on the pitched instrument \"" + Words[0] + "\"");
                TNote note;
                note.Instrument = instrument;
                note.Step = sectionStep + at + event.Step;
                // Cuts a held note at the section's end: in a 16-step section an event at step 14
                // with length 4 keeps only 2 steps.
                note.Length = std::min(event.Length, sectionSteps - at - event.Step);
                note.Velocity = event.Velocity;
                if (drum) {
                    Score.Notes.push_back(note);
                    continue;
                }
                // A chord becomes separate notes that share step, length and velocity and differ
                // only in key.
                for (int key : event.Keys) {
                    note.Key = key;
                    Score.Notes.push_back(note);
                }
            }
            at += &pattern == &silentBar ? Score.StepsPerBar : pattern.Steps;
        }
    }

    // A sweep spans the whole section it stands in; its body line gives only the two end factors.
    // Any target other than "cutoff" can only be "gain" once the first check has passed.
    void ReadSweep(std::int64_t sectionStep, std::int64_t sectionSteps)
    {
        if (Words.size() != 5 || (Words[2] != "cutoff" && Words[2] != "gain"))
            Fail("expected: sweep <instrument> cutoff|gain <from> <to>");
        TSweep sweep;
        sweep.Instrument = FindInstrument(Words[1]);
        sweep.Cutoff = Words[2] == "cutoff";
        sweep.FromStep = sectionStep;
        sweep.ToStep = sectionStep + sectionSteps;
        sweep.From = Number(Words[3]);
        sweep.To = Number(Words[4]);
        if (sweep.From < 0 || sweep.To < 0 || sweep.From > 4 || sweep.To > 4)
            Fail("sweep factors must lie between 0 and 4");
        Score.Sweeps.push_back(sweep);
    }

    void ReadSection()
    {
        if (Score.Frames <= 0)
            Fail("length must come before the sections");
        if (Words.size() != 3)
            Fail("expected: section <name> <bars>");
        double bars = Number(Words[2]);
        if (bars < 1 || bars != std::floor(bars))
            Fail("a section lasts a whole number of bars");
        // Taken before SectionBars grows. After 4 bars of 16 steps, an 8-bar section starts at
        // step 64, covers 128 steps and leaves SectionBars at 12.
        std::int64_t start = std::int64_t(SectionBars) * Score.StepsPerBar;
        std::int64_t steps = std::int64_t(bars) * Score.StepsPerBar;
        SectionBars += int(bars);
        if (SectionBars > Score.Bars)
            Fail("the sections run past the last bar");
        while (true) {
            if (!NextLine())
                FailAtEnd("section \"" + Words[1] + "\" has no end");
            if (Words[0] == "end" && Words.size() == 1)
                break;
            // Any other first word is taken as an instrument name, so an instrument called "sweep"
            // could be declared but not given a track.
            if (Words[0] == "sweep")
                ReadSweep(start, steps);
            else
                PlaceTrack(start, steps);
        }
    }
};

} // namespace

double TScore::FramesPerStep() const
{
    return double(Frames) / double(TotalSteps());
}

// Each position is rounded from the full product instead of adding up rounded steps, so errors do
// not build up. With 1000 frames over 3 steps the starts are 0, 333 and 667, and step 3 lands
// exactly on 1000.
std::int64_t TScore::StepFrame(std::int64_t step) const
{
    return std::llround(double(step) * double(Frames) / double(TotalSteps()));
}

// Returns the MIDI key number, or -1 for anything that is not a capital letter A to G, an optional
// # or b, and one octave digit. The lowest valid name, Cb0, gives 11, so -1 cannot be mistaken for
// a key.
int NoteNumber(const std::string& name)
{
    // Semitones above C, in letter order from A, because the octave number changes at C and not at
    // A.
    static const int classes[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        return -1;
    int key = classes[name[0] - 'A'];
    std::size_t i = 1;
    if (name[i] == '#' || name[i] == 'b') {
        key += name[i] == '#' ? 1 : -1;
        ++i;
    }
    // The digit must be the last character. Testing the length first also keeps a name such as
    // "C#" from being read past its end.
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '9')
        return -1;
    // A4 gives 9 + 12 * 5 = 69 and C4 gives 60. The accidental is added without wrapping, so Cb4
    // is 59, the same key as B3.
    return key + 12 * (name[i] - '0' + 1);
}

// The source is only a label that goes in front of error messages; the text itself comes from the
// stream.
TScore ParseScore(std::istream& in, const std::string& source)
{
    return TScoreReader(in, source).Read();
}

TScore LoadScore(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw EScoreError(path + ": cannot open the score");
    return ParseScore(in, path);
}
