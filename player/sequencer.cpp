// The sequencer: reads rows, runs the effects, the volume column, the
// envelopes, fadeout and auto-vibrato, once per tick, the way FastTracker 2
// plays an XM module (its quirks included, each named where it lives).
// Each effect is one function, called through a table by effect number: one
// table for a row's first tick, one for the ticks after it, and two for the
// extended effects Ex by x. An instrument's envelopes are read from the
// module once, when a note starts on it, into the channel.
//
// Effect amounts are in the tracker's period units; periods here are in the
// table's own units (player_internal.h), so every period amount is scaled by
// unit(): 4 for the linear table (1/256 semitone against the tracker's 1/64),
// 1 for Amiga periods.
#include <array>
#include <cmath>
#include <cstring>

#include "player/player_internal.h"

namespace demo::player {

namespace {

using mxm::read16;
using mxm::read32;

constexpr uint8_t EffArpeggio = 0, EffPortaUp = 1, EffPortaDown = 2, EffTonePorta = 3, EffVibrato = 4,
                  EffTonePortaSlide = 5, EffVibratoSlide = 6, EffTremolo = 7, EffPanning = 8, EffSampleOffset = 9,
                  EffVolumeSlide = 10, EffJump = 11, EffVolume = 12, EffBreak = 13, EffExtended = 14, EffSpeed = 15,
                  EffGlobalVolume = 16, EffGlobalSlide = 17, EffKeyOff = 20, EffEnvelopePos = 21, EffPanningSlide = 25,
                  EffRetrig = 27, EffTremor = 29, EffExtraFine = 33;

// Vibrato and tremolo: half a sine, 0..255.
constexpr uint8_t VibratoTable[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                                      255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Auto-vibrato's sine, -64..64 over 256 steps, starting downwards (the
// tracker's own orientation): -rnd(64 sin(2 pi i / 256)).
struct AutoVibratoSine {
    int8_t v[256];
};
const AutoVibratoSine& autoVibratoSine() {
    static const AutoVibratoSine table = [] {
        AutoVibratoSine t{};
        for (int i = 0; i < 256; ++i)
            t.v[i] = static_cast<int8_t>(-std::lrint(64.0 * std::sin(2.0 * 3.14159265358979323846 * i / 256.0)));
        return t;
    }();
    return table;
}

// Reads an instrument's envelope into the channel's copy (`ins` 0: none, off).
void loadEnvelope(const State& s, uint32_t ins, bool panning, Envelope& e) {
    e = Envelope{};
    if (ins == 0) return;
    const uint8_t* c = s.module + ins + (panning ? mxm::InsPanningEnvelope : mxm::InsVolumeEnvelope);
    uint8_t last = c[mxm::EnvLastPoint];
    e.points = static_cast<uint8_t>(last + 1);
    e.sustainPoint = c[mxm::EnvSustainPoint];
    e.loopStart = c[mxm::EnvLoopStart];
    e.loopEnd = c[mxm::EnvLoopEnd];
    uint16_t x = 0;
    for (uint32_t i = 0; i < mxm::MaxEnvelopePoints; ++i) {
        const uint8_t* point = mxm::envelopePoint(c, i);
        e.x[i] = x;
        x = static_cast<uint16_t>(x + read16(point + mxm::EnvPointLength));
        e.y[i] = static_cast<uint8_t>(read16(point + mxm::EnvPointValue));
    }
    e.sustain = e.sustainPoint != mxm::EnvelopeNoPoint;
    e.loop = e.loopStart != mxm::EnvelopeNoPoint && e.loopEnd != mxm::EnvelopeNoPoint;
    // A lone neutral point without sustain or loop is how "no envelope" is stored.
    uint8_t neutral = panning ? 32 : 64;
    e.on = !(last == 0 && !e.sustain && !e.loop && e.y[0] == neutral);
}

// Effect memory: a zero parameter means "the last non-zero one".
uint8_t remember(uint8_t& memory, uint8_t param) {
    if (param) memory = param;
    return memory;
}

int32_t unit(const State& s) { return s.linear ? 4 : 1; }

int32_t periodMin(const State& s) { return s.linear ? s.header.pitchMin : 1; }
int32_t periodMax(const State& s) { return s.linear ? s.header.pitchMax : 31999; }

// Period of a 0-based note (relative note included) at a finetune in 1/256 semitone.
int32_t notePeriod(const State& s, int32_t note0, int32_t finetune) {
    if (s.linear) return (48 - note0) * 256 - finetune;
    // Amiga: the tracker's table in 1/16 semitone steps, C-0 = 27392 = 1712 << 4.
    int32_t index = note0 * 16 + (finetune >> 4);
    return static_cast<int32_t>(std::lrint(27392.0 * std::exp2(-index / 192.0)));
}

// Snaps a period to the channel's note grid and moves it up by `semitones`
// (arpeggio and glissando).
int32_t relocate(const State& s, const Channel& ch, int32_t period, int32_t semitones) {
    if (s.linear) {
        int32_t base = -ch.finetune;  // the grid: base + 256 k
        int32_t k = static_cast<int32_t>(std::floor((period - base) / 256.0 + 0.5));
        return base + (k - semitones) * 256;
    }
    if (period <= 0) return period;
    double index = 192.0 * std::log2(27392.0 / period);  // 1/16 semitone above C-0
    int32_t fine = ch.finetune >> 4;
    int32_t note = static_cast<int32_t>(std::floor((index - fine) / 16.0 + 0.5)) + semitones;
    return notePeriod(s, note, ch.finetune);
}

void clampPeriod(const State& s, int32_t& p) {
    if (p < periodMin(s)) p = periodMin(s);
    if (p > periodMax(s)) p = periodMax(s);
}

uint8_t tickIndex(const State& s) { return static_cast<uint8_t>(s.speed - s.tickCounter); }

// ---- note start and the things a new note or instrument resets ----

void keyOff(Channel& ch) {
    ch.sustainActive = 0;
    const Envelope& pe = ch.panningEnvelope;
    if (!pe.on) {  // the tracker does this for the panning envelope when it is off (!)
        if (ch.panningEnvTick >= pe.x[ch.panningEnvPoint % mxm::MaxEnvelopePoints])
            ch.panningEnvTick = static_cast<uint16_t>(pe.x[ch.panningEnvPoint % mxm::MaxEnvelopePoints] - 1);
    }
    const Envelope& ve = ch.volumeEnvelope;
    if (ve.on) {
        if (ch.volumeEnvTick >= ve.x[ch.volumeEnvPoint % mxm::MaxEnvelopePoints])
            ch.volumeEnvTick = static_cast<uint16_t>(ve.x[ch.volumeEnvPoint % mxm::MaxEnvelopePoints] - 1);
    } else {  // no envelope: key-off silences at once
        ch.realVolume = ch.outVolume = 0;
        ch.status |= StatusVolume | StatusQuickVolume;
    }
}

void retrigVolume(State& s, Channel& ch) {
    ch.realVolume = ch.outVolume = ch.oldVolume;
    if (!s.keepPanning) ch.outPanning = ch.oldPanning;
    ch.status |= StatusVolume | StatusPanning | StatusQuickVolume;
}

void retrigEnvelopeVibrato(State& s, Channel& ch) {
    if (!(ch.waveControl & 0x04)) ch.vibratoPos = 0;
    if (!(ch.waveControl & 0x40)) ch.tremoloPos = 0;
    ch.retrigCount = 0;
    ch.tremorPos = 0;
    ch.sustainActive = 1;
    if (ch.volumeEnvelope.on) {
        ch.volumeEnvTick = 0xFFFF;  // the next envelope step wraps it to tick 0
        ch.volumeEnvPoint = 0;
    }
    if (ch.panningEnvelope.on) {
        ch.panningEnvTick = 0xFFFF;
        ch.panningEnvPoint = 0;
    }
    const uint8_t* ins = ch.instrumentAt ? s.module + ch.instrumentAt : nullptr;
    ch.fadeoutSpeed = ins ? read16(ins + mxm::InsFadeout) : 0;
    ch.fadeoutAmp = 32768;
    uint8_t depth = ins ? ins[mxm::InsVibratoDepth] : 0, sweep = ins ? ins[mxm::InsVibratoSweep] : 0;
    if (depth > 0) {
        ch.autoVibratoPos = 0;
        if (sweep > 0) {
            ch.autoVibratoAmp = 0;
            ch.autoVibratoSweep = static_cast<uint16_t>((depth << 8) / sweep);
        } else {
            ch.autoVibratoAmp = static_cast<uint16_t>(depth << 8);
            ch.autoVibratoSweep = 0;
        }
    }
}

// Starts `note` (0: the channel's last note) on the channel's instrument.
void startNote(State& s, Channel& ch, uint8_t note, uint8_t effect, uint8_t param) {
    if (note == mxm::NoteKeyOff) {
        keyOff(ch);
        return;
    }
    if (note == 0) {
        note = ch.note;
        if (note == 0) return;
    }
    ch.note = note;
    ch.instrumentAt = mxm::instrument(s.module, ch.instrumentNumber);
    loadEnvelope(s, ch.instrumentAt, false, ch.volumeEnvelope);
    loadEnvelope(s, ch.instrumentAt, true, ch.panningEnvelope);
    uint32_t count = ch.instrumentAt ? read32(s.module + ch.instrumentAt + mxm::InsSamples) : 0;
    uint8_t index = ch.instrumentAt ? s.module[ch.instrumentAt + mxm::InsNoteMap + note - 1] : 0;
    if (index >= count) {
        // The note map names no sample: the note is not played and the
        // channel falls silent.
        ch.hasSample = 0;
        ch.sampleAt = 0;
        ch.status |= StatusTrigger;
        return;
    }
    ch.sampleIndex = index;
    ch.sampleAt = ch.instrumentAt + mxm::InstrumentBytes + mxm::SampleRecordBytes * index;
    mxm::SampleHeader sh = mxm::sampleHeader(s.module + ch.sampleAt);
    // pitch offset = relative note * 256 + finetune * 2, finetune -128..127
    int32_t fine = ((sh.pitchOffset + 128) & 255) - 128;
    ch.relativeNote = static_cast<int8_t>((sh.pitchOffset - fine) / 256);
    uint8_t realNote = static_cast<uint8_t>(note + ch.relativeNote);
    if (realNote >= 120) return;  // out of the table: nothing starts
    ch.hasSample = 1;
    ch.oldVolume = sh.volume > 64 ? 64 : sh.volume;
    ch.oldPanning = sh.panning;
    if (effect == EffExtended && (param & 0xF0) == 0x50)  // E5x: the note's finetune, x * 16 - 128
        ch.finetune = static_cast<int16_t>(((param & 15) * 16 - 128) * 2);
    else ch.finetune = static_cast<int16_t>(fine);
    if (realNote > 0) {
        ch.realPeriod = ch.outPeriod = notePeriod(s, realNote - 1, ch.finetune);
    }
    ch.status |= StatusPeriod | StatusVolume | StatusPanning | StatusTrigger | StatusQuickVolume;
    if (effect == EffSampleOffset) {
        ch.startPosition = remember(ch.sampleOffset, param) * 256u;
    } else {
        ch.startPosition = 0;
    }
}

// The volume column byte's own volume or panning, set again when a delayed or
// retriggered note starts.
void columnVolumeOrPanning(Channel& ch) {
    if (ch.volumeColumn >= 0x10 && ch.volumeColumn <= 0x50) {
        ch.realVolume = ch.outVolume = static_cast<uint8_t>(ch.volumeColumn - 0x10);
    } else if (ch.volumeColumn >= 0xC0 && ch.volumeColumn <= 0xCF) {
        ch.outPanning = static_cast<uint8_t>((ch.volumeColumn & 15) << 4);
    }
}

void multiRetrig(State& s, Channel& ch) {
    uint8_t count = static_cast<uint8_t>(ch.retrigCount + 1);
    if (count < ch.retrigSpeed) {
        ch.retrigCount = count;
        return;
    }
    ch.retrigCount = 0;
    int32_t v = ch.realVolume;
    switch (ch.retrigVolume) {
    case 0x1: v -= 1; break;
    case 0x2: v -= 2; break;
    case 0x3: v -= 4; break;
    case 0x4: v -= 8; break;
    case 0x5: v -= 16; break;
    case 0x6: v = (v >> 1) + (v >> 3) + (v >> 4); break;  // about 2/3
    case 0x7: v >>= 1; break;
    case 0x9: v += 1; break;
    case 0xA: v += 2; break;
    case 0xB: v += 4; break;
    case 0xC: v += 8; break;
    case 0xD: v += 16; break;
    case 0xE: v = (v >> 1) + v; break;
    case 0xF: v += v; break;
    default: break;
    }
    v = v < 0 ? 0 : v > 64 ? 64 : v;
    ch.realVolume = ch.outVolume = static_cast<uint8_t>(v);
    columnVolumeOrPanning(ch);
    startNote(s, ch, 0, 0, 0);
}

// Lxx: puts the envelope at tick `pos`, interpolating inside a segment.
void setEnvelopePosition(const Envelope& e, uint8_t pos, uint16_t& tick, uint8_t& point, uint16_t& amp,
                         int16_t& delta) {
    tick = static_cast<uint16_t>(pos - 1);
    int p = 0;
    bool hold = true;  // land on a point's value with no slope
    int32_t rel = pos;
    if (e.points > 1) {
        ++p;
        for (int i = 0; i < e.points - 1; ++i) {
            if (rel < e.x[p]) {
                --p;
                rel -= e.x[p];
                if (rel == 0) {
                    hold = false;
                    break;
                }
                if (e.x[p + 1] <= e.x[p]) {
                    hold = true;
                    break;
                }
                delta = static_cast<int16_t>(static_cast<int16_t>(((e.y[p + 1] - e.y[p]) & 0xFF) << 8) /
                                             (e.x[p + 1] - e.x[p]));
                amp = static_cast<uint16_t>(delta * (rel - 1) + (e.y[p] << 8));
                ++p;
                hold = false;
                break;
            }
            ++p;
        }
        if (hold) --p;
    }
    if (hold) {
        delta = 0;
        amp = static_cast<uint16_t>(e.y[p] << 8);
    }
    if (p >= e.points) p = e.points - 1;
    if (p < 0) p = 0;
    point = static_cast<uint8_t>(p);
}

// ---- the continuous effects' steps, shared by several effects ----

void tonePorta(State& s, Channel& ch) {
    if (ch.portaDirection == 0) return;
    int32_t speed = ch.portaSpeed * unit(s);
    if (ch.portaDirection > 1) {
        ch.realPeriod -= speed;
        if (ch.realPeriod <= ch.wantPeriod) {
            ch.portaDirection = 1;
            ch.realPeriod = ch.wantPeriod;
        }
    } else {
        ch.realPeriod += speed;
        if (ch.realPeriod >= ch.wantPeriod) {
            ch.portaDirection = 1;
            ch.realPeriod = ch.wantPeriod;
        }
    }
    ch.outPeriod = ch.glissando ? relocate(s, ch, ch.realPeriod, 0) : ch.realPeriod;
    ch.status |= StatusPeriod;
}

void volumeSlide(Channel& ch, uint8_t p) {
    p = remember(ch.volumeSlideSpeed, p);
    if ((p & 0xF0) == 0) ch.realVolume = static_cast<uint8_t>(ch.realVolume >= p ? ch.realVolume - p : 0);
    else ch.realVolume = static_cast<uint8_t>(ch.realVolume <= 64 - (p >> 4) ? ch.realVolume + (p >> 4) : 64);
    ch.outVolume = ch.realVolume;
    ch.status |= StatusVolume;
}

void vibratoStep(State& s, Channel& ch) {
    uint8_t v = (ch.vibratoPos >> 2) & 31;
    switch (ch.waveControl & 3) {
    case 0: v = VibratoTable[v]; break;
    case 1:
        v = static_cast<uint8_t>(v * 8);
        if (ch.vibratoPos >= 128) v ^= 0xFF;
        break;
    default: v = 255; break;
    }
    int32_t amount = (v * ch.vibratoDepth) / 32 * unit(s);
    ch.outPeriod = ch.vibratoPos >= 128 ? ch.realPeriod - amount : ch.realPeriod + amount;
    ch.status |= StatusPeriod;
    ch.vibratoPos = static_cast<uint8_t>(ch.vibratoPos + ch.vibratoSpeed);
}

// A period slide that stops at the table's ends (fine and extra fine portamento).
void slidePeriod(State& s, Channel& ch, int32_t amount) {
    ch.realPeriod += amount;
    clampPeriod(s, ch.realPeriod);
    ch.outPeriod = ch.realPeriod;
    ch.status |= StatusPeriod;
}

void volumeUp(Channel& ch, uint8_t x) {
    ch.realVolume = static_cast<uint8_t>(ch.realVolume <= 64 - x ? ch.realVolume + x : 64);
    ch.outVolume = ch.realVolume;
    ch.status |= StatusVolume;
}

void volumeDown(Channel& ch, uint8_t x) {
    ch.realVolume = static_cast<uint8_t>(ch.realVolume >= x ? ch.realVolume - x : 0);
    ch.outVolume = ch.realVolume;
    ch.status |= StatusVolume;
}

void cutVolume(Channel& ch) {
    ch.realVolume = ch.outVolume = 0;
    ch.status |= StatusVolume | StatusQuickVolume;
}

// ---- the effects, one function each, as the dispatch tables call them ----
// Row functions run on a row's first tick, tick functions on the ticks after
// it; `p` is the row's parameter (for Ex, its low nibble).

using EffectFunction = void (*)(State& s, Channel& ch, uint8_t p);

void none(State&, Channel&, uint8_t) {}

// Ex, first tick.
void rowFinePortaUp(State& s, Channel& ch, uint8_t y) {
    slidePeriod(s, ch, -remember(ch.finePortaUpSpeed, y) * 4 * unit(s));
}
void rowFinePortaDown(State& s, Channel& ch, uint8_t y) {
    slidePeriod(s, ch, remember(ch.finePortaDownSpeed, y) * 4 * unit(s));
}
void rowGlissando(State&, Channel& ch, uint8_t y) { ch.glissando = y; }
void rowVibratoWave(State&, Channel& ch, uint8_t y) {
    ch.waveControl = static_cast<uint8_t>((ch.waveControl & 0xF0) | y);
}
void rowTremoloWave(State&, Channel& ch, uint8_t y) {
    ch.waveControl = static_cast<uint8_t>((y << 4) | (ch.waveControl & 0x0F));
}
void rowFineVolumeUp(State&, Channel& ch, uint8_t y) { volumeUp(ch, remember(ch.fineVolumeUpSpeed, y)); }
void rowFineVolumeDown(State&, Channel& ch, uint8_t y) { volumeDown(ch, remember(ch.fineVolumeDownSpeed, y)); }
void rowNoteCut(State&, Channel& ch, uint8_t y) {
    if (y == 0) cutVolume(ch);  // EC0 cuts on the first tick
}

// Pattern loop: E60 marks the start, E6x repeats x times.
void rowPatternLoop(State& s, Channel& ch, uint8_t y) {
    if (y == 0) {
        ch.loopRow = static_cast<uint8_t>(s.row);
    } else if (ch.loopCount == 0) {
        ch.loopCount = y;
        s.breakRow = ch.loopRow;
        s.breakFlag = 1;
    } else if (--ch.loopCount > 0) {
        s.breakRow = ch.loopRow;
        s.breakFlag = 1;
    }
}

// Pattern delay: a second delay while one runs is ignored.
void rowPatternDelay(State& s, Channel&, uint8_t y) {
    if (s.patternDelayLeft == 0) s.patternDelay = static_cast<uint8_t>(y + 1);
}

// E5x (finetune) acts where the note starts (startNote).
constexpr auto RowExtended = [] {
    std::array<EffectFunction, 16> t{};
    t.fill(none);
    t[0x1] = rowFinePortaUp;
    t[0x2] = rowFinePortaDown;
    t[0x3] = rowGlissando;
    t[0x4] = rowVibratoWave;
    t[0x6] = rowPatternLoop;
    t[0x7] = rowTremoloWave;
    t[0xA] = rowFineVolumeUp;
    t[0xB] = rowFineVolumeDown;
    t[0xC] = rowNoteCut;
    t[0xE] = rowPatternDelay;
    return t;
}();

void rowJump(State& s, Channel&, uint8_t p) {
    if (p == 0 || p - 1 >= static_cast<int>(s.header.songLength)) s.jumpOverflow = 1;
    else s.order = static_cast<uint8_t>(p - 1);
    s.breakRow = 0;
    s.jumpFlag = 1;
}

void rowBreak(State& s, Channel&, uint8_t p) {
    s.jumpFlag = 1;
    uint8_t row = static_cast<uint8_t>((p >> 4) * 10 + (p & 15));
    s.breakRow = row <= 63 ? row : 0;
}

void rowVolume(State&, Channel& ch, uint8_t p) {
    ch.realVolume = ch.outVolume = p > 64 ? 64 : p;
    ch.status |= StatusVolume | StatusQuickVolume;
}

void rowPanning(State&, Channel& ch, uint8_t p) {
    ch.outPanning = p;
    ch.status |= StatusPanning;
}

void rowExtended(State& s, Channel& ch, uint8_t p) { RowExtended[p >> 4](s, ch, p & 15); }

// F00 would stop the song; it is ignored so the song always runs on.
void rowSpeed(State& s, Channel&, uint8_t p) {
    if (p >= 32) s.tempo = p;
    else if (p > 0) s.speed = s.tickCounter = p;
}

void rowGlobalVolume(State& s, Channel&, uint8_t p) { s.globalVolume = p > 64 ? 64 : p; }

// Lxx.
void rowEnvelopePosition(State&, Channel& ch, uint8_t p) {
    const Envelope& ve = ch.volumeEnvelope;
    if (ve.on) setEnvelopePosition(ve, p, ch.volumeEnvTick, ch.volumeEnvPoint, ch.volumeEnvAmp, ch.volumeEnvDelta);
    // The tracker moves the panning envelope only when the volume envelope
    // has a sustain point (its own quirk, kept).
    if (ve.on && ve.sustain)
        setEnvelopePosition(ch.panningEnvelope, p, ch.panningEnvTick, ch.panningEnvPoint, ch.panningEnvAmp,
                            ch.panningEnvDelta);
}

// What the volume column byte reads as once its first-tick effect has run
// (the tracker's retrigger test looks at it): a set volume as 0..64, a fine
// slide or vibrato speed as its amount, a panning as the panning, any other
// byte as it stands.
uint8_t columnAfterFirstTick(uint8_t col) {
    if (col >= 0x10 && col <= 0x50) return static_cast<uint8_t>(col - 16);
    switch (col >> 4) {
    case 0x8:
    case 0x9: return col & 15;
    case 0xA: return static_cast<uint8_t>((col & 15) << 2);
    case 0xC: return static_cast<uint8_t>(col << 4);
    default: return col;
    }
}

// Rxy: the speed and volume change remembered nibble by nibble; it retriggers
// on the first tick too, unless the volume column has something left.
void rowMultiRetrig(State& s, Channel& ch, uint8_t p) {
    ch.retrigSpeed = (p & 15) ? (p & 15) : ch.retrigSpeed;
    ch.retrigVolume = (p >> 4) ? (p >> 4) : ch.retrigVolume;
    if (columnAfterFirstTick(ch.volumeColumn) == 0) multiRetrig(s, ch);
}

// X1y, X2y: extra fine portamento, one tracker unit per step.
void rowExtraFine(State& s, Channel& ch, uint8_t p) {
    uint8_t y = p & 15;
    if ((p & 0xF0) == 0x10) slidePeriod(s, ch, -remember(ch.extraFineUpSpeed, y) * unit(s));
    else if ((p & 0xF0) == 0x20) slidePeriod(s, ch, remember(ch.extraFineDownSpeed, y) * unit(s));
}

// By effect number, 0-9 then A-Z as 10-35.
constexpr auto RowEffects = [] {
    std::array<EffectFunction, 36> t{};
    t.fill(none);
    t[EffPanning] = rowPanning;
    t[EffJump] = rowJump;
    t[EffVolume] = rowVolume;
    t[EffBreak] = rowBreak;
    t[EffExtended] = rowExtended;
    t[EffSpeed] = rowSpeed;
    t[EffGlobalVolume] = rowGlobalVolume;
    t[EffEnvelopePos] = rowEnvelopePosition;
    t[EffRetrig] = rowMultiRetrig;
    t[EffExtraFine] = rowExtraFine;
    return t;
}();

// Ex, later ticks.
void tickRetrigger(State& s, Channel& ch, uint8_t y) {  // every y ticks
    if (y != 0 && tickIndex(s) % y == 0) {
        startNote(s, ch, 0, 0, 0);
        retrigEnvelopeVibrato(s, ch);
    }
}

void tickNoteCut(State& s, Channel& ch, uint8_t y) {
    if (tickIndex(s) == y) cutVolume(ch);
}

// Note delay: the row's note starts at tick y.
void tickNoteDelay(State& s, Channel& ch, uint8_t y) {
    if (tickIndex(s) != y) return;
    startNote(s, ch, ch.eventNote, 0, 0);
    if (ch.eventInstrument) retrigVolume(s, ch);
    retrigEnvelopeVibrato(s, ch);
    columnVolumeOrPanning(ch);
}

constexpr auto TickExtended = [] {
    std::array<EffectFunction, 16> t{};
    t.fill(none);
    t[0x9] = tickRetrigger;
    t[0xC] = tickNoteCut;
    t[0xD] = tickNoteDelay;
    return t;
}();

// The tracker picks the arpeggio note from its down-counting tick counter, so
// the order depends on the speed; counters above 16 read past its table.
void tickArpeggio(State& s, Channel& ch, uint8_t p) {
    if (p == 0) return;  // 000 is no effect
    uint8_t t = s.tickCounter;
    t = t < 16 ? t % 3 : t == 16 ? 0 : 2;
    if (t == 0) ch.outPeriod = ch.realPeriod;
    else ch.outPeriod = relocate(s, ch, ch.realPeriod, t == 1 ? p >> 4 : p & 15);
    ch.status |= StatusPeriod;
}

void tickPortaUp(State& s, Channel& ch, uint8_t p) {
    ch.realPeriod -= remember(ch.portaUpSpeed, p) * 4 * unit(s);
    if (ch.realPeriod < periodMin(s)) ch.realPeriod = periodMin(s);
    ch.outPeriod = ch.realPeriod;
    ch.status |= StatusPeriod;
}

void tickPortaDown(State& s, Channel& ch, uint8_t p) {
    ch.realPeriod += remember(ch.portaDownSpeed, p) * 4 * unit(s);
    if (ch.realPeriod > periodMax(s)) ch.realPeriod = periodMax(s);
    ch.outPeriod = ch.realPeriod;
    ch.status |= StatusPeriod;
}

void tickTonePorta(State& s, Channel& ch, uint8_t) { tonePorta(s, ch); }

void tickVibrato(State& s, Channel& ch, uint8_t p) {
    if (p & 15) ch.vibratoDepth = p & 15;
    if (p & 0xF0) ch.vibratoSpeed = static_cast<uint8_t>((p >> 4) * 4);
    vibratoStep(s, ch);
}

void tickTonePortaSlide(State& s, Channel& ch, uint8_t p) {
    tonePorta(s, ch);
    volumeSlide(ch, p);
}

void tickVibratoSlide(State& s, Channel& ch, uint8_t p) {
    vibratoStep(s, ch);
    volumeSlide(ch, p);
}

void tickTremolo(State&, Channel& ch, uint8_t p) {
    if (p & 15) ch.tremoloDepth = p & 15;
    if (p & 0xF0) ch.tremoloSpeed = static_cast<uint8_t>((p >> 4) * 4);
    uint8_t t = (ch.tremoloPos >> 2) & 31;
    switch ((ch.waveControl >> 4) & 3) {
    case 0: t = VibratoTable[t]; break;
    case 1:
        t = static_cast<uint8_t>(t * 8);
        if (ch.vibratoPos >= 128) t ^= 0xFF;  // the tracker reads the vibrato's position here
        break;
    default: t = 255; break;
    }
    int32_t amount = (t * ch.tremoloDepth) / 64;
    int32_t v = ch.tremoloPos >= 128 ? ch.realVolume - amount : ch.realVolume + amount;
    ch.outVolume = static_cast<uint8_t>(v < 0 ? 0 : v > 64 ? 64 : v);
    ch.tremoloPos = static_cast<uint8_t>(ch.tremoloPos + ch.tremoloSpeed);
    ch.status |= StatusVolume;
}

void tickVolumeSlide(State&, Channel& ch, uint8_t p) { volumeSlide(ch, p); }

void tickExtended(State& s, Channel& ch, uint8_t p) { TickExtended[p >> 4](s, ch, p & 15); }

void tickGlobalSlide(State& s, Channel& ch, uint8_t p) {
    p = remember(ch.globalSlideSpeed, p);
    if ((p & 0xF0) == 0) s.globalVolume = static_cast<uint8_t>(s.globalVolume >= p ? s.globalVolume - p : 0);
    else s.globalVolume = static_cast<uint8_t>(s.globalVolume <= 64 - (p >> 4) ? s.globalVolume + (p >> 4) : 64);
}

void tickKeyOff(State& s, Channel& ch, uint8_t p) {
    if ((tickIndex(s) & 31) == (p & 15)) keyOff(ch);
}

void tickPanningSlide(State&, Channel& ch, uint8_t p) {
    p = remember(ch.panningSlideSpeed, p);
    if ((p & 0xF0) == 0) ch.outPanning = static_cast<uint8_t>(ch.outPanning >= p ? ch.outPanning - p : 0);
    else ch.outPanning = static_cast<uint8_t>(ch.outPanning <= 255 - (p >> 4) ? ch.outPanning + (p >> 4) : 255);
    ch.status |= StatusPanning;
}

void tickMultiRetrig(State& s, Channel& ch, uint8_t) { multiRetrig(s, ch); }

// Txy: on for x + 1 ticks, off for y + 1, counting on from row to row.
void tickTremor(State&, Channel& ch, uint8_t p) {
    p = remember(ch.tremorParam, p);
    uint8_t on = ch.tremorPos & 0x80, left = ch.tremorPos & 0x7F;
    left = static_cast<uint8_t>(left - 1);
    if (left & 0x80) {
        if (on) {
            on = 0;
            left = p & 15;
        } else {
            on = 0x80;
            left = p >> 4;
        }
    }
    ch.tremorPos = static_cast<uint8_t>(left | on);
    ch.outVolume = on ? ch.realVolume : 0;
    ch.status |= StatusVolume | StatusQuickVolume;
}

constexpr auto TickEffects = [] {
    std::array<EffectFunction, 36> t{};
    t.fill(none);
    t[EffArpeggio] = tickArpeggio;
    t[EffPortaUp] = tickPortaUp;
    t[EffPortaDown] = tickPortaDown;
    t[EffTonePorta] = tickTonePorta;
    t[EffVibrato] = tickVibrato;
    t[EffTonePortaSlide] = tickTonePortaSlide;
    t[EffVibratoSlide] = tickVibratoSlide;
    t[EffTremolo] = tickTremolo;
    t[EffVolumeSlide] = tickVolumeSlide;
    t[EffExtended] = tickExtended;
    t[EffGlobalSlide] = tickGlobalSlide;
    t[EffKeyOff] = tickKeyOff;
    t[EffPanningSlide] = tickPanningSlide;
    t[EffRetrig] = tickMultiRetrig;
    t[EffTremor] = tickTremor;
    return t;
}();

// ---- tick 0: the row ----

void rowVolumeColumn(Channel& ch) {
    uint8_t col = ch.volumeColumn, x = col & 15;
    if (col >= 0x10 && col <= 0x50) {
        ch.outVolume = ch.realVolume = static_cast<uint8_t>(col - 16);
        ch.status |= StatusVolume | StatusQuickVolume;
        return;
    }
    switch (col >> 4) {
    case 0x8: volumeDown(ch, x); break;
    case 0x9: volumeUp(ch, x); break;
    case 0xA: ch.vibratoSpeed = static_cast<uint8_t>(x << 2); break;
    case 0xC:
        ch.outPanning = static_cast<uint8_t>(col << 4);
        ch.status |= StatusPanning;
        break;
    default: break;
    }
}

void rowEffects(State& s, Channel& ch) {
    rowVolumeColumn(ch);
    if (ch.effect < RowEffects.size()) RowEffects[ch.effect](s, ch, ch.param);
}

// A tone portamento's target from the row's note (3xx, 5xx, volume column Fx).
void prepareTonePorta(State& s, Channel& ch, uint8_t note, uint8_t instrument) {
    if (note > 0) {
        if (note == mxm::NoteKeyOff) {
            keyOff(ch);
        } else {
            uint8_t n0 = static_cast<uint8_t>(note - 1 + ch.relativeNote);
            if (n0 * 16 + (ch.finetune >> 4) + 16 < 1936) {
                ch.wantPeriod = notePeriod(s, n0, ch.finetune);
                if (ch.wantPeriod == ch.realPeriod) ch.portaDirection = 0;
                else if (ch.wantPeriod > ch.realPeriod) ch.portaDirection = 1;
                else ch.portaDirection = 2;
            }
        }
    }
    if (instrument > 0) {
        retrigVolume(s, ch);
        if (note != mxm::NoteKeyOff) retrigEnvelopeVibrato(s, ch);
    }
}

void newRow(State& s, Channel& ch, const mxm::Event& e) {
    ch.volumeColumn = e.volume;
    // An arpeggio or vibrato that ends on this row puts the period back.
    if (ch.effect == EffArpeggio) {
        if (ch.param > 0) {
            ch.outPeriod = ch.realPeriod;
            ch.status |= StatusPeriod;
        }
    } else if ((ch.effect == EffVibrato || ch.effect == EffVibratoSlide) && e.effect != EffVibrato &&
               e.effect != EffVibratoSlide) {
        ch.outPeriod = ch.realPeriod;
        ch.status |= StatusPeriod;
    }
    ch.effect = e.effect;
    ch.param = e.param;
    ch.eventNote = e.note;
    ch.eventInstrument = e.instrument;

    // An instrument number above the instrument count keeps the previous one.
    uint8_t instrument = e.instrument;
    if (instrument > 0) {
        if (instrument <= s.header.instruments) ch.instrumentNumber = instrument;
        else instrument = 0;
    }

    bool checkEffects = true;
    if (e.effect == EffExtended) {
        if (e.param >= 0xD1 && e.param <= 0xDF) return;  // note delay: all of it waits for its tick
        if (e.param == 0x90) checkEffects = false;       // E90 retriggers at once
    }
    if (checkEffects) {
        if ((ch.volumeColumn & 0xF0) == 0xF0) {  // volume column tone portamento
            if (ch.volumeColumn & 15) ch.portaSpeed = static_cast<uint16_t>((ch.volumeColumn & 15) << 6);
            prepareTonePorta(s, ch, e.note, instrument);
            rowEffects(s, ch);
            return;
        }
        if (e.effect == EffTonePorta || e.effect == EffTonePortaSlide) {
            if (e.effect != EffTonePortaSlide && e.param != 0) ch.portaSpeed = static_cast<uint16_t>(e.param << 2);
            prepareTonePorta(s, ch, e.note, instrument);
            rowEffects(s, ch);
            return;
        }
        if (e.effect == EffKeyOff && e.param == 0) {  // K00: key-off on tick 0
            keyOff(ch);
            if (instrument) retrigVolume(s, ch);
            rowEffects(s, ch);
            return;
        }
        if (e.note == 0) {
            if (instrument > 0) {  // an instrument alone resets volume and envelopes
                retrigVolume(s, ch);
                retrigEnvelopeVibrato(s, ch);
            }
            rowEffects(s, ch);
            return;
        }
    }
    if (e.note == mxm::NoteKeyOff) keyOff(ch);
    else startNote(s, ch, e.note, e.effect, e.param);
    if (instrument > 0) {
        retrigVolume(s, ch);
        if (e.note != mxm::NoteKeyOff) retrigEnvelopeVibrato(s, ch);
    }
    rowEffects(s, ch);
}

// ---- ticks after the first: the volume column, then the effect ----

void tickEffects(State& s, Channel& ch) {
    uint8_t x = ch.volumeColumn & 15;
    switch (ch.volumeColumn >> 4) {
    case 0x6: volumeDown(ch, x); break;
    case 0x7: volumeUp(ch, x); break;
    case 0xB:
        if (x) ch.vibratoDepth = x;
        vibratoStep(s, ch);
        break;
    case 0xD:  // panning slide left; a zero amount goes hard left (the tracker's quirk)
        ch.outPanning = static_cast<uint8_t>(x == 0 || ch.outPanning < x ? 0 : ch.outPanning - x);
        ch.status |= StatusPanning;
        break;
    case 0xE:
        ch.outPanning = static_cast<uint8_t>(ch.outPanning <= 255 - x ? ch.outPanning + x : 255);
        ch.status |= StatusPanning;
        break;
    case 0xF: tonePorta(s, ch); break;
    default: break;
    }
    if (ch.effect < TickEffects.size()) TickEffects[ch.effect](s, ch, ch.param);
}

// ---- per tick, every channel: envelopes, fadeout, auto-vibrato ----

void stepEnvelope(const Envelope& e, bool sustainActive, uint16_t& tick, uint8_t& point, uint16_t& amp, int16_t& delta,
                  uint16_t& value) {
    bool interpolated = false;
    uint8_t p = point;
    tick = static_cast<uint16_t>(tick + 1);
    if (p < mxm::MaxEnvelopePoints && tick == e.x[p]) {
        amp = static_cast<uint16_t>(e.y[p] << 8);
        ++p;
        if (e.loop) {
            --p;
            if (p == e.loopEnd) {
                // A loop that ends on the sustain point holds there while the key is down.
                if (!e.sustain || p != e.sustainPoint || sustainActive) {
                    p = e.loopStart;
                    tick = e.x[p];
                    amp = static_cast<uint16_t>(e.y[p] << 8);
                }
            }
            ++p;
        }
        if (p < e.points) {
            bool move = true;
            if (e.sustain && sustainActive && p - 1 == e.sustainPoint) {
                --p;
                delta = 0;
                move = false;
            }
            if (move) {
                point = p;
                delta = 0;
                if (e.x[p] > e.x[p - 1]) {
                    delta = static_cast<int16_t>(((e.y[p] - e.y[p - 1]) << 8) / (e.x[p] - e.x[p - 1]));
                    value = amp;
                    interpolated = true;
                }
            }
        } else {
            delta = 0;
        }
    }
    if (!interpolated) {
        amp = static_cast<uint16_t>(amp + delta);
        value = amp;
        if (value > 64 * 256) {
            value = value > 128 * 256 ? 64 * 256 : 0;  // below 0 wraps high: read as full
            delta = 0;
        }
    }
}

void stepInstrument(State& s, Channel& ch) {
    if (!ch.sustainActive) {
        if (ch.fadeoutAmp >= ch.fadeoutSpeed) {
            ch.fadeoutAmp -= ch.fadeoutSpeed;
        } else {
            ch.fadeoutAmp = 0;
            ch.fadeoutSpeed = 0;
        }
    }
    const Envelope& ve = ch.volumeEnvelope;
    uint64_t base = uint64_t{s.globalVolume} * ch.outVolume * static_cast<uint32_t>(ch.fadeoutAmp);  // 0..2^27
    if (ve.on) {
        uint16_t value = 0;
        stepEnvelope(ve, ch.sustainActive, ch.volumeEnvTick, ch.volumeEnvPoint, ch.volumeEnvAmp, ch.volumeEnvDelta,
                     value);
        ch.finalVolume = static_cast<uint16_t>((base * value) >> 26);  // 2^27 * 2^14 >> 26 = 2^15
    } else {
        ch.finalVolume = static_cast<uint16_t>(base >> 12);
    }

    const Envelope& pe = ch.panningEnvelope;
    if (pe.on) {
        uint16_t value = 0;
        stepEnvelope(pe, ch.sustainActive, ch.panningEnvTick, ch.panningEnvPoint, ch.panningEnvAmp, ch.panningEnvDelta,
                     value);
        int32_t room = ch.outPanning - 128;
        if (room > 0) room = -room;
        room += 128;  // distance to the nearer side
        int32_t pan = ch.outPanning + ((static_cast<int32_t>(value) - 32 * 256) * room >> 13);
        ch.finalPanning = static_cast<uint8_t>(pan < 0 ? 0 : pan > 255 ? 255 : pan);
    } else {
        ch.finalPanning = ch.outPanning;
    }

    const uint8_t* ins = ch.instrumentAt ? s.module + ch.instrumentAt : nullptr;
    uint8_t type = ins ? ins[mxm::InsVibratoType] : 0, depth = ins ? ins[mxm::InsVibratoDepth] : 0,
            rate = ins ? ins[mxm::InsVibratoRate] : 0;
    if (depth > 0) {
        uint16_t amp;
        if (ch.autoVibratoSweep > 0) {
            amp = ch.autoVibratoSweep;  // the tracker reads the sweep step itself after key-off
            if (ch.sustainActive) {
                amp = static_cast<uint16_t>(amp + ch.autoVibratoAmp);
                if ((amp >> 8) > depth) {
                    amp = static_cast<uint16_t>(depth << 8);
                    ch.autoVibratoSweep = 0;
                }
                ch.autoVibratoAmp = amp;
            }
        } else {
            amp = ch.autoVibratoAmp;
        }
        ch.autoVibratoPos = static_cast<uint8_t>(ch.autoVibratoPos + rate);
        int32_t wave;
        uint8_t pos = ch.autoVibratoPos;
        switch (type) {
        case 1: wave = pos > 127 ? 64 : -64; break;
        case 2: wave = (((pos >> 1) + 64) & 127) - 64; break;
        case 3: wave = (((-(pos >> 1)) + 64) & 127) - 64; break;
        default: wave = autoVibratoSine().v[pos]; break;
        }
        int32_t delta = (wave * 4 * static_cast<int16_t>(amp)) >> 16;
        ch.finalPeriod = ch.outPeriod + delta * unit(s);
    } else {
        ch.finalPeriod = ch.outPeriod;
    }
}

// ---- song position ----

void enterOrder(State& s, uint8_t order) {
    s.order = order;
    s.patternNumber = s.module[mxm::OrderTable + order];
    mxm::PatternView p = mxm::pattern(s.module, s.size, order);
    s.patternRows = p.rows;
    s.patternData = p.data;
    s.cursorRow = 0;
    s.cursorOffset = p.data;
}

// Offset of the current row's events, 0 when the row lies past the pattern.
// Walks on from the row found last (from row 0 after a jump back).
uint32_t locateRow(State& s) {
    if (s.row >= s.patternRows) return 0;
    if (s.cursorRow > s.row) {
        s.cursorRow = 0;
        s.cursorOffset = s.patternData;
    }
    uint32_t at = s.cursorOffset;
    for (uint16_t r = s.cursorRow; r < s.row && at; ++r) at = mxm::skipRow(s.module, s.size, at);
    s.cursorRow = s.row;
    s.cursorOffset = at;
    return at;
}

// End of a row's last tick: the next row, with delays, loops, breaks, jumps.
void nextPosition(State& s) {
    if (s.tickCounter != 1) return;
    ++s.row;
    if (s.patternDelay > 0) {
        s.patternDelayLeft = s.patternDelay;
        s.patternDelay = 0;
    }
    if (s.patternDelayLeft > 0) {
        if (--s.patternDelayLeft > 0) --s.row;  // the row repeats
    }
    // A break seen on a delayed row takes effect after its first pass, so the
    // delay's repeats run on the target row without reading its notes, and
    // the song then goes on from the row after it (as the tracker does).
    if (s.breakFlag) {
        s.breakFlag = 0;
        s.row = s.breakRow;  // the break row is kept: a pattern's end then starts the next at it
    }
    if (s.row >= s.patternRows || s.jumpFlag) {
        s.row = s.breakRow;
        s.breakRow = 0;
        s.jumpFlag = 0;
        uint8_t order;
        if (s.jumpOverflow) {
            order = 0;
            s.jumpOverflow = 0;
        } else {
            order = static_cast<uint8_t>(s.order + 1);
            if (order >= s.header.songLength || s.order + 1 > 255) order = static_cast<uint8_t>(s.header.restart);
        }
        if (order <= s.rowOrder) {
            ++s.loops;
            s.loopCount.store(s.loops, std::memory_order_release);
        }
        enterOrder(s, order);
    }
}

}  // namespace

uint32_t tickLength(uint8_t tempo) { return 2983615u / (tempo ? tempo : 125); }

void startSong(State& s, uint8_t order) {
    s.speed = s.header.speed ? s.header.speed : 6;
    s.tempo = s.header.tempo ? s.header.tempo : 125;
    s.tickCounter = 1;  // the first tick reads row 0
    s.globalVolume = 64;
    s.patternDelay = s.patternDelayLeft = 0;
    s.breakRow = s.breakFlag = s.jumpFlag = s.jumpOverflow = 0;
    s.loops = 0;
    std::memset(s.channels, 0, sizeof s.channels);
    for (uint32_t c = 0; c < MaxChannels; ++c) {
        Channel& ch = s.channels[c];
        ch.oldPanning = ch.outPanning = ch.finalPanning = s.module[mxm::ChannelPanning + c];
        ch.status = StatusVolume;
    }
    if (order >= s.header.songLength) order = 0;
    enterOrder(s, order);
    s.row = 0;
    s.rowOrder = order;
    s.rowRow = 0;
}

void runTick(State& s) {
    s.rowStarted = 0;
    bool readRow = false;
    if (--s.tickCounter == 0) {
        s.tickCounter = s.speed;
        readRow = true;
    }
    uint32_t channels = s.header.channels;
    if (readRow) {
        s.rowStarted = 1;
        s.rowOrder = s.order;
        s.rowRow = static_cast<uint8_t>(s.row);
    }
    if (readRow && s.patternDelayLeft == 0) {
        mxm::Event events[MaxChannels] = {};
        uint32_t at = locateRow(s);
        if (at)
            mxm::forEachEvent(s.module, s.size, at, [&](const mxm::Event& e) {
                if (e.channel < channels) events[e.channel] = e;
            });
        for (uint32_t c = 0; c < channels; ++c) {
            newRow(s, s.channels[c], events[c]);
            stepInstrument(s, s.channels[c]);
        }
    } else {
        for (uint32_t c = 0; c < channels; ++c) {
            tickEffects(s, s.channels[c]);
            stepInstrument(s, s.channels[c]);
        }
    }
    nextPosition(s);
}

}  // namespace demo::player
