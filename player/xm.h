// An XM module in memory, as a tracker sees it: song header, order table,
// patterns of cells, instruments with envelopes and auto-vibrato, and samples.
// readXm parses a version 1.04 file with every offset checked against the
// file's size; out-of-range values are read the way FastTracker 2 loads
// them (sample volumes above 64 as 64, loop type 3 as ping-pong, loops
// pulled inside the sample data), and note-map entries modulo 16 (an
// instrument has at most 16 samples). writeXm produces a standard 1.04 file
// that trackers open.
//
// Units: sample lengths and loop points count sample values (not bytes);
// envelope x positions are ticks from the envelope's start; volumes 0 to 64;
// panning 0 to 255 (128 centre); finetune in 1/128 semitone; relative note
// in semitones.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace demo::xm {

inline constexpr uint8_t NoteKeyOff = 97;  // notes 1-96 are C-0 to B-7
inline constexpr uint16_t FlagLinear = 1;  // module flags: linear frequency table
inline constexpr uint8_t EnvelopeOn = 1, EnvelopeSustain = 2, EnvelopeLoop = 4;
inline constexpr uint8_t LoopNone = 0, LoopForward = 1, LoopPingPong = 2;
inline constexpr int MaxChannels = 32, MaxEnvelopePoints = 12, MaxSamples = 16;

struct Cell {
    uint8_t note = 0;        // 0 none, 1-96, 97 key-off
    uint8_t instrument = 0;  // 0 none, 1-128
    uint8_t volume = 0;      // volume column byte as stored (0 none)
    uint8_t effect = 0;      // 0-9, A-Z as 10-35
    uint8_t param = 0;
    bool operator==(const Cell&) const = default;
};

struct Pattern {
    uint16_t rows = 64;       // 1 to 256
    std::vector<Cell> cells;  // rows x channels, row-major
    bool operator==(const Pattern&) const = default;
};

struct EnvelopePoint {
    uint16_t x = 0;  // ticks from the start
    uint16_t y = 0;  // 0-64
    bool operator==(const EnvelopePoint&) const = default;
};

struct Envelope {
    std::vector<EnvelopePoint> points;                // at most 12
    uint8_t sustain = 0, loopStart = 0, loopEnd = 0;  // point indices
    uint8_t flags = 0;                                // EnvelopeOn | EnvelopeSustain | EnvelopeLoop
    bool operator==(const Envelope&) const = default;
};

struct Sample {
    std::string name;
    uint32_t loopStart = 0, loopLength = 0;  // in values
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t loopType = LoopNone;
    bool is16Bit = false;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    std::vector<int16_t> data;  // values; 8-bit samples hold -128..127
    bool operator==(const Sample&) const = default;
};

struct Instrument {
    std::string name;
    std::array<uint8_t, 96> noteMap{};  // sample index for notes 1-96
    Envelope volume, panning;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;
    std::vector<Sample> samples;  // at most 16
    bool operator==(const Instrument&) const = default;
};

struct Module {
    std::string name, tracker = "tramotool";
    uint16_t channels = 8;  // 1 to 32 (even in files written by most trackers)
    uint16_t restart = 0;   // order index played after the last
    uint16_t flags = FlagLinear;
    uint16_t speed = 6;           // ticks per row
    uint16_t tempo = 125;         // beats per minute
    std::vector<uint8_t> orders;  // pattern number per order, 1 to 256 entries
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;  // instrument n is instruments[n - 1]
    bool operator==(const Module&) const = default;

    Cell& cell(size_t pattern, size_t row, size_t channel) { return patterns[pattern].cells[row * channels + channel]; }
    const Cell& cell(size_t pattern, size_t row, size_t channel) const {
        return patterns[pattern].cells[row * channels + channel];
    }
};

// A parsed module, or a one-line reason why the bytes are not one.
struct ReadResult {
    std::optional<Module> module;
    std::string error;
    explicit operator bool() const { return module.has_value(); }
};

bool isXm(const uint8_t* data, size_t size);  // starts with the XM signature
ReadResult readXm(const uint8_t* data, size_t size);
inline ReadResult readXm(const std::vector<uint8_t>& bytes) { return readXm(bytes.data(), bytes.size()); }
std::vector<uint8_t> writeXm(const Module& module);

// An empty pattern of `rows` rows for a module of `channels` channels.
Pattern emptyPattern(uint16_t rows, uint16_t channels);

}  // namespace demo::xm
