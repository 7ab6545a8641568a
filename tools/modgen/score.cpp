// Owns the score compiler. A channel line is a run of tokens, each lasting a number of rows:
//   C4 F#3 Bb2        a note (scientific pitch; C4 is middle C), then ":N" for its length in rows
//   - ^ =             hold (empty rows), cut (C00), effect-only rows (a swell under a held note)
//   !XYZ *XYZ +XYZ    effect on the first row, on the rows after it, on every row
//   vNN               volume of the note (C command on its first row)
//   @name vNN lN t±N  sticky: sample, volume, default length, transposition in semitones
// Song-wide: title, tempo (BPM), speed (ticks a row), mix (percent applied to every volume), sample
// NAME KIND key=value... (vol= its default volume, fader= a percentage applied to every volume written for
// it, sing=, glide= and sway= a player's hand on its held notes: see Express), kit c=sample[:vol][:note]...,
// line NAME tokens, pattern NAME [rows=N] ... end, order NAME..., loop POSITION (where the jump at the end of
// the order list lands).
//   %k.h.s.h.         drum rows, one character a row, letters from the kit, '.' empty
//   $name  ( ... )N   a named line, a group repeated N times
// A channel may instead be "echo SRC DELAY PERCENT [carry]": SRC's notes DELAY rows later at PERCENT volume;
// with "carry" its first rows also take the tail of the echo on the same channel of the pattern played
// before it, so a phrase that ends a pattern is still echoed into the next.
// Bounds (docs/MUSIC.md lists them, the instruments' parameters too): a length and a repeat are 1 to 64 rows
// or times, a transposition -120 to 120 semitones, an echo's delay 1 to 64 rows; a channel once expanded
// holds its pattern's rows and 4096 tokens; a score is at most 1 MiB, 128 patterns and 128 positions, 64
// different patterns once merged. Every number is read whole and in its type's range, a real finite. What
// cannot be made is refused as "file:line: reason" before anything is made for it.
#include "score.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "synth.h"

namespace modgen {
namespace {

struct Token {
    std::string text;
    int line = 0;
};

using TokenList = std::vector<Token>;

struct KitEntry {
    int sample = 0;
    int volume = -1;
    int midi = 72;
};

struct Echo {
    int source = 0;  // channel, from 0
    int delay = 1;   // rows
    int percent = 100;
    bool carry = false;
};

struct PatternSource {
    std::string name;
    int line = 0;
    int rows = kRows;
    std::array<TokenList, kChannels> channels;
    std::array<std::optional<Echo>, kChannels> echoes;
};

// A pattern's channels as compiled, echoes included, before they are laid into rows.
using ChannelCells = std::array<std::vector<Cell>, kChannels>;

class CompileError {
  public:
    CompileError(int line, std::string message) : line_(line), message_(std::move(message)) {}
    int line() const { return line_; }
    const std::string& message() const { return message_; }

  private:
    int line_;
    std::string message_;
};

// The tracker commands the compiler writes or reads back. A cell's effect holds the command above an
// eight-bit parameter, as the module stores it.
enum Command : int {
    kTonePortamento = 0x3,
    kVibrato = 0x4,
    kTonePortamentoVolumeSlide = 0x5,
    kVibratoVolumeSlide = 0x6,
    kVolumeSlide = 0xA,
    kPositionJump = 0xB,
    kSetVolume = 0xC,
    kPatternBreak = 0xD,
    kSetSpeed = 0xF,  // a parameter below 32 sets ticks a row, from 32 up the tempo
};

constexpr int Effect(Command command, int parameter = 0) {
    return command << 8 | parameter;
}

bool IsCommand(int effect, Command command) {
    return effect >= 0 && effect >> 8 == command;
}

int Parameter(int effect) {
    return effect & 0xFF;
}

using WordList = std::vector<std::string>;

WordList Words(const std::string& text) {
    WordList words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// The words from `from` on, as tokens that remember their line for later messages.
TokenList Tokens(const WordList& words, std::size_t from, int line) {
    TokenList tokens;
    for (std::size_t i = from; i < words.size(); ++i) tokens.push_back({words[i], line});
    return tokens;
}

// Every number in a score is read here, so an int and a real refuse the same things: an empty word, a
// trailing letter ("12x"), a value out of the type's range, and for a real NaN and infinity.
template <typename T>
T ParseNumber(const std::string& text, int line, const std::string& what) {
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>);
    std::size_t used = 0;
    T value = 0;
    try {
        if constexpr (std::is_same_v<T, int>)
            value = std::stoi(text, &used);
        else
            value = std::stod(text, &used);
    } catch (const std::out_of_range&) {
        throw CompileError(line, what + " '" + text + "' is out of range");
    } catch (...) {
        used = 0;
    }
    if (used != text.size() || text.empty()) throw CompileError(line, "expected a number for " + what);
    if constexpr (std::is_same_v<T, double>)
        if (!std::isfinite(value)) throw CompileError(line, what + " is a finite number, not '" + text + "'");
    return value;
}

// A whole number from `lo` to `hi` written as a real (a sample's vol=, fader=, sing=, glide= and sway=).
int WholeIn(const std::string& text, int lo, int hi, int line, const std::string& what) {
    const double value = ParseNumber<double>(text, line, what);
    if (!(value >= lo && value <= hi) || value != std::floor(value))
        throw CompileError(line, what + " is a whole number " + std::to_string(lo) + " to " +
                                     std::to_string(hi) + ", not " + text);
    return static_cast<int>(value);
}

// A name the module stores (its title, a sample's): the format keeps bytes, which players show in a code
// page of their own, so only printable ASCII comes out as written.
void CheckStoredName(const std::string& name, std::size_t most, int line, const std::string& what) {
    for (const char c : name)
        if (c < 0x20 || c > 0x7E)
            throw CompileError(line, what +
                                         " is printable ASCII: the module stores bytes, which players show "
                                         "in a code page of their own");
    if (name.size() > most)
        throw CompileError(line, what + " holds " + std::to_string(most) + " characters, not " +
                                     std::to_string(name.size()));
}

// A channel's rows as its tokens expand, kept within its pattern however they repeat: a run past the
// pattern's end is refused as it comes, and so is a channel that expands to more tokens than any pattern
// needs (repeats and named lines of settings alone add no rows, so rows alone would not bound them).
struct Lane {
    std::string name;  // "pattern 'a' channel 1", for messages
    std::size_t rows = kRows;
    std::vector<Cell> cells;
    int tokens = 0;  // expanded so far, a repeated or named line's counted each time

