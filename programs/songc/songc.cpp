// The song compiler: reads the soundtrack's text sources and writes a
// standard XM module and, when asked, the same song packed into the
// embedded module format.
//   songc SONG.txt OUT.xm [OUT.mxm]
// Anything the packer would have to leave out is an error: the embedded
// song must play exactly as the XM does.
//
// The sources are line based; a word starting with `#` begins a comment.
// Numbers are decimal except instrument numbers, cell instruments, volumes
// and effect parameters, which are hex as in a tracker. Top-level directives:
//   name TEXT | channels N | speed N | tempo N | restart N
//   orders P P P ...            pattern numbers, appended in play order
//   include FILE                another source, relative to this one
//   instrument NN NAME          then attribute lines:
//       synth GENERATOR [key=value ...]   the sample (programs/songc/synth.h)
//       volume V | pan P                  sample defaults (0-64, 0-255)
//       envelope X:Y ... [sustain I] [loop A B]   volume envelope (ticks:0-64)
//       fadeout N | vibrato TYPE SWEEP DEPTH RATE
//   part NAME ROWS COLUMNS      then tracker rows, one line per row that has
//       an event: the row number (decimal) and COLUMNS cells, each either
//       "." (empty) or four fields NOTE INS VOL FX, e.g. `C-4 01 v40 F06`:
//       NOTE C-4 / C#4 / === (key-off) / ...; INS hex 01-80 / ..;
//       VOL vXX set volume (hex 00-40), dX slide down, cX slide up / ...;
//       FX an XM effect letter or digit and a hex parameter / ...
//   pattern N ROWS [speed S]    then lines `CHANNEL PART [TRANSPOSE]` that
//       lay parts side by side; `speed S` puts F0S on row 0 in the highest
//       channel whose effect column is free there.
// Repeats come from the order list and from placing one part in several
// patterns; the compiler never invents notes.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/pack.h"
#include "player/xm.h"
#include "programs/songc/synth.h"

namespace {

using namespace demo;

// Carries a problem in the song sources as readable text. Reader::readFile catches this type alone
// to prefix the file name and line number, so parsing code that wants a location in its message
// has to throw Error and not some other exception.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Part {
    int rows = 0, columns = 0;
    // Stored row by row: the cell for row r and column c sits at r * columns + c. partLine writes
    // with this index and build reads with it, so the two must change together.
    std::vector<xm::Cell> cells;  // rows x columns
};

struct PatternSource {
    // A speed of 0 means that the pattern sets none, and build then adds no effect.
    int rows = 0, speed = 0;
    struct Placement {
        // Zero-based channel that takes the part's first column; its further columns go to the
        // channels to the right.
        int channel;
        std::string part;
        // Semitones added to the part's notes, negative to go down.
        int transpose;
    };
    std::vector<Placement> placements;
};

struct InstrumentSource {
    std::string name, generator;
    songc::SynthParams params;
    // These defaults stand when the matching attribute line is absent.
    int volume = 64, pan = 128, fadeout = 0;
    int vibrato[4] = {0, 0, 0, 0};
    xm::Envelope envelope;
};

// Everything read from the sources, before cross references are checked. The maps matter in two
// ways: their elements stay put while others are added, so Reader can keep pointers to them, and
// their keys are sorted, so build finds the highest number at the end. Speed and tempo have usable
// defaults, but the channel count starts at 0, which build rejects.
struct Song {
    std::string name = "";
    int channels = 0, speed = 6, tempo = 125, restart = 0;
    std::vector<int> orders;
    std::map<int, InstrumentSource> instruments;
    std::map<std::string, Part> parts;
    std::map<int, PatternSource> patterns;
};

// The whole word must be a number: stoi reports how many characters it consumed, and leftovers as
// in "4G" fail the comparison. A stoi exception sets that count to 0 and so ends in the same
// error. The empty string needs its own test, because its size would equal that 0.
int hexValue(const std::string& s, const std::string& what) {
    size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(s, &used, 16);
    } catch (...) {
        used = 0;
    }
    if (used != s.size() || s.empty()) throw Error("bad " + what + " '" + s + "'");
    return v;
}

