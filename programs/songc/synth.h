// The soundtrack's sample synthesis: every sound of the song is computed
// here from a named generator and a few parameters, as signed 8-bit values.
//
// Tonal generators build loops whose period is 64 samples (or a whole number
// of 64-sample cycles, for chorus and detune), so that one relative-note and
// finetune pair tunes them: at note C-4 the period plays at 261.63 Hz.
// Drums are one-shot recordings at a fixed rate and play unchanged at C-4.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace demo::songc {

struct SynthSample {
    std::vector<int8_t> data;
    uint32_t loopStart = 0, loopLength = 0;  // loopLength 0: one-shot
    int8_t relativeNote = 0;                 // semitones
    int8_t finetune = 0;                     // 1/128 semitone
};

using SynthParams = std::map<std::string, double>;

// Builds the sample of generator `name` (kick, snare, hat, noise, tom, bass,
// pad, lead, pluck, bell); unknown names and parameters throw
// std::runtime_error. Parameters not given take the generator's defaults.
SynthSample synthesize(const std::string& name, const SynthParams& params);

// The generator names, for error messages.
std::vector<std::string> synthNames();

}  // namespace demo::songc