    void Add(const Cell& cell, std::size_t count, int line) {
        if (count > rows - cells.size())
            throw CompileError(line, name + " runs past its " + std::to_string(rows) + " rows");
        cells.insert(cells.end(), count, cell);
    }
};

constexpr int kMostTokens = 4096;            // in one channel of one pattern, once expanded
constexpr int kMostTranspose = 120;          // semitones either way: ten octaves
constexpr std::size_t kMostPatterns = 64;    // different patterns in a module, as every player reads one
constexpr std::size_t kMostPositions = 128;  // in the order list

// Channel state while a line is expanded; it carries across named lines, so a phrase can rely on the
// sample chosen before it.
struct Voice {
    int sample = 0;
    int volume = -1;
    int length = 1;
    int transpose = 0;
};

// Reads the digits from `pos` on and moves past them.
std::string TakeDigits(const std::string& text, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    return text.substr(start, pos - start);
}

// A note, hold, cut or effect-only run as written: head, optional ":N", then suffixes.
struct Run {
    char head = 0;    // a note's letter, or '-' hold, '^' cut, '=' effects only
    int midi = -1;    // the transposed pitch of a note, -1 for any other head
    int length = 1;   // rows
    int first = -1;   // effect on the first row
    int after = -1;   // effect on the rows after it
    int volume = -1;  // -1 leaves the sample's own
};

// The suffixes after a run's head and length come in any order; a later effect on the same rows wins.
void ReadSuffixes(const Token& token, std::size_t pos, Run& run) {
    const std::string& t = token.text;
    const int line = token.line;
    while (pos < t.size()) {
        const char kind = t[pos++];
        if (kind == 'v') {
            run.volume = ParseNumber<int>(TakeDigits(t, pos), line, "volume");
            if (run.volume > 64) throw CompileError(line, "volume is 0 to 64");
            continue;
        }
        if ((kind != '!' && kind != '*' && kind != '+') || pos + 3 > t.size())
            throw CompileError(line, "cannot read effect in '" + t + "'");
        if (t.substr(pos, 3).find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw CompileError(line, "effects are three hex digits");
        const int effect = static_cast<int>(std::stoul(t.substr(pos, 3), nullptr, 16));
        pos += 3;
        if (kind != '*') run.first = effect;
        if (kind != '!') run.after = effect;
    }
}

Run ReadRun(const Token& token, const Voice& voice) {
    const std::string& t = token.text;
    const int line = token.line;
    Run run;
    run.head = t[0];
    run.length = voice.length;
    run.volume = voice.volume;
    std::size_t pos = 1;
    if (run.head >= 'A' && run.head <= 'G') {
        static const int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
        int semitone = kSemitone[run.head - 'A'];
        if (pos < t.size() && (t[pos] == '#' || t[pos] == 'b')) semitone += t[pos++] == '#' ? 1 : -1;
        const std::string octave = TakeDigits(t, pos);
        if (octave.empty()) throw CompileError(line, "note '" + t + "' has no octave");
        // Past octave 9 a note is above every pitch a tracker knows, and a long number would overflow.
        if (octave.size() > 2 || std::stoi(octave) > 9) throw CompileError(line, "octaves are 0 to 9");
        run.midi = (std::stoi(octave) + 1) * 12 + semitone + voice.transpose;
    } else if (run.head != '-' && run.head != '^' && run.head != '=') {
        throw CompileError(line, "cannot read token '" + t + "'");
    }
    if (pos < t.size() && t[pos] == ':') {
        ++pos;
        run.length = ParseNumber<int>(TakeDigits(t, pos), line, "length");
        if (run.length < 1 || run.length > kRows) throw CompileError(line, "a length is 1 to 64 rows");
    }
    ReadSuffixes(token, pos, run);
    return run;
}

class Compiler {
  public:
    explicit Compiler(const SampleMaker& make) : make_(make) {}
    void Parse(const std::string& text);
    void Build(Module& module, ScoreSummary& summary);
    int line() const { return line_; }

  private:
    // A song-wide line: its first word, how many words it takes counting that one, and its reader. A line
    // whose count does not fit is refused like an unknown word, so "tempo 125 6" never half-applies.
    struct Directive {
        const char* word;
        std::size_t minWords;
        std::size_t maxWords;
        void (Compiler::*read)(const WordList& words, int line);
    };

    void ParseLine(const WordList& words, int line);
    void ReadTitle(const WordList& words, int line);
    void ReadTempo(const WordList& words, int line);
    void ReadSpeed(const WordList& words, int line);
    void ReadMix(const WordList& words, int line);
    void ReadSample(const WordList& words, int line);
    void ReadKit(const WordList& words, int line);
    void ReadLine(const WordList& words, int line);
    void ReadPattern(const WordList& words, int line);
    void ReadOrder(const WordList& words, int line);
    void ReadLoop(const WordList& words, int line);
    void ReadPatternLine(const WordList& words, int line);
    void ReadEcho(const WordList& words, int channel, int line);
    KitEntry ReadKitEntry(const std::string& text, int line);
    void Expand(const TokenList& tokens, Voice& voice, Lane& lane, int depth);
    void ExpandToken(const Token& token, Voice& voice, Lane& lane);
    bool ReadVoiceSetting(const Token& token, Voice& voice) const;
    void ExpandDrums(const Token& token, Lane& lane) const;
    void WriteRun(const Run& run, int sample, int line, Lane& lane) const;
    std::vector<Cell> CompileChannel(const PatternSource& source, std::size_t channel);
    std::vector<const PatternSource*> NumberPatterns(std::vector<int>& order) const;
    Pattern CompilePattern(const PatternSource& source, ChannelCells& channels);
    Cell EchoCell(Cell cell, int percent) const;
    std::vector<Cell> EchoChannel(const std::vector<Cell>& original, int rows, int delay, int percent) const;
    std::vector<Cell> EchoTail(const PatternSource& before, const ChannelCells& cells, int channel,
                               int rows) const;
    void CarryEchoes(Module& module, const std::vector<const PatternSource*>& sources,
                     const std::vector<ChannelCells>& compiled) const;
    void ApplyMix(Module& module) const;
    void OpenSong(Module& module, const PatternSource& first) const;
    void CloseSong(Module& module, const std::vector<const PatternSource*>& sources) const;
    ScoreSummary Summarize(const Module& module, const std::vector<const PatternSource*>& sources) const;
    int SampleIndex(const std::string& name, int line) const;
    int NoteIndex(int midi, int sample, int line) const;
    int Faded(int volume, int sample) const;
    void Express(std::vector<Cell>& cells, const PatternSource& source, int channel) const;

    const SampleMaker& make_;
    int line_ = 0;  // the line being read, or the pattern being compiled
    std::string title_;
    int tempo_ = 125;
    int speed_ = 6;
    int mix_ = 100;
    std::vector<ModSample> samples_;
    std::vector<int> roots_;
    std::vector<int> faders_;  // percent, per sample
    std::vector<int> sing_;    // percent of the usual vibrato depth on held notes, per sample
    std::vector<int> glide_;   // percent of the steps to a near note that slide, per sample
    std::vector<int> sway_;    // cents of a slow swing in pitch on held notes, per sample
    std::map<std::string, int> sampleIndex_;
    std::map<char, KitEntry> kit_;
    std::map<std::string, TokenList> lines_;
    std::vector<PatternSource> patterns_;
    PatternSource* open_ = nullptr;
    std::vector<Token> order_;
    int loop_ = 0;
    int loopLine_ = 0;
};

void Compiler::Parse(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        line_ = ++line;
        // '#' opens a comment only at the start of a word, so F#4 stays a note.
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
                raw.erase(i);
                break;
            }
        const WordList words = Words(raw);
        if (!words.empty()) ParseLine(words, line);
    }
    if (open_) throw CompileError(open_->line, "pattern '" + open_->name + "' has no 'end'");
    if (order_.empty()) throw CompileError(std::max(line, 1), "no order list");
}

void Compiler::ParseLine(const WordList& words, int line) {
    if (open_) {
        ReadPatternLine(words, line);
        return;
    }
    constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();
    static const Directive kDirectives[] = {
        {"title", 1, kAny, &Compiler::ReadTitle},   {"tempo", 2, 2, &Compiler::ReadTempo},
        {"speed", 2, 2, &Compiler::ReadSpeed},      {"mix", 2, 2, &Compiler::ReadMix},
        {"sample", 3, kAny, &Compiler::ReadSample}, {"kit", 1, kAny, &Compiler::ReadKit},
        {"line", 2, kAny, &Compiler::ReadLine},     {"pattern", 2, 3, &Compiler::ReadPattern},
        {"order", 1, kAny, &Compiler::ReadOrder},   {"loop", 2, 2, &Compiler::ReadLoop},
    };
    for (const Directive& directive : kDirectives)
        if (words[0] == directive.word && words.size() >= directive.minWords &&
            words.size() <= directive.maxWords) {
            (this->*directive.read)(words, line);
            return;
        }
    throw CompileError(line, "cannot read '" + words[0] + "' here");
}

void Compiler::ReadTitle(const WordList& words, int line) {
    title_.clear();
    for (std::size_t i = 1; i < words.size(); ++i) title_ += (i > 1 ? " " : "") + words[i];
    CheckStoredName(title_, 20, line, "a module title");
}

void Compiler::ReadTempo(const WordList& words, int line) {
    tempo_ = ParseNumber<int>(words[1], line, "tempo");
    if (tempo_ < 32 || tempo_ > 255) throw CompileError(line, "tempo is 32 to 255");
}

void Compiler::ReadSpeed(const WordList& words, int line) {
    speed_ = ParseNumber<int>(words[1], line, "speed");
    if (speed_ < 1 || speed_ > 31) throw CompileError(line, "speed is 1 to 31");
}

void Compiler::ReadMix(const WordList& words, int line) {
    mix_ = ParseNumber<int>(words[1], line, "mix percent");
    if (mix_ < 1 || mix_ > 400) throw CompileError(line, "mix is 1 to 400 percent");
}

// sample NAME KIND key=value...: "vol" is the module's default volume, every other key goes to the synth.
void Compiler::ReadSample(const WordList& words, int line) {
    const std::string& name = words[1];
    if (samples_.size() == kMaxSamples) throw CompileError(line, "a module holds 31 samples");
    CheckStoredName(name, 22, line, "a sample name");
    if (sampleIndex_.count(name)) throw CompileError(line, "sample '" + name + "' twice");
    SynthParams params;
    int volume = 64;
    int fader = 100;
    int sing = 0;
    int glide = 0;
    int sway = 0;
    for (std::size_t i = 3; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos) throw CompileError(line, "expected key=value, got '" + words[i] + "'");
        const std::string key = words[i].substr(0, eq);
        const std::string value = words[i].substr(eq + 1);
        if (key == "vol")
            volume = WholeIn(value, 0, 64, line, "vol");
        else if (key == "fader")
            fader = WholeIn(value, 1, 400, line, "fader (a percentage)");
        else if (key == "sing")
            sing = WholeIn(value, 0, 200, line, "sing (a percentage)");
        else if (key == "glide")
            glide = WholeIn(value, 0, 100, line, "glide (a percentage)");
        else if (key == "sway")
            sway = WholeIn(value, 0, 30, line, "sway (cents)");
        else
            params[key] = ParseNumber<double>(value, line, key);
    }
    SynthSample synth;
    std::string error;
    if (!make_(words[2], params, synth, error)) throw CompileError(line, error);
    // Each kind refuses a sample too long before making it; this holds whatever a kind does.
    if (synth.data.size() > 131070) throw CompileError(line, "sample longer than 128 KiB");
    sampleIndex_[name] = static_cast<int>(samples_.size()) + 1;
    faders_.push_back(fader);
    sing_.push_back(sing);
    glide_.push_back(glide);
    sway_.push_back(sway);
    samples_.push_back(ModSample{name, synth.data, 0, synth.loopStart, synth.loopLength, synth.origin});
    samples_.back().volume = Faded(volume, static_cast<int>(samples_.size()));
    roots_.push_back(synth.rootMidi);
}

