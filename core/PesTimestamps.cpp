#include "core/PesTimestamps.h"

#include <algorithm>

namespace qm {

namespace {

constexpr size_t kTsPacket = 188;

bool StartCodeAt(const uint8_t* p, size_t i, size_t size) {
    return i + 4 <= size && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1;
}

// The PES streams whose header carries time stamps: private 1, audio, video.
bool HasTimedHeader(uint8_t id) { return id == 0xBD || (id >= 0xC0 && id <= 0xEF); }
bool IsVideo(uint8_t id) { return id >= 0xE0 && id <= 0xEF; }

// A 33-bit time stamp of five bytes with its three marker bits.
bool ReadTime(const uint8_t* p, uint64_t* time) {
    if ((p[0] & 1) == 0 || (p[2] & 1) == 0 || (p[4] & 1) == 0) return false;
    *time = uint64_t{static_cast<uint8_t>(p[0] >> 1 & 7)} << 30 | uint64_t{p[1]} << 22 |
            uint64_t{static_cast<uint8_t>(p[2] >> 1)} << 15 | uint64_t{p[3]} << 7 | (p[4] >> 1);
    return true;
}

// The header of the PES packet at p (from its start code), n bytes of it at
// hand: where its payload starts, and its time stamp if it has one. MPEG-2's
// header or MPEG-1's.
bool ReadPesHeader(const uint8_t* p, size_t n, size_t* payloadAt, bool* timed, uint64_t* time) {
    *timed = false;
    if (n < 9) return false;
    if ((p[6] & 0xC0) == 0x80) {
        const size_t end = 9 + size_t{p[8]};
        if ((p[7] & 0x80) && p[8] >= 5 && n >= 14 && (p[9] >> 4 == 2 || p[9] >> 4 == 3)) *timed = ReadTime(p + 9, time);
        *payloadAt = end;
        return true;
    }
    size_t i = 6;
    while (i < n && i < 6 + 16 && p[i] == 0xFF) ++i;  // stuffing
    if (i < n && (p[i] & 0xC0) == 0x40) i += 2;       // STD buffer
    if (i >= n) return false;
    if (p[i] >> 4 == 2 || p[i] >> 4 == 3) {
        const size_t length = p[i] >> 4 == 2 ? 5 : 10;
        if (i + length > n) return false;
        *timed = ReadTime(p + i, time);
        i += length;
    } else if (p[i] == 0x0F) {
        ++i;
    } else {
        return false;
    }
    *payloadAt = i;
    return true;
}

// The length of a pack header at p, or 0 when its marker bits say it is none.
size_t PackHeaderLength(const uint8_t* p, size_t n) {
    if (n >= 14 && (p[4] & 0xC4) == 0x44 && (p[6] & 4) && (p[8] & 4) && (p[9] & 1) && (p[12] & 3) == 3)
        return 14 + (p[13] & 7);
    if (n >= 12 && (p[4] & 0xF1) == 0x21 && (p[6] & 1) && (p[8] & 1) && (p[9] & 0x80) && (p[11] & 1)) return 12;
    return 0;
}

class Scanner {
public:
    Scanner(bool gather, PesWindow* into) : gatherVideo(gather), window(into) {}