// Base 10 twin of hexValue. A leading minus sign is accepted, which transpose values such as -12
// depend on; callers with a narrower range have to check it themselves.
int decValue(const std::string& s, const std::string& what) {
    size_t used = 0;
    int v = 0;
    try {
        v = std::stoi(s, &used, 10);
    } catch (...) {
        used = 0;
    }
    if (used != s.size() || s.empty()) throw Error("bad " + what + " '" + s + "'");
    return v;
}

// Turns a note name into the XM note number, where 0 is an empty field and C-0 is 1.
uint8_t parseNote(const std::string& s) {
    if (s == "...") return 0;
    if (s == "===" || s == "OFF") return xm::NoteKeyOff;
    // Two characters for each semitone, so entry i starts at 2 * i; naturals are padded with a
    // dash to keep that step constant.
    static const char* Names = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (s.size() == 3 && std::isdigit(static_cast<unsigned char>(s[2])))
        for (int i = 0; i < 12; ++i)
            if (s[0] == Names[2 * i] && s[1] == Names[2 * i + 1]) {
                // C-4 gives 4 * 12 + 0 + 1 = 49. B-7 gives 7 * 12 + 11 + 1 = 96, the highest note;
                // C-8 would be 97 and falls through to the error.
                int note = (s[2] - '0') * 12 + i + 1;
                if (note <= 96) return static_cast<uint8_t>(note);
            }
    throw Error("bad note '" + s + "'");
}

// Encodes the XM volume column, in which the high part of the byte selects the command. Set volume
// starts at 0x10, so v00 becomes 0x10 and stays distinct from the 0 of an empty field, while v40
// becomes 0x50. Slides keep their amount in the low four bits: d3 is 0x63 and c3 is 0x73. A value
// above its limit reaches the final throw.
uint8_t parseVolume(const std::string& s) {
    if (s == "...") return 0;
    if (s.size() >= 2 && s[0] == 'v') {
        int v = hexValue(s.substr(1), "volume");
        if (v <= 0x40) return static_cast<uint8_t>(0x10 + v);
    } else if (s.size() >= 2 && (s[0] == 'd' || s[0] == 'c')) {
        int v = hexValue(s.substr(1), "volume slide");
        if (v <= 15) return static_cast<uint8_t>((s[0] == 'd' ? 0x60 : 0x70) + v);
    }
    throw Error("bad volume '" + s + "'");
}

// Fills the effect fields of the cell and leaves them as they were for an empty field. The fixed
// length of three keeps the parameter to two hex digits. F06 becomes effect 15 with parameter 6;
// the letter may be lower case.
void parseEffect(const std::string& s, xm::Cell& c) {
    if (s == "...") return;
    if (s.size() != 3) throw Error("bad effect '" + s + "'");
    char e = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    if (e >= '0' && e <= '9') c.effect = static_cast<uint8_t>(e - '0');
    else if (e >= 'A' && e <= 'Z') c.effect = static_cast<uint8_t>(e - 'A' + 10);
    else throw Error("bad effect '" + s + "'");
    c.param = static_cast<uint8_t>(hexValue(s.substr(1), "effect parameter"));
}

// Splits on whitespace, so indentation and a trailing carriage return disappear. A successful
// extraction holds at least one character, which makes looking at t[0] valid. A blank or
// comment-only line gives an empty list, which readFile skips.
std::vector<std::string> tokens(const std::string& line) {
    // A comment is a token that starts with '#' (notes such as C#4 hold one).
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string t;
    while (in >> t && t[0] != '#') out.push_back(t);
    return out;
}

// Parses the sources into a Song one line at a time. block_ remembers which kind of block is open,
// and the pointer for that kind names the map element that the following lines fill in. References
// between orders, patterns and parts are left to build, so the blocks may come in any order.
class Reader {
public:
    explicit Reader(Song& song) : song_(song) {}

    // Calls itself through readLine for an include. Each level adds its own prefix to a passing
    // Error, so a fault in an included file reads like "song.txt:3: drums.txt:12: bad note 'H-4'".
    void readFile(const std::filesystem::path& path) {
        std::ifstream in(path);
        if (!in) throw Error("cannot read " + path.string());
        std::string line;
        int lineNo = 0;
        while (std::getline(in, line)) {
            ++lineNo;
            try {
                auto t = tokens(line);
                if (!t.empty()) readLine(t, path);
            } catch (const Error& e) {
                throw Error(path.filename().string() + ":" + std::to_string(lineNo) + ": " + e.what());
            }
        }
        // A block ends with its file, so body lines at the start of another file can't continue
        // it.
        block_ = None;
    }

private:
    enum Block { None, InInstrument, InPart, InPattern };