void Compiler::ReadKit(const WordList& words, int line) {
    for (std::size_t i = 1; i < words.size(); ++i) kit_[words[i][0]] = ReadKitEntry(words[i], line);
}

// c=sample[:vol][:note]; the note is written as on a channel, and kept as the pitch it sounds at.
KitEntry Compiler::ReadKitEntry(const std::string& text, int line) {
    if (text.size() < 3 || text[1] != '=' || text[0] == '.')
        throw CompileError(line, "kit entries are c=sample[:vol][:note]");
    std::vector<std::string> parts;
    std::stringstream ss(text.substr(2));
    std::string part;
    while (std::getline(ss, part, ':')) parts.push_back(part);
    KitEntry entry;
    entry.sample = SampleIndex(parts[0], line);
    if (parts.size() > 1 && !parts[1].empty()) {
        entry.volume = ParseNumber<int>(parts[1], line, "kit volume");
        // 64 is full volume; past 255 the number would spill into the command and make it another one.
        if (entry.volume < 0 || entry.volume > 64) throw CompileError(line, "volume is 0 to 64");
    }
    if (entry.volume >= 0) entry.volume = Faded(entry.volume, entry.sample);
    if (parts.size() > 2) {
        Voice voice;
        Lane lane;
        lane.name = "kit entry '" + text + "'";
        voice.sample = entry.sample;
        ExpandToken({parts[2], line}, voice, lane);
        if (lane.cells.empty() || lane.cells[0].note < 0)
            throw CompileError(line, "a kit note is written like C5");
        entry.midi = lane.cells[0].note - 24 + roots_[static_cast<std::size_t>(entry.sample - 1)];
    }
    return entry;
}

