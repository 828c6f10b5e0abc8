// The player's inside, shared by its three parts (sequencer, mixer, the
// program-facing interface) and by the tests, which step the sequencer one
// tick at a time and read the channels back.
//
// Everything lives in the 16384-byte work block given to playerLoad.
// Units:
//   period   linear table: pitch value in 1/256 semitone below C-4 (larger is
//            lower); Amiga table: Amiga period, 1712 at C-4 (larger is lower)
//   volume   0..64; panning 0..255, 128 centre
//   envelope amplitudes 8.8 (0..64 << 8); fadeout amplitude 0..32768
//   sample positions 32.32 fixed point, in sample values from the sample's start
//   gains    8.24 (1 << 24 = full scale)
#pragma once
#include <atomic>
#include <cstdint>

#include "player/format.h"
#include "player/player.h"

namespace demo::player {

// What changed on a channel during a tick, for the mixer.
inline constexpr uint8_t StatusPeriod = 1, StatusVolume = 2, StatusPanning = 4, StatusTrigger = 8,
                         StatusQuickVolume = 16;

// An instrument's envelope as the sequencer runs it: read from the
// instrument record once, when a note starts on it (a zeroed one is off).
// Point i lies at tick x[i] from the envelope's start, with value y[i] 0..64.
struct Envelope {
    bool on, sustain, loop;
    uint8_t points, sustainPoint, loopStart, loopEnd;
    uint16_t x[mxm::MaxEnvelopePoints];
    uint8_t y[mxm::MaxEnvelopePoints];
};

struct Channel {
    // The row's event as read (the instrument and note kept for a note delay).
    uint8_t volumeColumn, effect, param, eventNote, eventInstrument;
    uint8_t note;  // last note started, 1..96
    uint8_t instrumentNumber;
    uint8_t sampleIndex;
    uint8_t hasSample;                         // the note map gave a sample that exists
    uint32_t instrumentAt;                     // offset of the instrument record, 0 none
    Envelope volumeEnvelope, panningEnvelope;  // the instrument's, read when instrumentAt was set
    uint32_t sampleAt;                         // offset of the sample header, 0 none
    int8_t relativeNote;
    int16_t finetune;  // 1/256 semitone, -256..254 (twice the tracker's -128..127)

    int32_t realPeriod, outPeriod, wantPeriod, finalPeriod;
    uint8_t oldVolume, realVolume, outVolume;
    uint8_t oldPanning, outPanning, finalPanning;

    uint16_t portaSpeed;     // tone portamento, period units per tick (table units)
    uint8_t portaDirection;  // 0 none, 1 reached or up, 2 down (as the tables count)
    uint8_t portaUpSpeed, portaDownSpeed, finePortaUpSpeed, finePortaDownSpeed, extraFineUpSpeed, extraFineDownSpeed;
    uint8_t vibratoPos, vibratoSpeed, vibratoDepth;
    uint8_t tremoloPos, tremoloSpeed, tremoloDepth;
    uint8_t waveControl;  // low nibble vibrato waveform, high nibble tremolo waveform
    uint8_t glissando;
    uint8_t volumeSlideSpeed, fineVolumeUpSpeed, fineVolumeDownSpeed, globalSlideSpeed, panningSlideSpeed;
    uint8_t retrigSpeed, retrigVolume, retrigCount;
    uint8_t tremorParam, tremorPos;
    uint8_t loopRow, loopCount;
    uint8_t sampleOffset;    // last 9xx parameter
    uint32_t startPosition;  // sample value to start the next trigger at

    uint8_t sustainActive;  // key not released
    uint16_t volumeEnvTick, panningEnvTick;
    uint8_t volumeEnvPoint, panningEnvPoint;
    uint16_t volumeEnvAmp, panningEnvAmp;     // 8.8
    int16_t volumeEnvDelta, panningEnvDelta;  // 8.8 per tick
    uint16_t fadeoutSpeed;
    int32_t fadeoutAmp;  // 0..32768
    uint8_t autoVibratoPos;
    uint16_t autoVibratoAmp, autoVibratoSweep;  // 8.8 depth