    // A PES packet's header at p (n bytes at hand, the packet's own or fewer) of stream key.
    void Packet(const uint8_t* p, size_t n, uint32_t key, bool videoStream) {
        size_t payloadAt = 0;
        bool timed = false;
        uint64_t time = 0;
        if (!ReadPesHeader(p, n, &payloadAt, &timed, &time)) return;
        if (timed && FirstOf(key)) {
            // Each stream starts at its first stamp (a later one may be
            // earlier: B-frames, or a new clock); the recording at the
            // earliest of those.
            window->firstTime = window->hasTime ? std::min(window->firstTime, time) : time;
            window->hasTime = true;
        }
        if (timed) {
            uint64_t& last = videoStream ? window->lastVideoTime : window->lastOtherTime;
            bool& has = videoStream ? window->hasVideoTime : window->hasOtherTime;
            if (!has || TimeAfter(time, window->origin) > TimeAfter(last, window->origin)) last = time;
            has = true;
        }
        if (!videoStream || !gatherVideo) return;
        if (!videoKey) videoKey = key + 1;
        if (videoKey == key + 1 && payloadAt < n) Payload(p + payloadAt, n - payloadAt);
    }
    // More payload of the stream that key names, where it is the video one.
    void Continued(const uint8_t* p, size_t n, uint32_t key) {
        if (gatherVideo && videoKey == key + 1 && !window->video.empty()) Payload(p, n);
    }

private:
    // True the first time a stream's stamp is met.
    bool FirstOf(uint32_t key) {
        for (uint32_t seen : timedStreams)
            if (seen == key) return false;
        if (timedStreams.size() < kMaxStreams) timedStreams.push_back(key);
        return true;
    }
    void Payload(const uint8_t* p, size_t n) {
        const size_t room = kMaxVideoBytes - std::min(kMaxVideoBytes, window->video.size());
        window->video.insert(window->video.end(), p, p + std::min(n, room));
    }

    bool gatherVideo;
    PesWindow* window;
    uint32_t videoKey = 0;  // the video stream's key + 1; 0 before one is met
    static constexpr size_t kMaxStreams = 64;
    std::vector<uint32_t> timedStreams;
};

void ScanPacks(const uint8_t* p, size_t size, Scanner& scanner) {
    bool inStep = false;
    size_t i = 0;
    while (i + 4 <= size) {
        if (!StartCodeAt(p, i, size)) {
            inStep = false;
            ++i;
            continue;
        }
        const uint8_t id = p[i + 3];
        if (id == 0xBA) {
            const size_t length = PackHeaderLength(p + i, size - i);
            inStep = length != 0;
            i += inStep ? length : 1;
            continue;
        }
        if (!inStep || id < 0xB9) {
            inStep = false;
            ++i;
            continue;
        }
        if (id == 0xB9) {
            i += 4;
            continue;
        }
        if (i + 6 > size) break;
        const size_t packet = 6 + (size_t{p[i + 4]} << 8 | p[i + 5]);
        if (HasTimedHeader(id)) scanner.Packet(p + i, std::min(packet, size - i), id, IsVideo(id));
        i += packet;
    }
}

// Whether transport packets are in step from at: sync bytes at every packet
// of the next few that the window holds.
bool InStep(const uint8_t* p, size_t size, size_t at, size_t stride, size_t prefix) {
    int seen = 0;
    for (size_t k = at; k + stride <= size && seen < 5; k += stride, ++seen)
        if (p[k + prefix] != 0x47) return false;
    return seen > 0;
}

void ScanTransport(const uint8_t* p, size_t size, size_t stride, Scanner& scanner) {
    const size_t prefix = stride - kTsPacket;
    size_t at = 0;
    while (at + stride <= size) {
        if (!InStep(p, size, at, stride, prefix)) {
            ++at;
            continue;
        }
        const uint8_t* q = p + at + prefix;
        at += stride;
        const uint32_t pid = (q[1] & 0x1F) << 8 | q[2];
        const uint8_t control = q[3] >> 4 & 3;
        if ((control & 1) == 0) continue;  // no payload
        size_t payload = 4;
        if (control & 2) payload += 1 + size_t{q[4]};
        if (payload >= kTsPacket) continue;
        const uint8_t* pes = q + payload;
        const size_t n = kTsPacket - payload;
        if (q[1] & 0x40) {
            if (n >= 6 && pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && HasTimedHeader(pes[3]))
                scanner.Packet(pes, n, pid, IsVideo(pes[3]));
        } else {
            scanner.Continued(pes, n, pid);
        }
    }
}

}  // namespace

void ScanPesWindow(const uint8_t* data, size_t size, PesLayout layout, bool gatherVideo, PesWindow* window) {
    Scanner scanner(gatherVideo, window);
    switch (layout) {
    case PesLayout::Packs:
        ScanPacks(data, size, scanner);
        break;
    case PesLayout::Transport188:
        ScanTransport(data, size, kTsPacket, scanner);
        break;
    case PesLayout::Transport192:
        ScanTransport(data, size, kTsPacket + 4, scanner);
        break;
    }
}

}  // namespace qm