void Compiler::ReadLine(const WordList& words, int line) {
    const TokenList tokens = Tokens(words, 2, line);
    TokenList& target = lines_[words[1]];
    target.insert(target.end(), tokens.begin(), tokens.end());
}

void Compiler::ReadPattern(const WordList& words, int line) {
    // Every pattern plays at least once, at one of the order list's positions.
    if (patterns_.size() == kMostPositions)
        throw CompileError(line, "a score holds 128 patterns: the order list has 128 positions");
    for (const PatternSource& p : patterns_)
        if (p.name == words[1]) throw CompileError(line, "pattern '" + words[1] + "' twice");
    PatternSource source;
    source.name = words[1];
    source.line = line;
    if (words.size() == 3) {
        if (words[2].rfind("rows=", 0) != 0) throw CompileError(line, "pattern NAME [rows=N]");
        source.rows = ParseNumber<int>(words[2].substr(5), line, "rows");
        if (source.rows < 1 || source.rows > kRows) throw CompileError(line, "rows is 1 to 64");
    }
    patterns_.push_back(source);
    open_ = &patterns_.back();
}

void Compiler::ReadOrder(const WordList& words, int line) {
    const TokenList tokens = Tokens(words, 1, line);
    order_.insert(order_.end(), tokens.begin(), tokens.end());
    if (order_.size() > kMostPositions) throw CompileError(line, "the order list holds 128 positions");
}

void Compiler::ReadLoop(const WordList& words, int line) {
    loop_ = ParseNumber<int>(words[1], line, "loop position");
    loopLine_ = line;
}

// Inside a pattern every line is "end", a channel's tokens, or a channel's echo.
void Compiler::ReadPatternLine(const WordList& words, int line) {
    if (words[0] == "end") {
        open_ = nullptr;
        return;
    }
    const int channel = ParseNumber<int>(words[0], line, "a channel (1-4)");
    if (channel < 1 || channel > kChannels) throw CompileError(line, "channels are 1 to 4");
    if (words.size() > 1 && words[1] == "echo") {
        ReadEcho(words, channel, line);
        return;
    }
    const TokenList tokens = Tokens(words, 1, line);
    TokenList& target = open_->channels[static_cast<std::size_t>(channel - 1)];
    target.insert(target.end(), tokens.begin(), tokens.end());
}

void Compiler::ReadEcho(const WordList& words, int channel, int line) {
    if ((words.size() != 5 && words.size() != 6) || (words.size() == 6 && words[5] != "carry"))
        throw CompileError(line, "echo SOURCE DELAY PERCENT [carry]");
    const int source = ParseNumber<int>(words[2], line, "echo source");
    const int delay = ParseNumber<int>(words[3], line, "echo delay");
    const int percent = ParseNumber<int>(words[4], line, "echo percent");
    if (source < 1 || source > kChannels || source == channel || delay < 1 || delay > kRows || percent < 1 ||
        percent > 100)
        throw CompileError(line, "echo needs another channel, a delay of 1 to 64 rows and 1-100 %");
    open_->echoes[static_cast<std::size_t>(channel - 1)] =
        Echo{source - 1, delay, percent, words.size() == 6};
}

int Compiler::SampleIndex(const std::string& name, int line) const {
    const auto it = sampleIndex_.find(name);
    if (it == sampleIndex_.end()) throw CompileError(line, "no sample '" + name + "'");
    return it->second;
}

int Compiler::NoteIndex(int midi, int sample, int line) const {
    if (sample == 0) throw CompileError(line, "a note before any @sample");
    const int note = midi - roots_[static_cast<std::size_t>(sample - 1)] + 24;
    if (note < 0 || note >= kNotes)
        throw CompileError(line, "note outside the three octaves of sample '" +
                                     samples_[static_cast<std::size_t>(sample - 1)].name + "'");
    return note;
}

// A sample's fader scales every volume written for it, its default included, so an instrument is balanced
// against the others in one place while its notes keep their accents.
int Compiler::Faded(int volume, int sample) const {
    return std::min(64, (volume * faders_[static_cast<std::size_t>(sample - 1)] + 50) / 100);
}