    uint8_t status;        // Status* bits for the mixer
    uint16_t finalVolume;  // 0..32768 (global, channel, envelope and fadeout together)
};

struct Voice {
    uint32_t data;  // byte offset in the module of the sample's first value
    uint8_t active, is16;
    uint8_t loop;                        // 0 none, 1 forward, 2 ping-pong
    uint8_t looped;                      // has wrapped or bounced once (values before the loop start now come round)
    uint8_t backward;                    // ping-pong: running backwards
    int32_t length, loopStart, loopEnd;  // in sample values
    int64_t pos;                         // 32.32
    uint64_t step;                       // 32.32 values per output frame
    int32_t gainL, gainR;                // 8.24
    int32_t targetL, targetR;
    int32_t deltaL, deltaR;
    uint32_t rampFrames;  // frames left in the current ramp
};

inline constexpr uint32_t MaxChannels = mxm::MaxChannels;
inline constexpr uint32_t RingSize = 64;

struct State {
    const uint8_t* module;
    uint32_t size;
    uint16_t port;
    uint8_t loaded, running;
    mxm::Header header;
    uint8_t linear, keepPanning;

    // Song position and flow, counted the way the tracker counts them.
    uint8_t speed;        // ticks per row
    uint8_t tempo;        // beats per minute
    uint8_t tickCounter;  // counts down from speed; the row is read when it reaches 0
    uint8_t order;        // order index being played
    uint16_t row;         // row being played (may lie past a pattern's end after a break)
    uint32_t rowOffset;   // offset of that row's events, 0 when it lies past the end
    uint8_t patternNumber;
    uint16_t patternRows;
    uint32_t patternData;  // offset of the pattern's first row
    // A row of the pattern already found, so that reading the next row skips
    // one row, not all before it: row cursorRow starts at cursorOffset (0 when
    // the pattern's data ends before it).
    uint16_t cursorRow;
    uint32_t cursorOffset;
    uint8_t patternDelay, patternDelayLeft;
    uint8_t breakRow, breakFlag, jumpFlag, jumpOverflow;
    uint8_t globalVolume;      // 0..64
    uint8_t rowOrder, rowRow;  // position of the row started last (what is reported)
    uint8_t rowStarted;        // the last tick started a row

    Channel channels[MaxChannels];
    Voice voices[2 * MaxChannels];  // a channel's voice, then its fading-out copy

    // Timing. Clocks are PIT clocks since playerStart.
    uint32_t rate;           // output frames per second
    uint32_t timerPeriod;    // the longest timer period, PIT clocks, as given to playerLoad
    uint32_t startOffset;    // timerPeriod + the initial tick length
    uint64_t tickClock;      // clock at which the current tick started
    uint64_t nextTickClock;  // clock at which the next tick starts
    uint64_t framesMixed;
    uint32_t tickFrames;  // output frames of the current tick
    uint32_t loops;

    // Shared with the program's thread.
    std::atomic<uint64_t> ring[RingSize];  // clock << 16 | order << 8 | row, at each row start
    std::atomic<uint32_t> ringCount;
    std::atomic<uint32_t> muteMask;
    std::atomic<uint32_t> loopCount;
    std::atomic<uint64_t> framesMixedShared;
};
static_assert(sizeof(State) <= 16384, "the player's state must fit its work block");
static_assert(std::atomic<uint64_t>::is_always_lock_free);

State& state();

// Sequencer: one tick of the song (rows, effects, envelopes), at tickClock.
void startSong(State& s, uint8_t order);
void runTick(State& s);
// One whole tick as playerMix runs it: the sequencer, then the voices.
void processTick(State& s);
// Mixer: applies the channels' status to their voices, then mixes: adds
// each voice's frames (left, right) into `accum`, in units of 1/65536 of an
// output step (a value times an 8.24 gain scaled to 16.16).
void updateVoices(State& s);
uint32_t amplification(uint32_t channels);  // FT2's amp, 1..32, for this many channels
void mixVoices(State& s, float* accum, uint32_t frames);
// The final stage: 32-bit mix to 16-bit output through the soft limiter.
int16_t limitSample(int32_t v);
// A mixed value to output: scaled to output steps (toward zero), limited.
int16_t outputSample(float v);
// outputSample over `count` values, identical to it value for value.
void outputBlock(const float* in, int16_t* out, uint32_t count);
// Builds outputBlock's tables now (else its first call does, on the audio thread).
void prepareOutput();
void setInterpolation(PlayerInterpolation mode);

uint32_t tickLength(uint8_t tempo);               // PIT clocks
uint64_t frameAt(uint64_t clock, uint32_t rate);  // first output frame at or after... floor(clock * rate / PIT)

}  // namespace demo::player
