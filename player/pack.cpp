#include "player/pack.h"

#include <algorithm>

#include "player/format.h"

namespace demo::mxm {

namespace {

constexpr uint32_t MaxPosition = (1u << 24) - 1;  // sample positions are 3 bytes

std::string instrumentName(size_t i) { return "instrument " + std::to_string(i + 1); }

// The envelope record at `env`: control, then each point a length in ticks to
// the next point and a value.
void packEnvelope(uint8_t* env, const xm::Envelope& e, uint16_t neutral, const std::string& where,
                  std::vector<std::string>& warnings) {
    bool on = (e.flags & xm::EnvelopeOn) && !e.points.empty();
    if ((e.flags & xm::EnvelopeOn) && e.points.empty())
        warnings.push_back(where + ": envelope switched on without points, played as no envelope");
    if (!on) {
        env[EnvLastPoint] = 0;
        env[EnvSustainPoint] = env[EnvLoopStart] = env[EnvLoopEnd] = EnvelopeNoPoint;
        write16(envelopePoint(env, 0) + EnvPointLength, 0);
        write16(envelopePoint(env, 0) + EnvPointValue, neutral);
        return;
    }
    std::vector<xm::EnvelopePoint> points = e.points;
    if (points.size() > xm::MaxEnvelopePoints) {
        warnings.push_back(where + ": envelope points after the 12th dropped");
        points.resize(xm::MaxEnvelopePoints);
    }
    // A lone point is stored as two of the same value a tick apart: it plays
    // the same, and a lone neutral point is how "no envelope" is stored (an
    // envelope that is on keeps a note sounding after key-off; none cuts it).
    const uint8_t last = static_cast<uint8_t>(points.size() - 1);  // the module's last point
    if (points.size() == 1) points.push_back({static_cast<uint16_t>(std::min(points[0].x + 1, 0xFFFF)), points[0].y});
    const size_t count = points.size();
    auto point = [&](uint8_t index, const char* what) -> uint8_t {
        if (index <= last) return index;
        warnings.push_back(where + ": envelope " + what + " point " + std::to_string(index) +
                           " past the last point, moved to it");
        return last;
    };
    env[EnvLastPoint] = static_cast<uint8_t>(count - 1);
    env[EnvSustainPoint] = (e.flags & xm::EnvelopeSustain) ? point(e.sustain, "sustain") : EnvelopeNoPoint;
    if (e.flags & xm::EnvelopeLoop) {
        env[EnvLoopStart] = point(e.loopStart, "loop start");
        env[EnvLoopEnd] = point(e.loopEnd, "loop end");
    } else {
        env[EnvLoopStart] = env[EnvLoopEnd] = EnvelopeNoPoint;
    }
    if (points[0].x != 0)
        warnings.push_back(where + ": envelope starts at tick " + std::to_string(points[0].x) + ", moved to tick 0");
    bool backwards = false, high = false;
    for (size_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (i + 1 < count) {
            if (points[i + 1].x < points[i].x) backwards = true;
            else length = points[i + 1].x - points[i].x;
        }
        uint16_t y = points[i].y;
        if (y > 64) high = true, y = 64;
        write16(envelopePoint(env, static_cast<uint32_t>(i)) + EnvPointLength, length);
        write16(envelopePoint(env, static_cast<uint32_t>(i)) + EnvPointValue, y);
    }
    if (backwards) warnings.push_back(where + ": envelope points out of order, lengths set to 0");
    if (high) warnings.push_back(where + ": envelope values above 64 clamped");
}

void unpackEnvelope(const uint8_t* p, xm::Envelope& e, uint16_t neutral) {
    uint8_t last = std::min<uint8_t>(p[EnvLastPoint], MaxEnvelopePoints - 1);
    e = xm::Envelope{};
    uint32_t x = 0;
    for (uint8_t i = 0; i <= last; ++i) {
        e.points.push_back({static_cast<uint16_t>(x), read16(envelopePoint(p, i) + EnvPointValue)});
        x += read16(envelopePoint(p, i) + EnvPointLength);
    }
    const uint8_t sustain = p[EnvSustainPoint], loopStart = p[EnvLoopStart], loopEnd = p[EnvLoopEnd];
    bool trivial = last == 0 && e.points[0].y == neutral && sustain == EnvelopeNoPoint && loopStart == EnvelopeNoPoint;
    if (trivial) {
        e.points.clear();
        return;
    }
    // Two points of one value a tick apart, nothing at the second: how the
    // packer stores a lone point.
    if (last == 1 && e.points[1].y == e.points[0].y && read16(envelopePoint(p, 0) + EnvPointLength) == 1 &&
        sustain != 1 && loopStart != 1 && loopEnd != 1) {
        e.points.pop_back();
        last = 0;
    }
    e.flags = xm::EnvelopeOn;
    if (sustain <= last) e.flags |= xm::EnvelopeSustain, e.sustain = sustain;
    if (loopStart <= last && loopEnd <= last) e.flags |= xm::EnvelopeLoop, e.loopStart = loopStart, e.loopEnd = loopEnd;
}

}  // namespace

bool isMxm(const uint8_t* d, size_t size) { return hasMagic(d, size); }

Effect packEffect(uint8_t effect, uint8_t param) {
    if (effect == 14) return {static_cast<uint8_t>(EffectExtended + (param >> 4)), static_cast<uint8_t>(param & 15)};
    return {effect, param};
}

Effect unpackEffect(uint8_t effect, uint8_t param) {
    if (effect >= EffectExtended && effect < EffectExtended + 16)
        return {14, static_cast<uint8_t>((effect - EffectExtended) << 4 | (param & 15))};
    return {effect, param};
}

PackResult pack(const xm::Module& m, const PackOptions& options) {
    PackResult result;
    std::vector<std::string>& warn = result.warnings;
    if (m.orders.empty()) {
        result.error = "the module has an empty order table";
        return result;
    }
    size_t songLength = m.orders.size();
    if (songLength > MaxOrders) warn.push_back("orders after the 256th dropped"), songLength = MaxOrders;
    uint32_t restart = m.restart;
    if (restart >= songLength) {
        warn.push_back("restart order " + std::to_string(restart) + " past the song, set to 0");
        restart = 0;
    }
    uint32_t channels = m.channels;
    if (channels > MaxChannels) warn.push_back("channels after the 32nd dropped"), channels = MaxChannels;
    if (channels == 0) {
        result.error = "the module has no channels";
        return result;
    }
    uint32_t speed = m.speed, tempo = m.tempo;
    if (speed < 1 || speed > 255) warn.push_back("speed " + std::to_string(speed) + " clamped to 1..255");
    if (tempo < 32 || tempo > 255) warn.push_back("tempo " + std::to_string(tempo) + " clamped to 32..255");
    speed = std::clamp<uint32_t>(speed, 1, 255);
    tempo = std::clamp<uint32_t>(tempo, 32, 255);
    size_t instrumentCount = m.instruments.size();
    if (instrumentCount > MaxInstruments)
        warn.push_back("instruments after the 128th dropped"), instrumentCount = MaxInstruments;

    // The header's fields are written last, once the sample data is placed.
    Header h{};
    h.songLength = static_cast<uint32_t>(songLength);
    h.restart = restart;
    h.channels = channels;
    h.instruments = static_cast<uint32_t>(instrumentCount);
    h.speed = static_cast<uint8_t>(speed);
    h.tempo = static_cast<uint8_t>(tempo);
    h.flags = static_cast<uint8_t>(((m.flags & xm::FlagLinear) ? FlagLinear : 0) | (options.deltaCode ? FlagDelta : 0));
    h.pitchMin = options.pitchMin;
    h.pitchMax = options.pitchMax;
    std::vector<uint8_t> b(HeaderSize, 0);
    for (uint32_t c = 0; c < MaxChannels; ++c) b[ChannelPanning + c] = 128;
    for (size_t o = 0; o < songLength; ++o) b[OrderTable + o] = m.orders[o];

    // Patterns: the module's own, then empty ones for orders naming missing patterns.
    size_t patternCount = std::min<size_t>(m.patterns.size(), MaxPatterns);
    if (m.patterns.size() > MaxPatterns) warn.push_back("patterns after the 256th dropped");
    for (size_t o = 0; o < songLength; ++o) patternCount = std::max<size_t>(patternCount, m.orders[o] + 1u);
    h.patterns = static_cast<uint32_t>(patternCount);
    bool badNote = false, badEffect = false;
    for (size_t p = 0; p < patternCount; ++p) {
        xm::Pattern empty = xm::emptyPattern(64, m.channels);
        const xm::Pattern& pat = p < m.patterns.size() ? m.patterns[p] : empty;
        write32(&b[PatternTable + TableEntryBytes * p], static_cast<uint32_t>(b.size()));
        uint32_t rows = std::clamp<uint32_t>(pat.rows, 1, MaxRows);
        if (rows != pat.rows) warn.push_back("pattern " + std::to_string(p) + ": row count clamped to 1..256");
        size_t at = b.size();
        b.resize(at + PatternRowsBytes);
        write32(&b[at], rows);
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < m.channels; ++c) {
                size_t index = size_t{r} * m.channels + c;
                xm::Cell cell = index < pat.cells.size() ? pat.cells[index] : xm::Cell{};
                if (c >= channels) continue;
                if (cell.note > xm::NoteKeyOff) badNote = true, cell.note = 0;
                Effect fx = packEffect(cell.effect, cell.param);
                if (cell.effect > 35) badEffect = true, fx = {0, 0};
                uint8_t event[MaxEventBytes];
                uint32_t n = encodeEvent(
                    {static_cast<uint8_t>(c), cell.note, cell.instrument, cell.volume, fx.effect, fx.param}, event);
                b.insert(b.end(), event, event + n);
            }
            b.push_back(0);  // the row's end
        }
    }
    if (badNote) warn.push_back("notes above key-off dropped");
    if (badEffect) warn.push_back("effects above Z dropped");

    // Instruments; sample positions are filled in once the data is laid out.
    struct Placed {
        size_t at;            // offset of the 16-byte sample header
        SampleHeader header;  // written once the positions are known
        const xm::Sample* sample;
        uint32_t values;  // values stored (up to the loop end when looping)
    };
    std::vector<Placed> placed;
    for (size_t i = 0; i < instrumentCount; ++i) {
        const xm::Instrument& ins = m.instruments[i];
        const std::string where = instrumentName(i);
        size_t count = ins.samples.size();
        if (count > xm::MaxSamples) warn.push_back(where + ": samples after the 16th dropped"), count = xm::MaxSamples;
        size_t at = b.size();
        write32(&b[InstrumentTable + TableEntryBytes * i], static_cast<uint32_t>(at));
        b.resize(at + InstrumentBytes + SampleRecordBytes * count, 0);
        uint8_t* record = &b[at];
        write32(record + InsSamples, static_cast<uint32_t>(count));
        for (int n = 0; n < 96; ++n) record[InsNoteMap + n] = ins.noteMap[n];
        write16(record + InsFadeout, ins.fadeout);
        record[InsVibratoType] = ins.vibratoType;
        record[InsVibratoSweep] = ins.vibratoSweep;
        record[InsVibratoDepth] = ins.vibratoDepth;
        record[InsVibratoRate] = ins.vibratoRate;
        packEnvelope(record + InsVolumeEnvelope, ins.volume, 64, where + " volume", warn);
        packEnvelope(record + InsPanningEnvelope, ins.panning, 32, where + " panning", warn);
        for (size_t s = 0; s < count; ++s) {
            const xm::Sample& smp = ins.samples[s];
            SampleHeader sh{};
            uint32_t n = static_cast<uint32_t>(smp.data.size());
            bool loops = smp.loopType != xm::LoopNone && smp.loopLength > 0 && smp.loopStart < n;
            uint32_t values = loops ? std::min(n, smp.loopStart + smp.loopLength) : n;
            sh.mode = static_cast<uint8_t>((loops ? SampleLoop : 0) |
                                           (loops && smp.loopType == xm::LoopPingPong ? SamplePingPong : 0) |
                                           (smp.is16Bit ? Sample16Bit : 0));
            if (smp.volume > 64) warn.push_back(where + ": sample " + std::to_string(s) + " volume above 64 clamped");
            if (smp.loopType != xm::LoopNone && smp.loopLength > 0 && uint64_t{smp.loopStart} + smp.loopLength > n)
                warn.push_back(
                    where + ": sample " + std::to_string(s) +
                    (loops ? " loop runs past the data, ends at it" : " loop starts past the data, dropped"));
            sh.volume = std::min<uint8_t>(smp.volume, 64);
            sh.panning = smp.panning;
            sh.pitchOffset = static_cast<int16_t>(smp.relativeNote * 256 + smp.finetune * 2);
            placed.push_back({at + InstrumentBytes + SampleRecordBytes * s, sh, &smp, values});
        }
    }

    // Sample data: 8-bit run, then 16-bit run, positions in bytes from its start.
    const size_t dataStart = b.size();
    h.sampleData = static_cast<uint32_t>(dataStart);
    uint32_t values8 = 0, values16 = 0;
    for (int pass = 0; pass < 2; ++pass) {
        bool want16 = pass == 1;
        uint16_t last = 0;
        for (Placed& p : placed) {
            const xm::Sample& s = *p.sample;
            if (s.is16Bit != want16) continue;
            uint32_t start = static_cast<uint32_t>(b.size() - dataStart);
            uint32_t width = want16 ? 2 : 1;
            for (uint32_t k = 0; k < p.values; ++k) {
                uint16_t v = static_cast<uint16_t>(s.data[k]);
                uint16_t stored = options.deltaCode ? static_cast<uint16_t>(v - last) : v;
                last = v;
                b.push_back(static_cast<uint8_t>(stored));
                if (want16) b.push_back(static_cast<uint8_t>(stored >> 8));
            }
            uint32_t end = start + p.values * width;
            if (end > MaxPosition) {
                result.error = "sample data larger than 16 MiB";
                return result;
            }
            p.header.start = start;
            p.header.loopStart = (p.header.mode & SampleLoop) ? start + s.loopStart * width : 0;
            p.header.end = end;
            writeSampleHeader(&b[p.at], p.header);
            (want16 ? values16 : values8) += p.values;
        }
    }
    h.samples8 = values8;
    h.samples16 = values16;
    writeHeader(b.data(), h);
    result.bytes = std::move(b);
    return result;
}