// A number that looks random but is the same on every build: the same score makes the same module.
std::uint32_t Scatter(const std::string& text, std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = 2166136261u;
    for (const char ch : text) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
    for (const std::uint32_t v : {a, b}) {
        h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
    }
    return h;
}

// How a player holds a note on a singing instrument (a sample with sing= or glide=), written where the
// score leaves the rows of a note free: no two notes alike. A step to a near note slides into it, now in
// one row, now in two (glide= percent of such steps). A held note waits a little before its vibrato, and
// how long, how fast (4.5 to 6.5 a second) and how deep (sing=100: 10 to 28 cents) changes from note to
// note; the vibrato widens as the note goes on, and most long notes lose some breath at the end. One long
// note in five is held straight and swells a little instead. A pad or a section that sways (sway= cents)
// drifts slowly round its pitch instead, once in one to two seconds, as an ensemble never quite settles.
void Compiler::Express(std::vector<Cell>& cells, const PatternSource& source, int channel) const {
    const int ticks = speed_ - 1;  // the ticks of a row on which slides and vibrato move
    if (ticks < 1) return;
    const double tick = 2.5 / tempo_;
    int lastNote = -1, lastSample = 0, running = -1;
    const std::size_t rows = cells.size();
    for (std::size_t r = 0; r < rows; ++r) {
        Cell& cell = cells[r];
        if (cell.note < 0) {
            if (IsCommand(cell.effect, kSetVolume)) running = Parameter(cell.effect);
            continue;
        }
        std::size_t end = r + 1;
        while (end < rows && cells[end].note < 0) ++end;
        bool free = true;
        for (std::size_t k = r + 1; k < end; ++k) free = free && cells[k].effect < 0 && cells[k].sample == 0;
        const int sample = cell.sample > 0 ? cell.sample : lastSample;
        const int previous = lastNote;
        const bool sameSample = cell.sample > 0 && cell.sample == lastSample;
        lastNote = cell.note;
        lastSample = sample;
        int volume = running;
        if (cell.sample > 0) volume = samples_[static_cast<std::size_t>(cell.sample - 1)].volume;
        if (IsCommand(cell.effect, kSetVolume)) volume = Parameter(cell.effect);
        const int before = running;
        running = volume;
        if (sample == 0) continue;
        const int sing = sing_[static_cast<std::size_t>(sample - 1)];
        const int glide = glide_[static_cast<std::size_t>(sample - 1)];
        const std::uint32_t h =
            Scatter(source.name, static_cast<std::uint32_t>(channel),
                    static_cast<std::uint32_t>(r * 64 + static_cast<std::size_t>(cell.note)));
        const int length = static_cast<int>(end - r);
        int moving = 1;  // rows from the onset on which the pitch is still arriving
        const bool near = previous >= 0 && previous != cell.note && std::abs(previous - cell.note) <= 7;
        const bool quiet = cell.effect < 0 || IsCommand(cell.effect, kSetVolume);
        if (glide > 0 && sameSample && near && quiet && volume == before && before > 0 &&
            static_cast<int>(h % 100) < glide) {
            moving = length >= 4 && cells[r + 1].effect < 0 && (h >> 7) % 3 == 0 ? 2 : 1;
            const int distance = std::abs(AmigaPeriod(previous) - AmigaPeriod(cell.note));
            const int speed = std::clamp((distance + ticks * moving - 1) / (ticks * moving), 1, 255);
            cell.sample = 0;
            cell.effect = Effect(kTonePortamento, speed);
            if (moving == 2) cells[r + 1].effect = Effect(kTonePortamento, 0);
        }
        const int period = AmigaPeriod(cell.note);
        const int sway = sway_[static_cast<std::size_t>(sample - 1)];
        if (sway > 0 && free && length >= 4) {
            const double rate = 0.5 + 0.05 * static_cast<double>((h >> 3) % 11);
            const int speed = std::max(1, static_cast<int>(std::lround(rate * 64.0 * tick * speed_ / ticks)));
            const int depth = std::clamp(static_cast<int>(std::lround(sway * period / 3462.0)), 1, 15);
            for (int k = moving; k < length; ++k)
                cells[r + static_cast<std::size_t>(k)].effect =
                    Effect(kVibrato, std::min(15, speed) << 4 | depth);
            continue;
        }
        if (sing == 0 || !free || length < 3 || length * speed_ * tick < 0.3) continue;
        if ((h >> 9) % 5 == 0) {
            // Held straight: a small swell past the middle, then it eases back.
            const std::size_t swell = r + static_cast<std::size_t>(std::max(moving, length / 2));
            if (volume <= 56 && swell + 1 < end) {
                cells[swell].effect = Effect(kVolumeSlide, 0x10);
                if (length >= 6) cells[end - 1].effect = Effect(kVolumeSlide, 0x01);
            }
            continue;
        }
        const int wait =
            moving + static_cast<int>((h >> 12) % static_cast<std::uint32_t>(std::max(1, length / 3)));
        const double rate = 4.5 + 0.1 * static_cast<double>((h >> 16) % 21);
        const int speed =
            std::clamp(static_cast<int>(std::lround(rate * 64.0 * tick * speed_ / ticks)), 1, 15);
        const double cents = (10.0 + static_cast<double>((h >> 21) % 19)) * sing / 100.0;
        // The player's vibrato swings the period by about twice the depth either way.
        const int depth = std::clamp(static_cast<int>(std::lround(cents * period / 3462.0)), 1, 12);
        const int widen = static_cast<int>((h >> 26) % 3);
        const int fade = length >= 6 && volume >= 24 ? static_cast<int>((h >> 28) % 3) : 0;
        const int span = std::max(1, length - wait);
        for (int k = wait; k < length; ++k) {
            const int y = std::min(15, depth + widen * (k - wait) / span);
            const bool breath = k >= length - fade;
            cells[r + static_cast<std::size_t>(k)].effect =
                breath ? Effect(kVibratoVolumeSlide, 0x01) : Effect(kVibrato, speed << 4 | y);
        }
    }
}

