// Segment lists opened by name through the system's source resolver, after
// regsvr32: the byte stream handler registered for the extension makes the
// source, which delivers the samples the joined file delivers by itself.
#include <gtest/gtest.h>
#include <mfapi.h>
#include <mferror.h>

#include <algorithm>
#include <string>

#include "platform/HresultText.h"
#include "platform/KernelHandle.h"
#include "framework/ComPointer.h"
#include "mediafoundation/ByteStreamHandlerInterface.h"
#include "mediafoundation/MediaFoundationGuids.h"
#include "server/RegistryKey.h"
#include "tools/mfplayer/SourceReaderPass.h"
#include "tests/mediafoundation/MfTestSupport.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {
namespace {

using mfplayer::ReaderPass;
using mfplayer::SampleRecord;

struct Recording {
    const char* list;
    const char* joined;
    int segments;
    double thirdSegmentSeconds;  // a time inside the third segment
};

const Recording recordings[] = {
    {"dv3\\recording.dzl", "dv3\\joined.avi", 3, 0.45},
    {"dv12\\recording.dzl", "dv12\\joined.avi", 12, 0.28},
    {"mpeg3\\recording.mzl", "mpeg3\\joined.mpg", 3, 1.5},
    // Header lines with text after the magic: every segment is still there.
    {"dv3\\header-version.dzl", "dv3\\joined.avi", 3, 0.45},
    {"mpeg3\\header-space.mzl", "mpeg3\\joined.mpg", 3, 1.5},
    // The dv3 segments under Cyrillic names, in a UTF-8 list in a Cyrillic folder.
    {"\xd0\x92\xd0\xb8\xd0\xb4\xd0\xb5\xd0\xbe\\\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x83\xd0\xbb\xd0\xba\xd0\xb0.dzl",
     "dv3\\joined.avi", 3, 0.45},
};

HRESULT Play(const std::wstring& url, LONGLONG start, ReaderPass* pass, std::string* where) {
    ComPointer<IMFMediaSource> source;
    HRESULT hr = mfplayer::OpenMediaSource(url, source.Receive(), where);
    if (FAILED(hr)) return hr;
    return mfplayer::ReadAllSamples(source.Get(), start, pass, where);
}

class ResolverPlayback : public ::testing::TestWithParam<Recording> {};

TEST_P(ResolverPlayback, DeliversTheJoinedFilesSamplesFromTheStartAndFromTheThirdSegment) {
    const Recording& recording = GetParam();
    std::string where;
    ReaderPass joined, list, seeked;
    HRESULT hr = Play(MfFixture(recording.joined), -1, &joined, &where);
    ASSERT_HR(S_OK, hr) << recording.joined << ": " << where;
    hr = Play(MfFixture(recording.list), -1, &list, &where);
    ASSERT_HR(S_OK, hr) << recording.list << ": " << where;
    ASSERT_FALSE(joined.samples.empty());
    EXPECT_EQ(list.streams, joined.streams);
    EXPECT_EQ(list.duration, joined.duration);
    ASSERT_EQ(list.samples.size(), joined.samples.size()) << recording.list;
    for (size_t i = 0; i < joined.samples.size(); ++i)
        ASSERT_TRUE(list.samples[i] == joined.samples[i])
            << recording.list << ": sample " << i << " of stream " << list.samples[i].stream << " at "
            << list.samples[i].time << " differs from the joined file's";

    // The seek goes to the time of a sample the full read delivered inside
    // the third segment, so that the source has no rounding to do.
    LONGLONG inside = static_cast<LONGLONG>(recording.thirdSegmentSeconds * 1e7);
    auto target = std::find_if(list.samples.begin(), list.samples.end(),
                               [&](const SampleRecord& sample) { return sample.time >= inside; });
    ASSERT_NE(target, list.samples.end());
    LONGLONG start = target->time;
    hr = Play(MfFixture(recording.list), start, &seeked, &where);
    ASSERT_HR(S_OK, hr) << recording.list << " from " << start << ": " << where;
    // The runtime's decoders do not make the first pictures after a seek
    // byte for byte as in a run from the start (an interlaced DV frame's
    // first field, MPEG audio restamped), so the seek is held to what the
    // joined file gives for the same seek, and to the full read's end.
    ReaderPass joinedSeeked;
    hr = Play(MfFixture(recording.joined), start, &joinedSeeked, &where);
    ASSERT_HR(S_OK, hr) << recording.joined << " from " << start << ": " << where;
    ASSERT_FALSE(seeked.samples.empty());
    ASSERT_EQ(seeked.samples.size(), joinedSeeked.samples.size());
    for (size_t i = 0; i < seeked.samples.size(); ++i)
        ASSERT_TRUE(seeked.samples[i] == joinedSeeked.samples[i])
            << "sample " << i << " after the seek to " << start << " differs from the joined file's";
    EXPECT_LT(seeked.samples.size(), list.samples.size()) << "the seek delivered from the start";
    for (DWORD stream = 0; stream < list.streams; ++stream) {
        const SampleRecord *firstAfter = nullptr, *lastAfter = nullptr, *lastFull = nullptr;
        for (const SampleRecord& sample : seeked.samples)
            if (sample.stream == stream) {
                if (firstAfter == nullptr) firstAfter = &sample;
                lastAfter = &sample;
            }
        for (const SampleRecord& sample : list.samples)
            if (sample.stream == stream) lastFull = &sample;
        ASSERT_NE(firstAfter, nullptr) << "stream " << stream << " delivered nothing after the seek";
        // It starts near the time asked for (an MPEG source goes back to a key frame) ...
        EXPECT_GE(firstAfter->time, start - 10000000) << "stream " << stream;
        EXPECT_LE(firstAfter->time, start + 10000000) << "stream " << stream;
        // ... and ends with the full read's last sample.
        EXPECT_TRUE(*lastAfter == *lastFull) << "stream " << stream << " ends on another sample after the seek";
    }
}

INSTANTIATE_TEST_SUITE_P(Registered, ResolverPlayback, ::testing::ValuesIn(recordings));

// Whether the file can be opened for reading by nobody else: false while
// anything holds it open.
bool OpenedByNobody(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const KernelHandle opened(file);  // closed on the way out
    return true;
}

// Whether every object of the module is gone (its DllCanUnloadNow says
// S_OK), waiting a little for the runtime's threads to let go of theirs.
bool ModuleObjectsGone() {
    HMODULE module = GetModuleHandleW(L"quillmark.ax");
    if (module == nullptr) return true;
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    if (canUnload == nullptr) return false;
    for (int i = 0; i < 100; ++i) {
        if (canUnload() == S_OK) return true;
        Sleep(20);
    }
    return false;
}

TEST(RegisteredLifetime, TheSegmentFilesCloseWithTheSourceAndStream) {
    std::wstring segment = MfFixture("dv3\\recording02.avi");
    ASSERT_TRUE(OpenedByNobody(segment));
    std::string where;
    ComPointer<IMFMediaSource> source;
    HRESULT hr = mfplayer::OpenMediaSource(MfFixture("dv3\\recording.dzl"), source.Receive(), &where);
    ASSERT_HR(S_OK, hr) << where;
    EXPECT_FALSE(OpenedByNobody(segment)) << "the source does not hold the segment open";
    source->Shutdown();
    source.Reset();
    // The runtime's source may let go of the byte stream on a thread of its own.
    bool closed = false;
    for (int i = 0; i < 100 && !(closed = OpenedByNobody(segment)); ++i) Sleep(20);
    EXPECT_TRUE(closed) << "the segment is still open after the source was shut down and released";
    // Nothing of the module lives on: no byte stream, creation or read is left behind.
    ASSERT_NE(GetModuleHandleW(L"quillmark.ax"), nullptr) << "the resolver did not load quillmark.ax";
    EXPECT_TRUE(ModuleObjectsGone()) << "objects of the module are still alive";
}

// Creates through our handler directly, to see the result the handler gives.
HRESULT CreateThroughHandler(const std::wstring& url, bool cancel, ComPointer<IUnknown>* object) {
    ComPointer<IMFByteStreamHandler> handler;
    HRESULT hr = CoCreateInstance(CLSID_SegmentByteStreamHandler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IMFByteStreamHandler, handler.ReceiveVoid());
    if (FAILED(hr)) return hr;
    ComPointer<SignalingCallback> callback = ComPointer<SignalingCallback>::Share(new SignalingCallback);
    ComPointer<IUnknown> cookie;
    hr = handler->BeginCreateObject(nullptr, url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, cookie.Receive(),
                                    callback.Get(), nullptr);
    if (FAILED(hr)) return hr;
    if (cancel) handler->CancelObjectCreation(cookie.Get());
    if (!callback->Wait(1, 20000)) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    hr = handler->EndCreateObject(callback->TakeResults().front().Get(), &type, object->Receive());
    if (SUCCEEDED(hr) && type != MF_OBJECT_MEDIASOURCE) return E_UNEXPECTED;
    return hr;
}

struct BadList {
    const char* name;
    HRESULT handlerResult;  // what EndCreateObject gives
};

const BadList badLists[] = {
    {"bad\\missing.dzl", E_INVALIDARG},
    {"bad\\badmagic.dzl", E_INVALIDARG},
    {"bad\\truncated.dzl", E_INVALIDARG},
    {"bad\\nolist.dzl", E_INVALIDARG},
};

TEST(RegisteredBadInput, ABadListFailsWithTheLoadsCauseAndTheNextGoodListPlays) {
    for (const BadList& bad : badLists) {
        ComPointer<IUnknown> object;
        HRESULT hr = CreateThroughHandler(MfFixture(bad.name), false, &object);
        EXPECT_HR(bad.handlerResult, hr) << bad.name << " through the handler";
        EXPECT_FALSE(object);
        std::string where;
        ComPointer<IMFMediaSource> source;
        hr = mfplayer::OpenMediaSource(MfFixture(bad.name), source.Receive(), &where);
        EXPECT_TRUE(FAILED(hr)) << bad.name << " through the resolver: " << HresultText(hr);
        std::printf("%s: handler %s, resolver %s\n", bad.name, HresultText(bad.handlerResult).c_str(),
                    HresultText(hr).c_str());

        ReaderPass pass;
        hr = Play(MfFixture("mpeg3\\recording.mzl"), -1, &pass, &where);
        EXPECT_HR(S_OK, hr) << "after " << bad.name << ": " << where;
        EXPECT_FALSE(pass.samples.empty());
    }
}

TEST(RegisteredBadInput, AStreamTheSystemCannotPlayIsAnUnsupportedByteStream) {
    ComPointer<IUnknown> object;
    HRESULT hr = CreateThroughHandler(MfFixture("bad\\unplayable.mzl"), false, &object);
    EXPECT_HR(MF_E_UNSUPPORTED_BYTESTREAM_TYPE, hr);
}

TEST(RegisteredCancel, ACancelledCreationEndsAtOnceOrWithItsSource) {
    for (int round = 0; round < 5; ++round) {
        ComPointer<IUnknown> object;
        HRESULT hr = CreateThroughHandler(MfFixture("dv12\\recording.dzl"), true, &object);
        ASSERT_TRUE(hr == MF_E_OPERATION_CANCELLED || hr == S_OK) << HresultText(hr);
        if (hr == S_OK) {
            ComPointer<IMFMediaSource> source;
            ASSERT_HR(S_OK, object->QueryInterface(IID_IMFMediaSource, source.ReceiveVoid()));
            source->Shutdown();
        } else {
            EXPECT_FALSE(object);
        }
    }
    // The handler is still good for the next list.
    ComPointer<IUnknown> object;
    HRESULT hr = CreateThroughHandler(MfFixture("dv3\\recording.dzl"), false, &object);
    ASSERT_HR(S_OK, hr);
    ComPointer<IMFMediaSource> source;
    ASSERT_HR(S_OK, object->QueryInterface(IID_IMFMediaSource, source.ReceiveVoid()));
    source->Shutdown();
    source.Reset();
    object.Reset();
    // A source made after its creation was cancelled is not left behind either.
    EXPECT_TRUE(ModuleObjectsGone()) << "objects of the module are still alive";
}

// The handler's values under the ByteStreamHandlers key, by extension.
bool HandlerValuePresent(const char* extension) {
    std::string key = std::string("Software\\Microsoft\\Windows Media Foundation\\ByteStreamHandlers\\") + extension;
    const RegistryKey handlers = RegistryKey::Open(HKEY_LOCAL_MACHINE, key, KEY_READ);
    if (!handlers.IsOpen()) return false;
    wchar_t classText[40] = {};
    StringFromGUID2(CLSID_SegmentByteStreamHandler, classText, 40);
    return RegQueryValueExW(handlers.Handle(), classText, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The handler's COM class key, "CLSID\\{...}\\InprocServer32".
std::string HandlerServerKey() {
    wchar_t classText[40] = {};
    StringFromGUID2(CLSID_SegmentByteStreamHandler, classText, 40);
    std::string key = "CLSID\\";
    for (const wchar_t* c = classText; *c != L'\0'; ++c) key += static_cast<char>(*c);
    return key + "\\InprocServer32";
}

TEST(RegisteredKeys, EachListExtensionNamesTheHandlerAndItsClassIsAnInProcessServer) {
    EXPECT_TRUE(HandlerValuePresent(".dzl"));
    EXPECT_TRUE(HandlerValuePresent(".mzl"));
    const RegistryKey server = RegistryKey::Open(HKEY_CLASSES_ROOT, HandlerServerKey(), KEY_READ);
    ASSERT_EQ(server.Status(), ERROR_SUCCESS);
    char model[32] = {};
    DWORD size = sizeof model - 1;
    LONG status =
        RegQueryValueExA(server.Handle(), "ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(model), &size);
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_STREQ(model, "Both");
}

const char kMzlHandlers[] = "Software\\Microsoft\\Windows Media Foundation\\ByteStreamHandlers\\.mzl";
const char kForeignHandler[] = "{00000000-0000-0000-0000-0000000000AA}";

// Another handler's value under ".mzl", which unregistering must leave.
TEST(PrepareUnregistration, AnotherHandlerSharesAnExtension) {
    const RegistryKey handlers = RegistryKey::Create(HKEY_LOCAL_MACHINE, kMzlHandlers);
    ASSERT_EQ(handlers.Status(), ERROR_SUCCESS);
    const char text[] = "another handler";
    LONG status =
        RegSetValueExA(handlers.Handle(), kForeignHandler, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    ASSERT_EQ(status, ERROR_SUCCESS);
}

TEST(Unregistered, NoHandlerValueOfOursIsLeft) {
    EXPECT_FALSE(HandlerValuePresent(".dzl"));
    EXPECT_FALSE(HandlerValuePresent(".mzl"));
    if (RegistryKey::Open(HKEY_CLASSES_ROOT, HandlerServerKey(), KEY_READ).IsOpen())
        ADD_FAILURE() << "the handler's class key is left";
    // An extension key that held only our value is gone; one with another
    // handler's value stays with it.
    EXPECT_NE(RegistryKey::Open(HKEY_LOCAL_MACHINE,
                                "Software\\Microsoft\\Windows Media Foundation\\ByteStreamHandlers\\.dzl", KEY_READ)
                  .Status(),
              ERROR_SUCCESS);
    const RegistryKey handlers = RegistryKey::Open(HKEY_LOCAL_MACHINE, kMzlHandlers, KEY_READ);
    ASSERT_EQ(handlers.Status(), ERROR_SUCCESS);
    LONG status = RegQueryValueExA(handlers.Handle(), kForeignHandler, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS) << "another handler's value went with ours";
}

}  // namespace
}  // namespace qm::test
