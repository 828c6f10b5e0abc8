// Sample generators. Everything is computed in double, normalised so the
// loudest value is `peak` (default 127) and rounded to signed 8 bits. The
// noise source is a fixed 32-bit xorshift, so every build makes the same
// bytes.
#include "programs/songc/synth.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <stdexcept>

namespace demo::songc {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double C4Rate = 8363.0;     // XM: a sample plays at this rate at C-4
constexpr double C4Hz = 261.6255653;  // the pitch tonal loops take at C-4
constexpr int Period = 64;            // samples per cycle of every tonal loop

// Parameter access that records which names the generator read, so that a
// misspelt parameter in the instrument file is an error instead of a no-op.
class Params {
public:
    explicit Params(const SynthParams& p) : given_(p) {}
    double operator()(const std::string& name, double fallback) {
        used_.insert(name);
        auto it = given_.find(name);
        return it == given_.end() ? fallback : it->second;
    }
    void checkAllUsed(const std::string& generator) const {
        for (auto& [name, value] : given_)
            if (!used_.count(name)) throw std::runtime_error("generator " + generator + " has no parameter " + name);
    }

private:
    const SynthParams& given_;
    std::set<std::string> used_;
};

struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed ? seed : 1) {}
    double next() {  // uniform in [-1, 1)
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<int32_t>(state) / 2147483648.0;
    }
};

// Relative note and finetune that make a sample recorded at `rate` with a
// tone of `hz` sound at `targetHz` when played at C-4.
void tune(SynthSample& s, double rate, double hz, double targetHz) {
    double semis = 12.0 * std::log2(targetHz * rate / (hz * C4Rate));
    int rel = static_cast<int>(std::floor(semis + 0.5));
    int fine = static_cast<int>(std::lrint((semis - rel) * 128.0));
    s.relativeNote = static_cast<int8_t>(rel);
    s.finetune = static_cast<int8_t>(std::clamp(fine, -128, 127));
}

// Scales to `peak` and rounds; a silent buffer stays silent.
std::vector<int8_t> quantise(const std::vector<double>& x, double peak) {
    double top = 0;
    for (double v : x) top = std::max(top, std::fabs(v));
    std::vector<int8_t> out(x.size());
    double k = top > 0 ? peak / top : 0;
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<int8_t>(std::clamp<long>(std::lrint(x[i] * k), -127, 127));
    return out;
}

// Complement of the one-pole low-pass.
void highPass(std::vector<double>& x, double a) {
    double y = 0;
    for (double& v : x) {
        y += a * (v - y);
        v -= y;
    }
}
// The same filters run twice round a loop, so the filtered loop has no seam.
void lowPassLoop(std::vector<double>& x, double a) {
    double y = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (double& v : x) {
            y += a * (v - y);
            if (pass) v = y;
        }
}
void highPassLoop(std::vector<double>& x, double a) {
    std::vector<double> low = x;
    lowPassLoop(low, a);
    for (size_t i = 0; i < x.size(); ++i) x[i] -= low[i];
}

// Additive loop of `length` samples: for each oscillator (cycles per loop,
// level), harmonics k = 1.. with amplitude shape(k), kept below a quarter of
// the sample rate so that the loop still sounds clean two octaves up.
std::vector<double> additive(int length, const std::vector<std::pair<int, double>>& oscillators,
                             const std::function<double(int)>& shape) {
    std::vector<double> x(length, 0.0);
    for (auto [cycles, level] : oscillators) {
        double phase0 = cycles * 0.6180339887;  // spreads the oscillators' start phases
        for (int k = 1; k * cycles < length / 4; ++k) {
            double a = level * shape(k);
            if (a == 0) continue;
            for (int n = 0; n < length; ++n)
                x[n] += a * std::sin(2 * Pi * (static_cast<double>(k) * cycles * n / length + k * phase0));
        }
    }
    return x;
}

SynthSample oneShot(std::vector<double> x, double rate, double peak) {
    SynthSample s;
    // Trim the silent tail and fade the last 64 values so the end is clean.
    size_t end = x.size();
    while (end > 1 && std::fabs(x[end - 1]) < 1e-4) --end;
    x.resize(end);
    for (size_t i = 0; i < 64 && i < x.size(); ++i) x[x.size() - 1 - i] *= i / 64.0;
    s.data = quantise(x, peak);
    tune(s, rate, 1.0, 1.0);
    return s;
}