    // Directive words are tested before the open block, so a new directive needs a name that no
    // instrument attribute or other body line starts with.
    void readLine(const std::vector<std::string>& t, const std::filesystem::path& path) {
        const std::string& key = t[0];
        // n counts the directive word itself, so need(2) asks for one value and the message
        // reports n - 1.
        auto need = [&](size_t n) {
            if (t.size() < n) throw Error(key + " needs " + std::to_string(n - 1) + " values");
        };
        if (key == "include") {
            need(2);
            Block saved = block_;
            // Joining an absolute path to the parent yields the absolute path itself, so both
            // forms of FILE work.
            readFile(path.parent_path() / t[1]);
            block_ = saved;
        } else if (key == "name") {
            song_.name.clear();
            // The title is rebuilt from the words, so a run of spaces becomes a single one.
            for (size_t i = 1; i < t.size(); ++i) song_.name += (i > 1 ? " " : "") + t[i];
        } else if (key == "channels") {
            need(2);
            song_.channels = decValue(t[1], "channel count");
        } else if (key == "speed") {
            need(2);
            song_.speed = decValue(t[1], "speed");
        } else if (key == "tempo") {
            need(2);
            song_.tempo = decValue(t[1], "tempo");
        } else if (key == "restart") {
            need(2);
            song_.restart = decValue(t[1], "restart order");
        } else if (key == "orders") {
            // The numbers aren't looked up yet, which lets the order list stand above the patterns
            // it names.
            for (size_t i = 1; i < t.size(); ++i) song_.orders.push_back(decValue(t[i], "pattern number"));
        } else if (key == "instrument") {
            need(3);
            int n = hexValue(t[1], "instrument number");
            if (n < 1 || n > 128 || song_.instruments.count(n)) throw Error("bad or repeated instrument " + t[1]);
            // Indexing creates the entry. That is why the repeat check comes first: afterwards
            // count would find the new element.
            instrument_ = &song_.instruments[n];
            instrument_->name = t[2];
            block_ = InInstrument;
        } else if (key == "part") {
            need(4);
            if (song_.parts.count(t[1])) throw Error("repeated part " + t[1]);
            part_ = &song_.parts[t[1]];
            part_->rows = decValue(t[2], "row count");
            part_->columns = decValue(t[3], "column count");
            // Checked before the cells are allocated, so the product below is positive and at most
            // 256 * 32 = 8192.
            if (part_->rows < 1 || part_->rows > 256 || part_->columns < 1 || part_->columns > 32)
                throw Error("bad part size");
            // The grid starts out empty, so rows without a line in the source need no further
            // handling.
            part_->cells.assign(static_cast<size_t>(part_->rows * part_->columns), xm::Cell{});
            lastRow_ = -1;
            block_ = InPart;
        } else if (key == "pattern") {
            need(3);
            int n = decValue(t[1], "pattern number");
            // The upper limit is what one byte of the order list can hold; build narrows the
            // numbers to that type.
            if (n < 0 || n > 255 || song_.patterns.count(n)) throw Error("bad or repeated pattern " + t[1]);
            pattern_ = &song_.patterns[n];
            pattern_->rows = decValue(t[2], "row count");
            // The header has either three words or five with "speed" in fourth place; anything
            // else, such as "speed" without its value, gets the usage message.
            if (t.size() == 5 && t[3] == "speed") pattern_->speed = decValue(t[4], "speed");
            else if (t.size() != 3) throw Error("pattern NN ROWS [speed S]");
            block_ = InPattern;
        } else if (block_ == InInstrument) {
            instrumentLine(t);
        } else if (block_ == InPart) {
            partLine(t);
        } else if (block_ == InPattern) {
            need(2);
            int transpose = t.size() > 2 ? decValue(t[2], "transpose") : 0;
            // The part is kept by name and looked up in build, so it may be defined further down.
            pattern_->placements.push_back({decValue(t[0], "channel"), t[1], transpose});
        } else {
            throw Error("unknown directive " + key);
        }
    }

