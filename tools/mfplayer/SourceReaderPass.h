// Opens a file through Media Foundation's source resolver and reads every
// sample its media source delivers with a source reader, as they come,
// without decoding: what a Media Foundation application gets from it.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qm::mfplayer {

struct SampleRecord {
    DWORD stream = 0;
    LONGLONG time = 0;  // in 100 ns units
    DWORD bytes = 0;
    uint64_t hash = 0;  // FNV-1a of the bytes
    bool operator==(const SampleRecord& other) const {
        return stream == other.stream && time == other.time && bytes == other.bytes && hash == other.hash;
    }
};

struct ReaderPass {
    std::vector<SampleRecord> samples;
    UINT64 duration = 0;  // MF_PD_DURATION, 100 ns units
    DWORD streams = 0;
    double seconds = 0;  // wall time of the reading
};

// CreateObjectFromURL for a media source. On failure *where says which step
// failed, and the result is that step's.
HRESULT OpenMediaSource(const std::wstring& url, IMFMediaSource** source, std::string* where);

// Every sample of every stream to the end, from startTime (100 ns units)
// when it is not negative. Shuts the source down when done.
HRESULT ReadAllSamples(IMFMediaSource* source, LONGLONG startTime, ReaderPass* pass, std::string* where);

uint64_t HashBytes(const BYTE* data, size_t length, uint64_t hash = 0xcbf29ce484222325ull);

}  // namespace qm::mfplayer