void SetEffect(Cell& cell, int effect, int line) {
    if (cell.effect >= 0 && cell.effect != effect) throw CompileError(line, "two effects on one row");
    cell.effect = effect;
}

// The sticky settings a channel carries to later tokens: @sample, vNN (v- for none), lN, t±N. Returns
// false for any other token.
bool Compiler::ReadVoiceSetting(const Token& token, Voice& voice) const {
    const std::string& t = token.text;
    switch (t[0]) {
        case '@':
            voice.sample = SampleIndex(t.substr(1), token.line);
            return true;
        case 'v':
            voice.volume = t == "v-" ? -1 : ParseNumber<int>(t.substr(1), token.line, "volume");
            if (voice.volume > 64 || (voice.volume < 0 && t != "v-"))
                throw CompileError(token.line, "volume is 0 to 64");
            return true;
        case 'l':
            voice.length = ParseNumber<int>(t.substr(1), token.line, "length");
            if (voice.length < 1 || voice.length > kRows)
                throw CompileError(token.line, "a length is 1 to 64 rows");
            return true;
        case 't':
            voice.transpose = ParseNumber<int>(t.substr(1), token.line, "transposition");
            if (voice.transpose < -kMostTranspose || voice.transpose > kMostTranspose)
                throw CompileError(token.line, "a transposition is -120 to 120 semitones");
            return true;
        default:
            return false;
    }
}

// %k.h.s.h.: one row a character, each a kit entry's sample, note and volume, '.' an empty row.
void Compiler::ExpandDrums(const Token& token, Lane& lane) const {
    for (std::size_t i = 1; i < token.text.size(); ++i) {
        const char c = token.text[i];
        Cell cell;
        if (c != '.') {
            const auto it = kit_.find(c);
            if (it == kit_.end()) throw CompileError(token.line, std::string("no kit entry '") + c + "'");
            cell.sample = it->second.sample;
            cell.note = NoteIndex(it->second.midi, cell.sample, token.line);
            if (it->second.volume >= 0) cell.effect = Effect(kSetVolume, it->second.volume);
        }
        lane.Add(cell, 1, token.line);
    }
}

void Compiler::WriteRun(const Run& run, int sample, int line, Lane& lane) const {
    Cell first;
    if (run.head == '^') first.effect = Effect(kSetVolume, 0);
    if (run.midi >= 0) {
        first.note = NoteIndex(run.midi, sample, line);
        const bool slide =
            IsCommand(run.first, kTonePortamento) || IsCommand(run.first, kTonePortamentoVolumeSlide);
        if (!slide) first.sample = sample;  // a slide keeps the running note and its volume
    }
    if (run.first >= 0) SetEffect(first, run.first, line);
    // Volume wins the first row: an arpeggio chord that starts one row late is the smaller harm.
    if (run.volume >= 0 && (run.midi >= 0 || run.head == '='))
        first.effect = Effect(kSetVolume, sample > 0 ? Faded(run.volume, sample) : run.volume);
    lane.Add(first, 1, line);
    Cell later;
    later.effect = run.after;
    lane.Add(later, static_cast<std::size_t>(run.length - 1), line);
}

void Compiler::ExpandToken(const Token& token, Voice& voice, Lane& lane) {
    if (ReadVoiceSetting(token, voice)) return;
    if (token.text[0] == '%')
        ExpandDrums(token, lane);
    else
        WriteRun(ReadRun(token, voice), voice.sample, token.line, lane);
}

void Compiler::Expand(const TokenList& tokens, Voice& voice, Lane& lane, int depth) {
    if (depth > 16) throw CompileError(tokens.empty() ? line_ : tokens[0].line, "lines nested too deep");
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (++lane.tokens > kMostTokens)
            throw CompileError(token.line, lane.name + " expands to more than 4096 tokens");
        if (token.text[0] == '$') {
            const auto it = lines_.find(token.text.substr(1));
            if (it == lines_.end()) throw CompileError(token.line, "no line '" + token.text.substr(1) + "'");
            Expand(it->second, voice, lane, depth + 1);
        } else if (token.text == "(") {
            int level = 1;
            std::size_t j = i + 1;
            for (; j < tokens.size(); ++j) {
                if (tokens[j].text == "(") ++level;
                if (tokens[j].text[0] == ')' && --level == 0) break;
            }
            if (j == tokens.size()) throw CompileError(token.line, "'(' without ')N'");
            const int times = tokens[j].text.size() > 1
                                  ? ParseNumber<int>(tokens[j].text.substr(1), tokens[j].line, "repeat")
                                  : 1;
            if (times < 1 || times > kRows) throw CompileError(tokens[j].line, "a repeat is 1 to 64 times");
            const TokenList inner(tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                  tokens.begin() + static_cast<std::ptrdiff_t>(j));
            for (int k = 0; k < times; ++k) Expand(inner, voice, lane, depth + 1);
            i = j;
        } else if (token.text[0] == ')') {
            throw CompileError(token.line, "')' without '('");
        } else {
            ExpandToken(token, voice, lane);
        }
    }
}

std::vector<Cell> Compiler::CompileChannel(const PatternSource& source, std::size_t channel) {
    Voice voice;
    Lane lane;
    lane.name = "pattern '" + source.name + "' channel " + std::to_string(channel + 1);
    lane.rows = static_cast<std::size_t>(source.rows);
    Expand(source.channels[channel], voice, lane, 0);
    return lane.cells;
}

bool SameCell(const Cell& a, const Cell& b) {
    return a.note == b.note && a.sample == b.sample && a.effect == b.effect;
}

bool SamePattern(const Pattern& a, const Pattern& b) {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kChannels; ++c)
            if (!SameCell(a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)],
                          b[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]))
                return false;
    return true;
}

// Puts a command on the first channel of the row whose effect column is free, last channel first, so
// the melody channels keep their own effects.
bool PlaceFree(Row& row, int effect) {
    for (int c = kChannels - 1; c >= 0; --c) {
        Cell& cell = row[static_cast<std::size_t>(c)];
        if (cell.effect < 0) {
            cell.effect = effect;
            return true;
        }
    }
    return false;
}