    // For the attributes with a fixed number of values, the count is part of the condition, so
    // "pan" without a value ends in the unknown attribute error.
    void instrumentLine(const std::vector<std::string>& t) {
        InstrumentSource& ins = *instrument_;
        const std::string& key = t[0];
        if (key == "synth" && t.size() >= 2) {
            ins.generator = t[1];
            for (size_t i = 2; i < t.size(); ++i) {
                size_t eq = t[i].find('=');
                if (eq == std::string::npos) throw Error("synth parameter needs key=value");
                // stod throws standard exceptions that readFile doesn't catch; turning them into
                // Error gives the message its file and line. Whether the generator knows the
                // parameter is checked later, in synthesize.
                try {
                    ins.params[t[i].substr(0, eq)] = std::stod(t[i].substr(eq + 1));
                } catch (const std::exception&) {
                    throw Error("bad synth parameter " + t[i]);
                }
            }
        } else if (key == "volume" && t.size() == 2) {
            ins.volume = decValue(t[1], "volume");
        } else if (key == "pan" && t.size() == 2) {
            ins.pan = decValue(t[1], "panning");
        } else if (key == "fadeout" && t.size() == 2) {
            ins.fadeout = decValue(t[1], "fadeout");
        } else if (key == "vibrato" && t.size() == 5) {
            for (int i = 0; i < 4; ++i) ins.vibrato[i] = decValue(t[1 + i], "vibrato value");
        } else if (key == "envelope") {
            xm::Envelope& env = ins.envelope;
            // Starting afresh makes a second envelope line replace the first instead of adding
            // points to it.
            env = {};
            env.flags = xm::EnvelopeOn;
            for (size_t i = 1; i < t.size(); ++i) {
                if (t[i] == "sustain" && i + 1 < t.size()) {
                    env.sustain = static_cast<uint8_t>(decValue(t[++i], "sustain point"));
                    env.flags |= xm::EnvelopeSustain;
                } else if (t[i] == "loop" && i + 2 < t.size()) {
                    env.loopStart = static_cast<uint8_t>(decValue(t[++i], "loop start"));
                    env.loopEnd = static_cast<uint8_t>(decValue(t[++i], "loop end"));
                    env.flags |= xm::EnvelopeLoop;
                } else {
                    size_t colon = t[i].find(':');
                    if (colon == std::string::npos) throw Error("envelope point needs X:Y");
                    int x = decValue(t[i].substr(0, colon), "envelope x");
                    int y = decValue(t[i].substr(colon + 1), "envelope y");
                    // x must rise strictly: after 0:64 8:32 a point 8:0 is refused, since 8 <= 8.
                    if (y > 64 || (!env.points.empty() && x <= env.points.back().x))
                        throw Error("envelope points need rising x and y up to 64");
                    env.points.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
                }
            }
            size_t n = env.points.size();
            // Tested after the loop because sustain and loop may be written before the points they
            // refer to. Points are numbered from 0, so with four points the last valid index is 3.
            if (n < 2 || n > xm::MaxEnvelopePoints || env.sustain >= n || env.loopStart >= n || env.loopEnd >= n)
                throw Error("envelope needs 2 to 12 points and points in range");
        } else {
            throw Error("unknown instrument attribute " + key);
        }
    }

    // Reads one row, with i stepping through the words and c through the columns. An empty cell
    // takes one word and a full one four: for two columns, "0 C-4 01 v40 F06 ." moves i from 1 to
    // 5 and then to 6, the word count.
    void partLine(const std::vector<std::string>& t) {
        Part& p = *part_;
        int row = decValue(t[0], "row number");
        // Rows must rise, so a row can't be given twice in one part.
        if (row <= lastRow_ || row >= p.rows) throw Error("row " + t[0] + " out of order or range");
        lastRow_ = row;
        size_t i = 1;
        for (int c = 0; c < p.columns; ++c) {
            if (i >= t.size()) throw Error("row has fewer than " + std::to_string(p.columns) + " cells");
            xm::Cell& cell = p.cells[static_cast<size_t>(row * p.columns + c)];
            if (t[i] == ".") {
                ++i;
                continue;
            }
            if (i + 4 > t.size()) throw Error("cell needs NOTE INS VOL FX");
            cell.note = parseNote(t[i]);
            cell.instrument = t[i + 1] == ".." ? 0 : static_cast<uint8_t>(hexValue(t[i + 1], "instrument"));
            cell.volume = parseVolume(t[i + 2]);
            parseEffect(t[i + 3], cell);
            i += 4;
        }
        // Words left over mean too many cells, which would otherwise be dropped silently.
        if (i != t.size()) throw Error("row has more than " + std::to_string(p.columns) + " cells");
    }