SynthSample looped(const std::vector<double>& x, int cyclesPerLoop, double peak) {
    SynthSample s;
    s.data = quantise(x, peak);
    s.loopStart = 0;
    s.loopLength = static_cast<uint32_t>(x.size());
    double hz = 1.0 / (static_cast<double>(x.size()) / cyclesPerLoop);  // cycles per sample
    tune(s, 1.0, hz, C4Hz);
    return s;
}

// Bass drum: a sine swept from `top` down to `base` Hz, a short click, and a
// soft saturation that keeps it round.
SynthSample kick(Params& p) {
    double rate = p("rate", 16726), len = p("length", 0.42), base = p("base", 46), top = p("top", 150);
    double sweep = p("sweep", 0.03), decay = p("decay", 0.17), drive = p("drive", 1.8);
    Noise noise(7);
    std::vector<double> x(static_cast<size_t>(len * rate));
    double phase = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double t = i / rate;
        double f = base + (top - base) * std::exp(-t / sweep);
        phase += 2 * Pi * f / rate;
        double body = std::sin(phase) * std::exp(-t / decay) * std::min(1.0, t / 0.001);
        double click = noise.next() * 0.5 * std::exp(-t / 0.002);
        x[i] = std::tanh(drive * (body + click)) / std::tanh(drive);
    }
    return oneShot(x, rate, p("peak", 127));
}

// Snare: two damped body tones and a band of noise with a longer tail.
SynthSample snare(Params& p) {
    double rate = p("rate", 16726), len = p("length", 0.30), tone = p("tone", 190);
    double snap = p("snap", 0.75), decay = p("decay", 0.10);
    Noise noise(11);
    std::vector<double> n(static_cast<size_t>(len * rate));
    for (double& v : n) v = noise.next();
    highPass(n, 0.25);
    std::vector<double> x(n.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double t = i / rate;
        double body = (std::sin(2 * Pi * tone * t) + 0.6 * std::sin(2 * Pi * tone * 1.72 * t)) * std::exp(-t / 0.045);
        x[i] = (1 - snap) * body + snap * 1.6 * n[i] * std::exp(-t / decay);
        x[i] *= std::min(1.0, t / 0.0008);
        x[i] = std::tanh(2.4 * x[i]);
    }
    return oneShot(x, rate, p("peak", 127));
}

// Closed hi-hat: six square waves at inharmonic ratios plus noise, high-passed
// hard, damped quickly and saturated.
SynthSample hat(Params& p) {
    double rate = p("rate", 33452), len = p("length", 0.09), decay = p("decay", 0.022);
    static constexpr double Ratios[] = {1.0, 1.342, 1.2312, 1.6532, 1.9523, 2.1523};
    double f0 = p("base", 410);
    Noise noise(23);
    std::vector<double> x(static_cast<size_t>(len * rate));
    for (size_t i = 0; i < x.size(); ++i) {
        double t = i / rate, v = 0;
        for (double r : Ratios) v += std::sin(2 * Pi * f0 * r * t) > 0 ? 1.0 : -1.0;
        x[i] = 0.12 * v + noise.next();
    }
    highPass(x, 0.55);
    highPass(x, 0.55);
    // Saturating the burst tames its first spike, so the tail carries the sound.
    double drive = p("drive", 3);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::tanh(drive * x[i] * std::exp(-static_cast<double>(i) / rate / decay));
    return oneShot(x, rate, p("peak", 127));
}

// Stationary noise loop for cymbals and sweeps; the instrument's envelope
// shapes it. `high` and `low` are one-pole coefficients (0 = filter off).
SynthSample noiseLoop(Params& p) {
    int length = static_cast<int>(p("length", 4096));
    double high = p("high", 0), low = p("low", 0), metal = p("metal", 0), rate = p("rate", 33452);
    Noise noise(static_cast<uint32_t>(p("seed", 5)));
    std::vector<double> x(length);
    // Metallic partials: whole cycles per loop so the loop stays seamless.
    static constexpr int Cycles[] = {97, 131, 157, 181, 223, 263};
    for (int i = 0; i < length; ++i) {
        double v = noise.next();
        for (int c : Cycles) v += metal * (std::sin(2 * Pi * c * 4.0 * i / length) > 0 ? 0.2 : -0.2);
        x[i] = v;
    }
    if (high > 0) highPassLoop(x, high);
    if (low > 0) lowPassLoop(x, low);
    SynthSample s;
    s.data = quantise(x, p("peak", 127));
    s.loopLength = static_cast<uint32_t>(length);
    tune(s, rate, 1.0, 1.0);
    return s;
}