// Two patterns that come out the same, speed, tempo and jump back included, are one pattern played twice, as
// a tracker musician reuses a pattern: a score may name its sections by their part in the song even where two
// of them sound alike. The order list then points both at the first.
void MergeRepeatedPatterns(Module& module) {
    std::vector<Pattern> kept;
    std::vector<int> target;
    for (const Pattern& pattern : module.patterns) {
        const auto same = std::find_if(kept.begin(), kept.end(),
                                       [&](const Pattern& other) { return SamePattern(pattern, other); });
        target.push_back(static_cast<int>(same - kept.begin()));
        if (same == kept.end()) kept.push_back(pattern);
    }
    for (int& position : module.order) position = target[static_cast<std::size_t>(position)];
    module.patterns = std::move(kept);
}

void Compiler::Build(Module& module, ScoreSummary& summary) {
    module = Module{};
    module.title = title_;
    module.samples = samples_;
    const std::vector<const PatternSource*> sources = NumberPatterns(module.order);
    std::vector<ChannelCells> compiled(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        line_ = sources[i]->line;
        module.patterns.push_back(CompilePattern(*sources[i], compiled[i]));
    }
    CarryEchoes(module, sources, compiled);
    ApplyMix(module);
    OpenSong(module, *sources[0]);
    CloseSong(module, sources);
    summary = Summarize(module, sources);
    MergeRepeatedPatterns(module);
    if (module.patterns.size() > kMostPatterns)
        throw CompileError(order_.back().line, "the song has " + std::to_string(module.patterns.size()) +
                                                   " different patterns; a module holds 64");
    summary.patterns = static_cast<int>(module.patterns.size());
}

// Patterns are numbered in the order the song first plays them. Fills `order` with those numbers and
// returns the sources by number.
std::vector<const PatternSource*> Compiler::NumberPatterns(std::vector<int>& order) const {
    std::map<std::string, int> number;
    std::vector<const PatternSource*> sources;
    for (const Token& token : order_) {
        const auto it = std::find_if(patterns_.begin(), patterns_.end(),
                                     [&](const PatternSource& p) { return p.name == token.text; });
        if (it == patterns_.end()) throw CompileError(token.line, "no pattern '" + token.text + "'");
        if (!number.count(token.text)) {
            number[token.text] = static_cast<int>(sources.size());
            sources.push_back(&*it);
        }
        order.push_back(number[token.text]);
    }
    for (const PatternSource& p : patterns_)
        if (!number.count(p.name)) throw CompileError(p.line, "pattern '" + p.name + "' is never played");
    return sources;
}

Pattern Compiler::CompilePattern(const PatternSource& source, ChannelCells& channels) {
    for (std::size_t c = 0; c < static_cast<std::size_t>(kChannels); ++c) {
        if (source.echoes[c] || source.channels[c].empty()) continue;
        channels[c] = CompileChannel(source, c);
        Express(channels[c], source, static_cast<int>(c));
        if (static_cast<int>(channels[c].size()) != source.rows)
            throw CompileError(source.channels[c][0].line, "pattern '" + source.name + "' channel " +
                                                               std::to_string(c + 1) + " has " +
                                                               std::to_string(channels[c].size()) +
                                                               " rows, not " + std::to_string(source.rows));
    }
    // Echoes are made in channel order: an echo of a lower channel's echo works, of a higher one's is
    // refused.
    for (std::size_t c = 0; c < static_cast<std::size_t>(kChannels); ++c) {
        if (!source.echoes[c]) continue;
        const Echo& echo = *source.echoes[c];
        const std::vector<Cell>& original = channels[static_cast<std::size_t>(echo.source)];
        if (original.empty()) throw CompileError(source.line, "echo of an empty or echoing channel");
        channels[c] = EchoChannel(original, source.rows, echo.delay, echo.percent);
    }
    Pattern pattern{};
    for (std::size_t c = 0; c < static_cast<std::size_t>(kChannels); ++c)
        for (std::size_t r = 0; r < channels[c].size(); ++r) pattern[r][c] = channels[c][r];
    if (source.rows < kRows &&
        !PlaceFree(pattern[static_cast<std::size_t>(source.rows - 1)], Effect(kPatternBreak)))
        throw CompileError(source.line, "no free effect column for the pattern break");
    return pattern;
}

// A row of the original as its echo plays it, at `percent` of its volume. A note row carries its volume
// explicitly, since the echo plays at a level the sample's default volume does not give.
Cell Compiler::EchoCell(Cell cell, int percent) const {
    if (cell.note >= 0 && cell.sample > 0) {
        int volume = samples_[static_cast<std::size_t>(cell.sample - 1)].volume;
        if (IsCommand(cell.effect, kSetVolume)) volume = Parameter(cell.effect);
        cell.effect = Effect(kSetVolume, (volume * percent + 50) / 100);
    } else if (IsCommand(cell.effect, kSetVolume)) {
        cell.effect = Effect(kSetVolume, (Parameter(cell.effect) * percent + 50) / 100);
    }
    return cell;
}

// The original's rows `delay` rows later.
std::vector<Cell> Compiler::EchoChannel(const std::vector<Cell>& original, int rows, int delay,
                                        int percent) const {
    std::vector<Cell> cells(static_cast<std::size_t>(rows), Cell{});
    for (int r = 0; r + delay < rows; ++r)
        cells[static_cast<std::size_t>(r + delay)] = EchoCell(original[static_cast<std::size_t>(r)], percent);
    return cells;
}

// What the echo on `channel` of `before` would play past that pattern's end, as the first `rows` rows of
// the next one; nothing when `before` has no echo there.
std::vector<Cell> Compiler::EchoTail(const PatternSource& before, const ChannelCells& cells, int channel,
                                     int rows) const {
    std::vector<Cell> tail(static_cast<std::size_t>(rows), Cell{});
    const std::optional<Echo>& echo = before.echoes[static_cast<std::size_t>(channel)];
    if (!echo) return tail;
    const std::vector<Cell>& original = cells[static_cast<std::size_t>(echo->source)];
    for (int r = std::max(0, before.rows - echo->delay); r < before.rows; ++r) {
        const int at = r + echo->delay - before.rows;
        if (at < rows)
            tail[static_cast<std::size_t>(at)] =
                EchoCell(original[static_cast<std::size_t>(r)], echo->percent);
    }
    return tail;
}