    Song& song_;
    Block block_ = None;
    // These three point into the maps of song_ and are set when the matching directive opens a
    // block; they are null until then, and block_ decides which one is used.
    InstrumentSource* instrument_ = nullptr;
    Part* part_ = nullptr;
    PatternSource* pattern_ = nullptr;
    // Last row read in the open part; -1 lets row 0 come first.
    int lastRow_ = -1;
};

// Synthesizes the waveform and wraps it, with the source's settings, as an instrument with a
// single sample. Errors from the generator pass through to build, which adds the instrument's
// name.
xm::Instrument buildInstrument(const InstrumentSource& src) {
    if (src.generator.empty()) throw Error("instrument " + src.name + " has no synth line");
    songc::SynthSample s = songc::synthesize(src.generator, src.params);
    xm::Instrument ins;
    ins.name = src.name;
    // Without an envelope line the points are empty and the module's default envelope stays in
    // place.
    if (!src.envelope.points.empty()) ins.volume = src.envelope;
    ins.fadeout = static_cast<uint16_t>(src.fadeout);
    ins.vibratoType = static_cast<uint8_t>(src.vibrato[0]);
    ins.vibratoSweep = static_cast<uint8_t>(src.vibrato[1]);
    ins.vibratoDepth = static_cast<uint8_t>(src.vibrato[2]);
    ins.vibratoRate = static_cast<uint8_t>(src.vibrato[3]);
    xm::Sample sample;
    sample.name = src.generator;
    sample.volume = static_cast<uint8_t>(src.volume);
    sample.panning = static_cast<uint8_t>(src.pan);
    sample.relativeNote = s.relativeNote;
    sample.finetune = s.finetune;
    sample.loopStart = s.loopStart;
    sample.loopLength = s.loopLength;
    // A loop length of 0 marks a sample that plays once.
    sample.loopType = s.loopLength ? xm::LoopForward : xm::LoopNone;
    sample.data.assign(s.data.begin(), s.data.end());
    ins.samples.push_back(std::move(sample));
    return ins;
}

