// Every kind of stream a recording can be, with every fact the products keep
// about it, in one table. Detection names a kind; the subtype announced, its
// published name, the joiner made for it, the hint Media Foundation's
// resolver is given and the mounted file's extension all come from its row.
// A new kind is a row here, a probe, and (only if its bytes are not simply
// joined) a joiner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/PlatformTypes.h"
#include "core/MediaSubtypes.h"

namespace qm {

// Our own subtype for H.264 elementary streams; no published subtype uses it,
// so a parser must know this value to accept the stream.
// {B4E17AC0-75B5-4EBF-AA74-5F633A8FAA10}
inline constexpr GUID MEDIASUBTYPE_H264_ES = {
    0xb4e17ac0, 0x75b5, 0x4ebf, {0xaa, 0x74, 0x5f, 0x63, 0x3a, 0x8f, 0xaa, 0x10}};

// The rows of kStreamKinds, in order.
enum class StreamKind : uint8_t {
    Avi,
    Mpeg2Program,
    Mpeg1System,
    Mpeg2Video,
    Mpeg1Video,
    Mpeg1VideoCd,
    Mpeg2Transport,
    Mpeg2TransportStride,
    H264Elementary,
};
constexpr size_t kStreamKindCount = static_cast<size_t>(StreamKind::H264Elementary) + 1;

// How the segments of a kind are joined.
enum class JoinerKind : uint8_t {
    Avi,    // headers and indexes rebuilt
    Bytes,  // the segments' bytes one after the other
};

// How Media Foundation is told what a joined stream holds: the file name
// extension and the MIME type its resolver looks byte stream handlers up by.
struct ContainerHint {
    const wchar_t* extension;  // with its dot
    const wchar_t* mimeType;
};

// Where the frame facts of a recording of a kind come from.
enum class FactsSource : uint8_t {
    Joiner,           // the joiner reads them from the headers it joins (AVI)
    Packs,            // the PES packets of program and system streams: time stamps, the first sequence header
    Transport,        // the same in 188-byte transport packets
    TransportStride,  // and in 192-byte ones (a 4-byte time code before each)
    MpegVideo,        // an MPEG video elementary stream: its sequence header; no time stamps
    H264,             // an H.264 elementary stream: its sequence parameter set; no time stamps
};

struct StreamKindFacts {
    StreamKind kind;
    const GUID* subtype;
    const char* subtypeName;  // the published name, "MEDIASUBTYPE_Avi", ...
    const char* words;        // what people call it, "MPEG-2 program stream"
    JoinerKind joiner;
    FactsSource facts;
    ContainerHint hint;
    const char* mountExtension;  // the mounted file's, with its dot
};

// Elementary MPEG video gets its own extensions: a resolver that hands ".mpg"
// to a program stream parser would refuse it. A transport stream with
// four-byte time stamps is ".m2ts" to Media Foundation, whose parser tells
// the packet size by the name; a mounted file is read by players that look
// at the bytes, and ".ts" is the name they all take. Laid out by hand, a
// row per kind.
// clang-format off
inline constexpr StreamKindFacts kStreamKinds[] = {
    {StreamKind::Avi, &MEDIASUBTYPE_Avi, "MEDIASUBTYPE_Avi", "AVI", JoinerKind::Avi, FactsSource::Joiner,
     {L".avi", L"video/avi"}, ".avi"},
    {StreamKind::Mpeg2Program, &MEDIASUBTYPE_MPEG2_PROGRAM, "MEDIASUBTYPE_MPEG2_PROGRAM", "MPEG-2 program stream",
     JoinerKind::Bytes, FactsSource::Packs, {L".mpg", L"video/mpeg"}, ".mpg"},
    {StreamKind::Mpeg1System, &MEDIASUBTYPE_MPEG1System, "MEDIASUBTYPE_MPEG1System", "MPEG-1 system stream",
     JoinerKind::Bytes, FactsSource::Packs, {L".mpg", L"video/mpeg"}, ".mpg"},
    {StreamKind::Mpeg2Video, &MEDIASUBTYPE_MPEG2_VIDEO, "MEDIASUBTYPE_MPEG2_VIDEO", "MPEG-2 video elementary stream",
     JoinerKind::Bytes, FactsSource::MpegVideo, {L".m2v", L"video/mpeg"}, ".m2v"},
    {StreamKind::Mpeg1Video, &MEDIASUBTYPE_MPEG1Video, "MEDIASUBTYPE_MPEG1Video", "MPEG-1 video elementary stream",
     JoinerKind::Bytes, FactsSource::MpegVideo, {L".m1v", L"video/mpeg"}, ".m1v"},
    {StreamKind::Mpeg1VideoCd, &MEDIASUBTYPE_MPEG1VideoCD, "MEDIASUBTYPE_MPEG1VideoCD", "VideoCD MPEG-1 stream",
     JoinerKind::Bytes, FactsSource::Packs, {L".mpg", L"video/mpeg"}, ".mpg"},
    {StreamKind::Mpeg2Transport, &MEDIASUBTYPE_MPEG2_TRANSPORT, "MEDIASUBTYPE_MPEG2_TRANSPORT",
     "MPEG-2 transport stream", JoinerKind::Bytes, FactsSource::Transport, {L".ts", L"video/mp2t"}, ".ts"},
    {StreamKind::Mpeg2TransportStride, &MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE, "MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE",
     "MPEG-2 transport stream of 192-byte packets", JoinerKind::Bytes, FactsSource::TransportStride,
     {L".m2ts", L"video/mp2t"}, ".ts"},
    {StreamKind::H264Elementary, &MEDIASUBTYPE_H264_ES, "MEDIASUBTYPE_H264_ES", "H.264 elementary stream",
     JoinerKind::Bytes, FactsSource::H264, {L".h264", L"video/h264"}, ".h264"},
};
// clang-format on

// A row out of place, a kind without its row or a row too many stops the build.
constexpr bool StreamKindRowsInOrder() {
    for (size_t i = 0; i < kStreamKindCount; ++i)
        if (static_cast<size_t>(kStreamKinds[i].kind) != i) return false;
    return true;
}
static_assert(sizeof kStreamKinds / sizeof kStreamKinds[0] == kStreamKindCount, "one row for each StreamKind");
static_assert(StreamKindRowsInOrder(), "kStreamKinds in the order of StreamKind");

inline const StreamKindFacts& FactsOf(StreamKind kind) { return kStreamKinds[static_cast<size_t>(kind)]; }

// The row of a subtype; null for a subtype no kind announces.
const StreamKindFacts* FindStreamKind(const GUID& subtype);

}  // namespace qm