// A carrying echo's first DELAY rows, empty until now, take the tail of the pattern played before it; its
// own echo wins from DELAY on, where the new phrase starts. A pattern is one block of rows wherever it
// plays, so every pattern that comes before it in the order (and the last one, when the jump back lands
// on it) must leave the same tail.
void Compiler::CarryEchoes(Module& module, const std::vector<const PatternSource*>& sources,
                           const std::vector<ChannelCells>& compiled) const {
    for (std::size_t p = 0; p < sources.size(); ++p) {
        for (int c = 0; c < kChannels; ++c) {
            const std::optional<Echo>& echo = sources[p]->echoes[static_cast<std::size_t>(c)];
            if (!echo || !echo->carry) continue;
            const int rows = std::min(echo->delay, sources[p]->rows);
            std::optional<std::vector<Cell>> tail;
            std::size_t tailFrom = 0;
            for (std::size_t pos = 0; pos < module.order.size(); ++pos) {
                if (module.order[pos] != static_cast<int>(p)) continue;
                std::vector<std::size_t> before;
                if (pos > 0) before.push_back(static_cast<std::size_t>(module.order[pos - 1]));
                if (static_cast<int>(pos) == loop_)
                    before.push_back(static_cast<std::size_t>(module.order.back()));
                for (const std::size_t b : before) {
                    const std::vector<Cell> next = EchoTail(*sources[b], compiled[b], c, rows);
                    if (!tail) {
                        tail = next;
                        tailFrom = b;
                    } else if (!std::equal(tail->begin(), tail->end(), next.begin(), SameCell)) {
                        throw CompileError(sources[p]->line,
                                           "pattern '" + sources[p]->name + "' carries the echo on channel " +
                                               std::to_string(c + 1) + ", but '" + sources[tailFrom]->name +
                                               "' and '" + sources[b]->name + "' before it end differently");
                    }
                }
            }
            if (!tail) continue;
            Pattern& pattern = module.patterns[p];
            for (int r = 0; r < rows; ++r)
                pattern[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                    (*tail)[static_cast<std::size_t>(r)];
        }
    }
}

// One number balances a song against the others: every volume it sets, scaled together.
void Compiler::ApplyMix(Module& module) const {
    auto scale = [&](int volume) { return std::min(64, (volume * mix_ + 50) / 100); };
    for (ModSample& sample : module.samples) sample.volume = scale(sample.volume);
    for (Pattern& pattern : module.patterns)
        for (Row& row : pattern)
            for (Cell& cell : row)
                if (IsCommand(cell.effect, kSetVolume))
                    cell.effect = Effect(kSetVolume, scale(Parameter(cell.effect)));
}

// Speed and tempo go on the song's first row: the format keeps no place for them in its header.
void Compiler::OpenSong(Module& module, const PatternSource& first) const {
    Row& opening = module.patterns[static_cast<std::size_t>(module.order[0])][0];
    if (!PlaceFree(opening, Effect(kSetSpeed, speed_)) || !PlaceFree(opening, Effect(kSetSpeed, tempo_)))
        throw CompileError(first.line, "the first row needs two free effect columns for speed and tempo");
}

// The jump back closes the song, in place of the last pattern's break when it has one: the jump alone
// already ends the pattern on that row.
void Compiler::CloseSong(Module& module, const std::vector<const PatternSource*>& sources) const {
    if (loop_ < 0 || loop_ >= static_cast<int>(module.order.size()))
        throw CompileError(loopLine_, "loop position outside the order list");
    const int last = module.order.back();
    if (std::count(module.order.begin(), module.order.end(), last) != 1)
        throw CompileError(order_.back().line, "the last pattern must play once, it carries the jump back");
    const PatternSource* lastSource = sources[static_cast<std::size_t>(last)];
    Row& closing =
        module.patterns[static_cast<std::size_t>(last)][static_cast<std::size_t>(lastSource->rows - 1)];
    bool placed = false;
    for (Cell& cell : closing)
        if (cell.effect == Effect(kPatternBreak)) {
            cell.effect = Effect(kPositionJump, loop_);
            placed = true;
        }
    if (!placed && !PlaceFree(closing, Effect(kPositionJump, loop_)))
        throw CompileError(lastSource->line, "no free effect column for the jump back");
}

ScoreSummary Compiler::Summarize(const Module& module,
                                 const std::vector<const PatternSource*>& sources) const {
    int rows = 0;
    int repeatRows = 0;
    for (std::size_t i = 0; i < module.order.size(); ++i) {
        const int patternRows = sources[static_cast<std::size_t>(module.order[i])]->rows;
        rows += patternRows;
        if (static_cast<int>(i) >= loop_) repeatRows += patternRows;
    }
    ScoreSummary summary;
    summary.loopSeconds = rows * speed_ * 2.5 / tempo_;
    summary.repeatSeconds = repeatRows * speed_ * 2.5 / tempo_;
    summary.patterns = static_cast<int>(module.patterns.size());
    summary.orders = static_cast<int>(module.order.size());
    return summary;
}

}  // namespace

bool CompileScore(const std::string& fileName, const std::string& text, Module& module, ScoreSummary& summary,
                  std::string& error, const SampleMaker& make) {
    Compiler compiler(make);
    try {
        if (text.size() > kMostScoreBytes) {
            const auto lines = std::count(text.begin(), text.begin() + kMostScoreBytes, '\n');
            throw CompileError(static_cast<int>(lines) + 1, "a score is at most 1 MiB");
        }
        compiler.Parse(text);
        compiler.Build(module, summary);
    } catch (const CompileError& e) {
        error = fileName + ":" + std::to_string(e.line()) + ": " + e.message();
        return false;
    } catch (const std::exception& e) {
        // Every limit is checked before it is reached, so this is a fault of the compiler's own; it is still
        // told where, and does not end the tool.
        error =
            fileName + ":" + std::to_string(std::max(compiler.line(), 1)) + ": cannot compile: " + e.what();
        return false;
    }
    return true;
}

}  // namespace modgen