UnpackResult unpack(const uint8_t* d, size_t size) {
    UnpackResult result;
    auto fail = [&](const std::string& why) {
        result.error = why;
        return result;
    };
    if (!isMxm(d, size)) return fail("not an embedded module (no MXM magic)");
    if (size < HeaderSize) return fail("embedded module header is truncated");
    if (size > 0xFFFFFFFFu) return fail("embedded module larger than 4 GiB");
    const uint32_t sz = static_cast<uint32_t>(size);
    Header h = header(d);
    if (h.songLength < 1 || h.songLength > MaxOrders)
        return fail("song length " + std::to_string(h.songLength) + " out of 1..256");
    if (h.channels < 1 || h.channels > MaxChannels)
        return fail("channel count " + std::to_string(h.channels) + " out of 1..32");
    if (h.instruments > MaxInstruments) return fail("instrument count " + std::to_string(h.instruments) + " above 128");
    if (h.patterns > MaxPatterns) return fail("pattern count " + std::to_string(h.patterns) + " above 256");
    uint64_t dataBytes = uint64_t{h.samples8} + 2ull * h.samples16;
    if (h.sampleData > sz || dataBytes > sz - h.sampleData) return fail("sample data runs past the end");
    std::vector<std::string>& warn = result.warnings;

    xm::Module m;
    m.tracker = "tramotool unpack";
    m.channels = static_cast<uint16_t>(h.channels);
    m.flags = (h.flags & FlagLinear) ? xm::FlagLinear : 0;
    m.speed = h.speed;
    m.tempo = h.tempo;
    m.orders.assign(d + OrderTable, d + OrderTable + h.songLength);
    m.restart = static_cast<uint16_t>(h.restart);
    if (h.restart >= h.songLength) warn.push_back("restart order past the song, set to 0"), m.restart = 0;
    if (h.flags & FlagKeepPanning) warn.push_back("'keep channel panning' flag has no XM equivalent, dropped");
    if (h.pitchMin != DefaultPitchMin || h.pitchMax != DefaultPitchMax)
        warn.push_back("pitch limits " + std::to_string(h.pitchMin) + ".." + std::to_string(h.pitchMax) +
                       " have no XM equivalent, dropped");
    for (uint32_t c = 0; c < h.channels; ++c)
        if (d[ChannelPanning + c] != 128) {
            warn.push_back("initial channel panning has no XM equivalent, dropped");
            break;
        }

    uint32_t patternCount = h.patterns;
    for (uint32_t o = 0; o < h.songLength; ++o) patternCount = std::max<uint32_t>(patternCount, d[OrderTable + o] + 1u);
    bool badEffect = false, badChannel = false;
    for (uint32_t p = 0; p < patternCount; ++p) {
        const std::string where = "pattern " + std::to_string(p);
        uint32_t at = patternOffset(d, p);
        if (at == 0) {
            m.patterns.push_back(xm::emptyPattern(64, m.channels));
            continue;
        }
        if (at > sz - PatternRowsBytes) return fail(where + " lies past the end");
        uint32_t rows = read32(d + at);
        if (rows < 1 || rows > MaxRows) return fail(where + ": row count " + std::to_string(rows) + " out of 1..256");
        xm::Pattern pat = xm::emptyPattern(static_cast<uint16_t>(rows), m.channels);
        at += PatternRowsBytes;
        for (uint32_t r = 0; r < rows; ++r) {
            int previous = -1;
            bool order = true;
            at = forEachStoredEvent(d, sz, at, [&](const StoredEvent& e) {
                if (e.channel <= previous) order = false;
                previous = e.channel;
                if (e.channel >= h.channels) {
                    badChannel = true;
                    return;
                }
                xm::Cell& c = pat.cells[size_t{r} * m.channels + e.channel];
                c.note = e.note;
                c.instrument = e.instrument;
                c.volume = e.volume;
                if (e.effect >= EffectExtended + 16) {
                    badEffect = true;
                } else {
                    Effect fx = unpackEffect(e.effect, e.param);
                    c.effect = fx.effect;
                    c.param = fx.param;
                }
            });
            if (at == 0) return fail(where + " runs past the end");
            if (!order) return fail(where + ": events not in increasing channel order");
        }
        m.patterns.push_back(std::move(pat));
    }
    if (badChannel) warn.push_back("events on channels past the channel count dropped");
    if (badEffect) warn.push_back("effects 52 and up (ignored in playback) dropped");

    // The sample data, delta decoding undone on a copy (one run of 8-bit
    // values, one of 16-bit values).
    std::vector<uint8_t> data(d + h.sampleData, d + h.sampleData + dataBytes);
    if (h.flags & FlagDelta) {
        uint8_t last8 = 0;
        for (uint32_t k = 0; k < h.samples8; ++k) data[k] = last8 = static_cast<uint8_t>(last8 + data[k]);
        uint16_t last16 = 0;
        for (uint32_t k = 0; k < h.samples16; ++k) {
            uint8_t* q = data.data() + h.samples8 + 2 * k;
            last16 = static_cast<uint16_t>(last16 + read16(q));
            q[0] = static_cast<uint8_t>(last16);
            q[1] = static_cast<uint8_t>(last16 >> 8);
        }
    }
    for (uint32_t i = 0; i < h.instruments; ++i) {
        const std::string where = instrumentName(i);
        xm::Instrument ins;
        uint32_t at = instrumentOffset(d, i);
        if (at == 0) {
            m.instruments.push_back(ins);
            continue;
        }
        if (at > sz || sz - at < InstrumentBytes) return fail(where + " lies past the end");
        uint32_t count = read32(d + at + InsSamples);
        if (count > xm::MaxSamples) return fail(where + ": " + std::to_string(count) + " samples (at most 16)");
        if (sz - at - InstrumentBytes < count * SampleRecordBytes) return fail(where + ": sample headers past the end");
        const uint8_t* p = d + at;
        bool badMap = false;
        for (int n = 0; n < 96; ++n) {
            ins.noteMap[n] = p[InsNoteMap + n];
            if (p[InsNoteMap + n] > 15) badMap = true, ins.noteMap[n] = 15;
        }
        if (badMap) warn.push_back(where + ": note map entries above 15 set to 15");
        ins.fadeout = read16(p + InsFadeout);
        ins.vibratoType = p[InsVibratoType];
        ins.vibratoSweep = p[InsVibratoSweep];
        ins.vibratoDepth = p[InsVibratoDepth];
        ins.vibratoRate = p[InsVibratoRate];
        unpackEnvelope(p + InsVolumeEnvelope, ins.volume, 64);
        unpackEnvelope(p + InsPanningEnvelope, ins.panning, 32);
        for (uint32_t s = 0; s < count; ++s) {
            const SampleHeader sh = sampleHeader(p + InstrumentBytes + SampleRecordBytes * s);
            xm::Sample smp;
            uint32_t start = sh.start, loopStart = sh.loopStart, end = sh.end;
            uint8_t mode = sh.mode;
            smp.is16Bit = mode & Sample16Bit;
            smp.volume = std::min<uint8_t>(sh.volume, 64);
            smp.panning = sh.panning;
            int16_t pitch = sh.pitchOffset;
            // pitch = relative note x 256 + finetune x 2, finetune -128..127
            // Several pairs give one offset; the nearest whole note is taken,
            // which plays the same (128 finetune steps make a semitone).
            int relative = (pitch + 128) >> 8;
            int fine = pitch - relative * 256;  // -128..127
            if (fine & 1) warn.push_back(where + ": odd pitch offset rounded to finetune");
            if (relative < -128 || relative > 127) {
                warn.push_back(where + ": pitch offset out of the XM range, clamped");
                relative = std::clamp(relative, -128, 127);
            }
            smp.relativeNote = static_cast<int8_t>(relative);
            smp.finetune = static_cast<int8_t>(fine / 2);
            uint32_t width = smp.is16Bit ? 2 : 1;
            if (start > end || end > dataBytes)
                return fail(where + ": sample " + std::to_string(s) + " lies outside the sample data");
            if ((end - start) % width)
                return fail(where + ": 16-bit sample " + std::to_string(s) + " has an odd length");
            uint32_t values = (end - start) / width;
            smp.data.resize(values);
            if (smp.is16Bit) {
                if (start < h.samples8 || (start - h.samples8) % 2) return fail(where + ": misplaced 16-bit sample");
                for (uint32_t k = 0; k < values; ++k)
                    smp.data[k] = static_cast<int16_t>(read16(data.data() + start + 2 * k));
            } else {
                if (end > h.samples8) return fail(where + ": 8-bit sample runs into the 16-bit data");
                for (uint32_t k = 0; k < values; ++k) smp.data[k] = static_cast<int8_t>(data[start + k]);
            }
            if (mode & SampleLoop) {
                if (loopStart < start || loopStart > end || (loopStart - start) % width)
                    return fail(where + ": sample " + std::to_string(s) + " loop starts outside it");
                smp.loopType = (mode & SamplePingPong) ? xm::LoopPingPong : xm::LoopForward;
                smp.loopStart = (loopStart - start) / width;
                smp.loopLength = values - smp.loopStart;
                if (smp.loopLength == 0) smp.loopType = xm::LoopNone, smp.loopStart = 0;
            }
            ins.samples.push_back(std::move(smp));
        }
        m.instruments.push_back(std::move(ins));
    }
    result.module = std::move(m);
    return result;
}

}  // namespace demo::mxm