// Tom: a sine that falls a little in pitch as it dies away; at C-4 it sounds
// at `tone` Hz.
SynthSample tom(Params& p) {
    double rate = p("rate", 16726), len = p("length", 0.38), tone = p("tone", 130);
    double decay = p("decay", 0.16);
    Noise noise(31);
    std::vector<double> x(static_cast<size_t>(len * rate));
    double phase = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double t = i / rate;
        phase += 2 * Pi * tone * (1 + 0.5 * std::exp(-t / 0.05)) / rate;
        x[i] = std::tanh(1.5 * (std::sin(phase) * std::exp(-t / decay) + 0.25 * noise.next() * std::exp(-t / 0.01)));
    }
    return oneShot(x, rate, p("peak", 127));
}

// Bass: one cycle of a rounded sawtooth with its fundamental reinforced.
SynthSample bass(Params& p) {
    double bright = p("bright", 7), sub = p("sub", 0.8);
    auto x =
        additive(Period, {{1, 1.0}}, [&](int k) { return (k == 1 ? 1 + sub : 1.0) / k * std::exp(-(k - 1) / bright); });
    return looped(x, 1, p("peak", 127));
}

// Pad: five band-limited sawtooths a few cents apart (two an octave up)
// over a 128-cycle loop, with the upper harmonics rolled off.
SynthSample pad(Params& p) {
    double soft = p("soft", 6), octave = p("octave", 0.5);
    int cycles = static_cast<int>(p("cycles", 128));
    auto x = additive(
        cycles * Period,
        {{cycles, 1.0}, {cycles - 1, 0.8}, {cycles + 1, 0.8}, {2 * cycles - 1, octave}, {2 * cycles + 2, octave}},
        [&](int k) { return 1.0 / k * std::exp(-(k - 1) / soft); });
    return looped(x, cycles, p("peak", 127));
}

// Lead: a pulse wave of the given duty with a detuned copy under it.
SynthSample lead(Params& p) {
    double duty = p("duty", 0.3), detune = p("detune", 0.5), soft = p("soft", 9);
    int cycles = static_cast<int>(p("cycles", 128));
    auto x = additive(cycles * Period, {{cycles, 1.0}, {cycles + 1, detune}},
                      [&](int k) { return std::sin(Pi * k * duty) / k * std::exp(-(k - 1) / soft); });
    return looped(x, cycles, p("peak", 127));
}

// Pluck: one cycle of a bright saw-square blend; the envelope makes it pluck.
SynthSample pluck(Params& p) {
    double square = p("square", 0.5), soft = p("soft", 10);
    auto x = additive(Period, {{1, 1.0}},
                      [&](int k) { return ((k % 2 ? square : 0.0) + (1 - square)) / k * std::exp(-(k - 1) / soft); });
    return looped(x, 1, p("peak", 127));
}

// Bell: a few partials with slight inharmonic spread over a 128-cycle loop.
SynthSample bell(Params& p) {
    int cycles = static_cast<int>(p("cycles", 128));
    double shine = p("shine", 0.5);
    auto x = additive(cycles * Period,
                      {{cycles, 1.0},
                       {2 * cycles + 1, 0.45 * shine + 0.2},
                       {3 * cycles - 1, 0.3 * shine},
                       {cycles * 42 / 10, 0.25 * shine},
                       {cycles * 54 / 10 + 1, 0.12 * shine}},
                      [](int k) { return k == 1 ? 1.0 : 0.0; });
    return looped(x, cycles, p("peak", 127));
}

using Generator = SynthSample (*)(Params&);
const std::map<std::string, Generator>& generators() {
    static const std::map<std::string, Generator> table = {
        {"kick", kick}, {"snare", snare}, {"hat", hat},   {"noise", noiseLoop}, {"tom", tom},
        {"bass", bass}, {"pad", pad},     {"lead", lead}, {"pluck", pluck},     {"bell", bell},
    };
    return table;
}

}  // namespace

SynthSample synthesize(const std::string& name, const SynthParams& params) {
    auto it = generators().find(name);
    if (it == generators().end()) throw std::runtime_error("unknown generator " + name);
    Params p(params);
    SynthSample s = it->second(p);
    p.checkAllUsed(name);
    return s;
}

std::vector<std::string> synthNames() {
    std::vector<std::string> names;
    for (auto& [name, g] : generators()) names.push_back(name);
    return names;
}

}  // namespace demo::songc
