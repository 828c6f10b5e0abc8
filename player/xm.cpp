#include "player/xm.h"

#include <algorithm>
#include <cstring>

namespace demo::xm {

namespace {

constexpr char Signature[] = "Extended Module: ";  // 17 bytes, then the name
constexpr uint32_t SongHeaderSize = 276;           // from offset 60: fields and the 256 orders
constexpr uint32_t InstrumentHeaderSize = 263;     // with samples; 29 without
constexpr uint32_t SampleHeaderSize = 40;

// Reads little-endian fields from the file, failing (not reading) past its end.
struct Reader {
    const uint8_t* data;
    size_t size;
    bool has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    uint8_t u8(size_t at) const { return data[at]; }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); }
    uint32_t u32(size_t at) const {
        return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    }
    std::string text(size_t at, size_t n) const {
        std::string s(reinterpret_cast<const char*>(data + at), n);
        size_t end = s.find('\0');
        if (end != std::string::npos) s.resize(end);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

struct Writer {
    std::vector<uint8_t> out;
    void u8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { u8(v), u8(v >> 8); }
    void u32(uint32_t v) { u16(v), u16(v >> 16); }
    void text(const std::string& s, size_t n) {
        for (size_t i = 0; i < n; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    }
    void zeros(size_t n) { out.insert(out.end(), n, 0); }
};

std::string at(const char* what, size_t index) { return std::string(what) + " " + std::to_string(index); }

// Unpacks one pattern's data (the XM packing: a byte with bit 7 set announces
// which of note, instrument, volume, effect, parameter follow; otherwise it is
// the note and all four others follow). Returns an error or "".
std::string readPatternData(const Reader& r, size_t from, size_t bytes, Pattern& p, uint16_t channels) {
    size_t pos = from, end = from + bytes;
    size_t total = size_t{p.rows} * channels;
    for (size_t i = 0; i < total && pos < end; ++i) {
        Cell& c = p.cells[i];
        uint8_t first = r.u8(pos++);
        uint8_t mask = (first & 0x80) ? first : 0x1F;
        if (!(first & 0x80)) --pos;  // the byte was the note itself
        uint8_t* fields[5] = {&c.note, &c.instrument, &c.volume, &c.effect, &c.param};
        for (int f = 0; f < 5; ++f) {
            if (!(mask & (1 << f))) continue;
            if (pos >= end) return "pattern data ends inside a cell";
            *fields[f] = r.u8(pos++);
        }
    }
    return "";
}

std::string readEnvelope(const Reader& r, size_t base, size_t pointsAt, size_t countAt, size_t ctrlAt, size_t typeAt,
                         Envelope& e, const char* which) {
    uint8_t count = r.u8(base + countAt);
    if (count > MaxEnvelopePoints) return std::string(which) + " envelope has " + std::to_string(count) + " points";
    e.points.resize(count);
    for (uint8_t i = 0; i < count; ++i) {
        e.points[i].x = r.u16(base + pointsAt + 4 * i);
        e.points[i].y = r.u16(base + pointsAt + 4 * i + 2);
    }
    e.sustain = r.u8(base + ctrlAt);
    e.loopStart = r.u8(base + ctrlAt + 1);
    e.loopEnd = r.u8(base + ctrlAt + 2);
    e.flags = r.u8(base + typeAt) & 7;
    return "";
}

}  // namespace

Pattern emptyPattern(uint16_t rows, uint16_t channels) {
    Pattern p;
    p.rows = rows;
    p.cells.assign(size_t{rows} * channels, Cell{});
    return p;
}

bool isXm(const uint8_t* data, size_t size) { return size >= 17 && std::memcmp(data, Signature, 17) == 0; }

ReadResult readXm(const uint8_t* data, size_t size) {
    ReadResult result;
    auto fail = [&](const std::string& why) {
        result.error = why;
        return result;
    };
    Reader r{data, size};
    if (!isXm(data, size)) return fail("not an XM module (no 'Extended Module: ' signature)");
    if (!r.has(0, 80)) return fail("XM header is truncated");
    Module m;
    m.name = r.text(17, 20);
    m.tracker = r.text(38, 20);
    uint16_t version = r.u16(58);
    if (version != 0x0104)
        return fail("unsupported XM version " + std::to_string(version >> 8) + "." + std::to_string(version & 0xFF) +
                    " (only 1.04)");
    uint32_t headerSize = r.u32(60);
    if (headerSize < 20 || !r.has(60, headerSize)) return fail("XM header is truncated");
    uint16_t songLength = r.u16(64);
    m.restart = r.u16(66);
    m.channels = r.u16(68);
    uint16_t patternCount = r.u16(70);
    uint16_t instrumentCount = r.u16(72);
    m.flags = r.u16(74);
    m.speed = r.u16(76);
    m.tempo = r.u16(78);
    if (songLength < 1 || songLength > 256) return fail("song length " + std::to_string(songLength) + " out of 1..256");
    if (m.channels < 1 || m.channels > MaxChannels)
        return fail("channel count " + std::to_string(m.channels) + " out of 1..32");
    if (patternCount > 256) return fail("pattern count " + std::to_string(patternCount) + " above 256");
    if (instrumentCount > 128) return fail("instrument count " + std::to_string(instrumentCount) + " above 128");
    if (headerSize < 20 + uint32_t{songLength}) return fail("XM header too short for its order table");
    m.orders.assign(data + 80, data + 80 + songLength);

    size_t pos = 60 + size_t{headerSize};
    m.patterns.reserve(patternCount);
    for (uint16_t i = 0; i < patternCount; ++i) {
        if (!r.has(pos, 9)) return fail(at("truncated header of pattern", i));
        uint32_t len = r.u32(pos);
        uint8_t packing = r.u8(pos + 4);
        uint16_t rows = r.u16(pos + 5);
        uint16_t packed = r.u16(pos + 7);
        if (len < 9 || !r.has(pos, len)) return fail(at("bad header length of pattern", i));
        if (packing != 0) return fail(at("unknown packing type of pattern", i));
        if (rows < 1 || rows > 256) return fail(at("row count out of 1..256 in pattern", i));
        pos += len;
        if (!r.has(pos, packed)) return fail(at("truncated data of pattern", i));
        Pattern p = emptyPattern(rows, m.channels);
        std::string err = readPatternData(r, pos, packed, p, m.channels);
        if (!err.empty()) return fail(err + " (pattern " + std::to_string(i) + ")");
        pos += packed;
        m.patterns.push_back(std::move(p));
    }

    m.instruments.reserve(instrumentCount);
    for (uint16_t i = 0; i < instrumentCount; ++i) {
        const std::string which = " of instrument " + std::to_string(i + 1);
        if (!r.has(pos, 29)) return fail("truncated header" + which);
        uint32_t len = r.u32(pos);
        uint16_t sampleCount = r.u16(pos + 27);
        Instrument ins;
        ins.name = r.text(pos + 4, 22);
        if (sampleCount > MaxSamples) return fail(std::to_string(sampleCount) + " samples" + which + " (at most 16)");
        uint32_t sampleHeader = SampleHeaderSize;
        if (len < 29 || !r.has(pos, len)) return fail("bad header length" + which);
        if (sampleCount > 0) {
            // Fields up to the end of the fadeout (offset 241) must be there;
            // some writers leave out the reserved tail.
            if (len < 241) return fail("header too short" + which);
            size_t b = pos;
            uint32_t declared = r.u32(b + 29);
            if (declared != 0) sampleHeader = declared;
            if (sampleHeader < SampleHeaderSize && sampleHeader != 0) return fail("sample header too short" + which);
            std::memcpy(ins.noteMap.data(), data + b + 33, 96);
            for (uint8_t& s : ins.noteMap) s = static_cast<uint8_t>(s & 15);
            std::string err = readEnvelope(r, b, 129, 225, 227, 233, ins.volume, "volume");
            if (err.empty()) err = readEnvelope(r, b, 177, 226, 230, 234, ins.panning, "panning");
            if (!err.empty()) return fail(err + which);
            ins.vibratoType = r.u8(b + 235);
            ins.vibratoSweep = r.u8(b + 236);
            ins.vibratoDepth = r.u8(b + 237);
            ins.vibratoRate = r.u8(b + 238);
            ins.fadeout = r.u16(b + 239);
        }
        pos += len;
        // Sample headers, then every sample's data in the same order.
        std::vector<uint32_t> bytes(sampleCount);
        for (uint16_t s = 0; s < sampleCount; ++s) {
            if (!r.has(pos, sampleHeader)) return fail("truncated sample header" + which);
            Sample smp;
            bytes[s] = r.u32(pos);
            uint32_t loopStart = r.u32(pos + 4), loopLength = r.u32(pos + 8);
            smp.volume = std::min<uint8_t>(r.u8(pos + 12), 64);
            smp.finetune = static_cast<int8_t>(r.u8(pos + 13));
            uint8_t type = r.u8(pos + 14);
            smp.panning = r.u8(pos + 15);
            smp.relativeNote = static_cast<int8_t>(r.u8(pos + 16));
            if (r.u8(pos + 17) == 0xAD) return fail("compressed (ADPCM) samples are not supported" + which);
            smp.name = r.text(pos + 18, 22);
            smp.is16Bit = (type & 16) != 0;
            smp.loopType = type & 3;
            if (smp.loopType == 3) smp.loopType = LoopPingPong;
            uint32_t unit = smp.is16Bit ? 2 : 1;
            smp.loopStart = loopStart / unit;
            smp.loopLength = loopLength / unit;
            ins.samples.push_back(std::move(smp));
            pos += sampleHeader;
        }
        for (uint16_t s = 0; s < sampleCount; ++s) {
            Sample& smp = ins.samples[s];
            if (!r.has(pos, bytes[s])) return fail("truncated sample data" + which);
            if (smp.is16Bit) {
                smp.data.resize(bytes[s] / 2);
                uint16_t last = 0;
                for (size_t k = 0; k < smp.data.size(); ++k) {
                    last = static_cast<uint16_t>(last + r.u16(pos + 2 * k));
                    smp.data[k] = static_cast<int16_t>(last);
                }
            } else {
                smp.data.resize(bytes[s]);
                uint8_t last = 0;
                for (size_t k = 0; k < smp.data.size(); ++k) {
                    last = static_cast<uint8_t>(last + r.u8(pos + k));
                    smp.data[k] = static_cast<int8_t>(last);
                }
            }
            pos += bytes[s];
            // Loop points past the data are pulled back inside, as trackers do.
            uint32_t n = static_cast<uint32_t>(smp.data.size());
            if (smp.loopStart > n) smp.loopStart = n;
            if (smp.loopLength > n - smp.loopStart) smp.loopLength = n - smp.loopStart;
            if (smp.loopLength == 0) smp.loopType = LoopNone;
            if (smp.loopType == LoopNone) smp.loopStart = smp.loopLength = 0;
        }
        m.instruments.push_back(std::move(ins));
    }
    result.module = std::move(m);
    return result;
}

std::vector<uint8_t> writeXm(const Module& m) {
    Writer w;
    w.text(Signature, 17);
    w.text(m.name, 20);
    w.u8(0x1A);
    w.text(m.tracker, 20);
    w.u16(0x0104);
    w.u32(SongHeaderSize);
    w.u16(static_cast<uint32_t>(m.orders.size()));
    w.u16(m.restart);
    w.u16(m.channels);
    w.u16(static_cast<uint32_t>(m.patterns.size()));
    w.u16(static_cast<uint32_t>(m.instruments.size()));
    w.u16(m.flags);
    w.u16(m.speed);
    w.u16(m.tempo);
    for (size_t i = 0; i < 256; ++i) w.u8(i < m.orders.size() ? m.orders[i] : 0);

    for (const Pattern& p : m.patterns) {
        Writer d;
        size_t total = size_t{p.rows} * m.channels;
        for (size_t i = 0; i < total; ++i) {
            const Cell c = i < p.cells.size() ? p.cells[i] : Cell{};
            const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
            uint8_t mask = 0;
            for (int f = 0; f < 5; ++f)
                if (fields[f]) mask = static_cast<uint8_t>(mask | 1 << f);
            if (mask == 0x1F) {
                for (uint8_t v : fields) d.u8(v);
            } else {
                d.u8(0x80 | mask);
                for (int f = 0; f < 5; ++f)
                    if (mask & (1 << f)) d.u8(fields[f]);
            }
        }
        // Every cell is written, even in an empty pattern: readers differ on
        // what a pattern without data means.
        w.u32(9);
        w.u8(0);
        w.u16(p.rows);
        w.u16(static_cast<uint32_t>(d.out.size()));
        w.out.insert(w.out.end(), d.out.begin(), d.out.end());
    }

    for (const Instrument& ins : m.instruments) {
        size_t count = ins.samples.size();
        w.u32(count ? InstrumentHeaderSize : 29);
        w.text(ins.name, 22);
        w.u8(0);
        w.u16(static_cast<uint32_t>(count));
        if (count) {
            w.u32(SampleHeaderSize);
            for (uint8_t s : ins.noteMap) w.u8(s);
            for (const Envelope* e : {&ins.volume, &ins.panning})
                for (size_t i = 0; i < MaxEnvelopePoints; ++i) {
                    EnvelopePoint pt = i < e->points.size() ? e->points[i] : EnvelopePoint{};
                    w.u16(pt.x);
                    w.u16(pt.y);
                }
            w.u8(static_cast<uint32_t>(std::min<size_t>(ins.volume.points.size(), MaxEnvelopePoints)));
            w.u8(static_cast<uint32_t>(std::min<size_t>(ins.panning.points.size(), MaxEnvelopePoints)));
            for (const Envelope* e : {&ins.volume, &ins.panning}) {
                w.u8(e->sustain);
                w.u8(e->loopStart);
                w.u8(e->loopEnd);
            }
            w.u8(ins.volume.flags);
            w.u8(ins.panning.flags);
            w.u8(ins.vibratoType);
            w.u8(ins.vibratoSweep);
            w.u8(ins.vibratoDepth);
            w.u8(ins.vibratoRate);
            w.u16(ins.fadeout);
            w.zeros(22);
        }
        for (const Sample& s : ins.samples) {
            uint32_t unit = s.is16Bit ? 2 : 1;
            w.u32(static_cast<uint32_t>(s.data.size()) * unit);
            w.u32(s.loopStart * unit);
            w.u32(s.loopLength * unit);
            w.u8(s.volume);
            w.u8(static_cast<uint8_t>(s.finetune));
            w.u8((s.loopType & 3) | (s.is16Bit ? 16 : 0));
            w.u8(s.panning);
            w.u8(static_cast<uint8_t>(s.relativeNote));
            w.u8(0);
            w.text(s.name, 22);
        }
        for (const Sample& s : ins.samples) {
            int32_t last = 0;
            for (int16_t v : s.data) {
                if (s.is16Bit) w.u16(static_cast<uint16_t>(v - last));
                else w.u8(static_cast<uint8_t>(v - last));
                last = v;
            }
        }
    }
    return w.out;
}

}  // namespace demo::xm