// Resolves the references between orders, patterns, parts and instruments and lays the result out
// as a module. Patterns and instruments are appended in number order, so gaps are refused: a
// missing number would shift the later ones away from the positions that orders and cells use.
xm::Module build(const Song& song) {
    if (song.channels < 1 || song.channels > xm::MaxChannels) throw Error("channels must be 1 to 32");
    if (song.orders.empty()) throw Error("no orders");
    xm::Module m;
    m.name = song.name;
    m.channels = static_cast<uint16_t>(song.channels);
    m.restart = static_cast<uint16_t>(song.restart);
    m.flags = xm::FlagLinear;
    m.speed = static_cast<uint16_t>(song.speed);
    m.tempo = static_cast<uint16_t>(song.tempo);
    for (int o : song.orders) {
        if (!song.patterns.count(o)) throw Error("order list names missing pattern " + std::to_string(o));
        m.orders.push_back(static_cast<uint8_t>(o));
    }
    // The pattern map can't be empty here, because the order list isn't and each of its entries
    // was just found in the map.
    int patternCount = song.patterns.rbegin()->first + 1;
    for (int n = 0; n < patternCount; ++n) {
        auto it = song.patterns.find(n);
        if (it == song.patterns.end()) throw Error("pattern numbers must run from 0 without gaps");
        const PatternSource& src = it->second;
        std::string where = "pattern " + std::to_string(n) + ": ";
        m.patterns.push_back(xm::emptyPattern(static_cast<uint16_t>(src.rows), m.channels));
        // Channels already taken in this pattern. A column claims its channel even when its cells
        // are empty, so two parts never share one.
        std::vector<bool> used(static_cast<size_t>(song.channels), false);
        for (auto& place : src.placements) {
            auto pit = song.parts.find(place.part);
            if (pit == song.parts.end()) throw Error(where + "no part " + place.part);
            const Part& part = pit->second;
            // Equal row counts also keep the cell index below within the part.
            if (part.rows != src.rows) throw Error(where + "part " + place.part + " has another row count");
            for (int c = 0; c < part.columns; ++c) {
                int ch = place.channel + c;
                if (ch < 0 || ch >= song.channels || used[static_cast<size_t>(ch)])
                    throw Error(where + "part " + place.part + " overlaps or leaves the channels");
                used[static_cast<size_t>(ch)] = true;
                for (int r = 0; r < src.rows; ++r) {
                    // A copy, so transposing doesn't change the part for its other placements.
                    xm::Cell cell = part.cells[static_cast<size_t>(r * part.columns + c)];
                    // Empty fields and key-offs lie outside 1 to 96 and must not be transposed.
                    // C-4 is 49, and a transpose of 12 makes it 61, C-5; note 90 with the same
                    // transpose would be 102 and is an error.
                    if (cell.note >= 1 && cell.note <= 96) {
                        int note = cell.note + place.transpose;
                        if (note < 1 || note > 96) throw Error(where + "transposed note out of range");
                        cell.note = static_cast<uint8_t>(note);
                    }
                    m.cell(static_cast<size_t>(n), static_cast<size_t>(r), static_cast<size_t>(ch)) = cell;
                }
            }
        }
        if (src.speed) {
            // Runs after the parts are placed, since it searches from the last channel down for a
            // cell without effect and parameter. Both are tested because effect 0 with a nonzero
            // parameter is a real effect, the arpeggio.
            int ch = song.channels - 1;
            while (ch >= 0 && (m.cell(n, 0, ch).effect || m.cell(n, 0, ch).param)) --ch;
            if (ch < 0) throw Error(where + "no free effect column for the speed");
            // 15 is how parseEffect encodes the letter F, so speed 3 gives the same cell as
            // writing F03.
            m.cell(n, 0, ch).effect = 15;
            m.cell(n, 0, ch).param = static_cast<uint8_t>(src.speed);
        }
    }
    if (song.instruments.empty()) throw Error("no instruments");
    // The emptiness test has to come first, since rbegin of an empty map can't be dereferenced.
    // Instruments count from 1, as 0 in a cell means none.
    int instrumentCount = song.instruments.rbegin()->first;
    for (int n = 1; n <= instrumentCount; ++n) {
        auto it = song.instruments.find(n);
        if (it == song.instruments.end()) throw Error("instrument numbers must run from 1 without gaps");
        try {
            m.instruments.push_back(buildInstrument(it->second));
        } catch (const std::runtime_error& e) {
            throw Error("instrument " + it->second.name + ": " + e.what());
        }
    }
    return m;
}

// Writes through a temporary file, so a failed build never leaves a partial output.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed open also leaves the stream in a failed state, so this one test reports both
        // opening and write errors.
        if (!out) throw Error("cannot write " + tmp);
    }
    // The inner scope has closed the stream by now. The rename replaces an existing file of that
    // name.
    std::filesystem::rename(tmp, path);
}

}  // namespace

// Parses, builds and encodes in memory before writing. Wrong usage and failures both return 2.
int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: songc SONG.txt OUT.xm [OUT.mxm]\n");
        return 2;
    }
    try {
        Song song;
        Reader reader(song);
        reader.readFile(argv[1]);
        xm::Module module = build(song);
        std::vector<uint8_t> bytes = xm::writeXm(module);
        // Packing comes before either file is written, so a song the packer refuses leaves
        // existing outputs untouched.
        if (argc == 4) {
            mxm::PackResult packed = mxm::pack(module);
            if (!packed) throw Error("pack: " + packed.error);
            if (!packed.warnings.empty()) throw Error("pack: " + packed.warnings.front());
            writeFile(argv[3], packed.bytes);
        }
        writeFile(argv[2], bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "songc: %s\n", e.what());
        return 2;
    }
    return 0;
}
