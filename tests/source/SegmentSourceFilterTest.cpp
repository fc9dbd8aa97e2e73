// The segment source filter as a COM object: its interfaces, the name and
// media type it reports, loads good and bad, its pin, and that it lets go of
// every segment file when it goes.
#include "source/SegmentSourceFilter.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/KernelHandle.h"
#include "core/MediaSubtypes.h"
#include "framework/AnsiText.h"
#include "framework/ComPointer.h"
#include "framework/MediaTypeValue.h"
#include "framework/TaskMemory.h"
#include "tests/asyncreader/AllocatorTestSupport.h"
#include "tests/asyncreader/TestReaderFilter.h"
#include "tests/com/support/ComTest.h"
#include "tests/com/support/CountingUnknown.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

using test::TempFolder;

// True while some handle holds the file: segments share reading, writing and
// deleting, so only an open that shares nothing is refused then.
bool HeldOpen(const std::string& path) {
    // Share mode 0 asks for the file alone, so one open handle elsewhere is enough to have this
    // refused. The test handle must not outlive the call, or the next check of the same path would
    // find this one.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Other errors count as not held: a path that does not exist gives ERROR_FILE_NOT_FOUND and so
    // false. The failure value is dealt with here, before KernelHandle takes the handle.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    const KernelHandle opened(h);  // closed on the way out
    return false;
}

// Stand-alone, as the class factory makes it: the first reference is taken
// on the object's own IUnknown.
ComPointer<IUnknown> NewFilter() {
    // A constructor cannot return a result, so it reports through hr. Starting from S_OK, the
    // check below fails only if the constructor wrote something else.
    HRESULT hr = S_OK;
    // The null outer object means the filter is not aggregated. The raw pointer is needed only
    // until the query below puts a counted reference in own, which the caller then holds.
    auto* filter = new SegmentSourceFilter(nullptr, &hr);
    EXPECT_HR(S_OK, hr);
    ComPointer<IUnknown> own;
    EXPECT_HR(S_OK, filter->OwnQueryInterface(IID_IUnknown, own.ReceiveVoid()));
    return own;
}

// Asks through the object's public QueryInterface. The check is of the non-fatal kind, since
// gtest's fatal assertions need a function returning void; a refused query is recorded and the
// caller goes on.
template <typename Interface>
ComPointer<Interface> Query(IUnknown* object, REFIID id) {
    ComPointer<Interface> result;
    EXPECT_HR(S_OK, object->QueryInterface(id, result.ReceiveVoid()));
    return result;
}

// A recording of pattern frames (enough to load, not to decode) and a
// crafted MPEG-2 program stream, with the bad inputs beside them.
class Recordings {
public:
    // Builds the inputs that the tests pick by name. The checks here are non-fatal, so a file that
    // could not be written shows up as a failure of the test that owns the fixture.
    Recordings() {
        test::PatternDvFrames frames;
        test::DvSegmentRecipe recipe;
        // Two frames in each of three segments make six frames. The report test relies on that: at
        // 400000 units a frame it expects a duration of 2400000.
        recipe.frames = 2;
        EXPECT_TRUE(test::WriteDvRecording(folder.Path(), "take", {recipe, recipe, recipe}, frames, &dv));

        // A pack header followed by zeros up to 2048 bytes. The size matters too: after loading
        // this file alone, a test expects the pin's length to be exactly 2048.
        std::vector<uint8_t> pack(2048, 0);
        std::copy(std::begin(test::kMpeg2PackHeader), std::end(test::kMpeg2PackHeader), pack.begin());
        EXPECT_TRUE(test::WriteFile(Path("program.mpg"), pack));

        // The list itself is well formed and only its two files are absent, so the report is
        // expected to show no list problem, two entries and none accepted.
        EXPECT_TRUE(test::WriteTextFile(Path("missing.dzl"), "DZDV\r\nnot-there-1.avi;\r\nnot-there-2.avi;\r\n"));
        // The line names a good segment, so the magic is the only thing that can make this list
        // fail.
        EXPECT_TRUE(test::WriteTextFile(Path("badmagic.dzl"), "DZXX\r\ntake01.avi;\r\n"));
        EXPECT_TRUE(test::WriteTextFile(Path("nolines.mzl"), "DZMP\r\n"));
        // The first 256 bytes of a real segment: it starts as an AVI file should and then stops.
        // The reason expected for it is that it is too short, not that its type is unknown.
        std::vector<uint8_t> first = test::ReadWholeFile(dv.segmentPaths[0]);
        first.resize(0x100);
        EXPECT_TRUE(test::WriteFile(Path("cut.avi"), first));
        EXPECT_TRUE(test::WriteTextFile(Path("truncated.dzl"), "DZDV\r\ncut.avi;\r\n"));
        // Long enough not to be refused for its length: the reason expected is an unknown type,
        // which shows that the contents are looked at and not the .avi ending.
        EXPECT_TRUE(test::WriteTextFile(Path("notavi.avi"), std::string(4000, 'q')));
    }

    std::string Path(const std::string& name) const { return folder.File(name); }
    std::wstring Wide(const std::string& name) const { return FromAnsi(Path(name).c_str()); }

    TempFolder folder;
    // Its segmentPaths are in list order, so index 1 is the file that failure texts call segment
    // 2.
    test::DvRecording dv;
};

// What GetCurFile reported; the task memory it handed out is freed at once
// (type keeps the fields as reported, its pointers only for comparison).
struct CurFile {
    std::wstring name;
    // Tells a null name from an empty one, which would look the same in the string alone.
    bool named = false;
    AM_MEDIA_TYPE type{};
};

CurFile GetCurFile(IFileSourceFilter* source) {
    CurFile result;
    TaskMemory<OLECHAR> name;
    // Zeroed first, so that releasing its contents after a failed call finds null pointers and not
    // stray ones.
    AM_MEDIA_TYPE type{};
    EXPECT_HR(S_OK, source->GetCurFile(name.Receive(), &type));
    // Copied before the release, so the tests see the pointers the filter reported. From the next
    // line on, pbFormat and pUnk in the copy must not be followed.
    result.type = type;
    ReleaseMediaTypeContents(type);
    // The filter hands out a null name before any load, and a std::wstring must not be built from
    // null.
    if (name) {
        result.named = true;
        result.name = name.Get();
    }
    return result;
}

// The lines this process hands to the debugger's log while it lives: the
// platform raises each as an exception a vectored handler sees first, with
// or without a debugger attached. Only the module's own read lines are kept.
class DebugLogLines {
public:
    // The object is published before the handler is registered, so the handler finds it from its
    // first call. There is one static slot, so two of these must not be alive at once. The
    // argument 1 puts the handler at the front of the chain.
    DebugLogLines() {
        current = this;
        handler = AddVectoredExceptionHandler(1, &DebugLogLines::Seen);
    }
    // The reverse of the constructor: the handler goes first, then the pointer it reads.
    ~DebugLogLines() {
        RemoveVectoredExceptionHandler(handler);
        current = nullptr;
    }
    // A copy would remove the same handler a second time and clear the shared pointer while the
    // first object still listens.
    DebugLogLines(const DebugLogLines&) = delete;
    DebugLogLines& operator=(const DebugLogLines&) = delete;

    // The wide form where the platform raises it, else the narrow one, so
    // that a line raised in both forms counts once.
    std::vector<std::string> Lines() {
        // The handler runs on whichever thread writes to the log, which need not be the test's, so
        // the lists are copied out under the lock.
        std::lock_guard<std::mutex> hold(lock);
        return wide.empty() ? narrow : wide;
    }

private:
    static constexpr DWORD kNarrow = 0x40010006;  // DBG_PRINTEXCEPTION_C
    static constexpr DWORD kWide = 0x4001000A;    // DBG_PRINTEXCEPTION_WIDE_C

    // Runs for exceptions of any kind in the process, so it filters by code first and returns
    // EXCEPTION_CONTINUE_SEARCH on every path: it only listens, and the exception goes on to
    // whoever would have handled it.
    static LONG CALLBACK Seen(EXCEPTION_POINTERS* pointers) {
        const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
        // Read once into a local, so that the null check and the later use are of the same object.
        DebugLogLines* self = current;
        const DWORD code = record->ExceptionCode;
        // The text pointer is the second parameter of both exception codes, so a record with fewer
        // than two has nothing to read.
        if (!self || (code != kNarrow && code != kWide) || record->NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        std::string line;
        if (code == kWide) {
            const auto* text = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]);
            // One character out for each UTF-16 unit in: 'a' (0x61) stays, while 0xE9 becomes '?'.
            // The prefix tested below is plain ASCII and comes through unchanged.
            for (; text && *text; ++text) line += static_cast<char>(*text < 0x80 ? *text : L'?');
        } else if (const auto* text = reinterpret_cast<const char*>(record->ExceptionInformation[1])) {
            line = text;
        }
        // With position 0, rfind tries only the start of the line, so text that merely contains
        // the prefix further on is not kept.
        if (line.rfind("quillmark: reading failed: ", 0) == 0) {
            std::lock_guard<std::mutex> hold(self->lock);
            (code == kWide ? self->wide : self->narrow).push_back(line);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    // A vectored handler is given no context argument of its own, so this static is how Seen
    // reaches the object.
    static DebugLogLines* current;
    PVOID handler = nullptr;
    std::mutex lock;
    std::vector<std::string> narrow, wide;
};

DebugLogLines* DebugLogLines::current = nullptr;

// Each test gets a new filter and its own folder of recordings. filter is the object's own
// IUnknown and source a second reference on the same object, so a test that wants the filter gone
// must release both.
class SegmentSourceFilterTest : public test::ComTest {
protected:
    // The base class goes first here and last in TearDown, so the filter is made and released
    // inside whatever the base sets up.
    void SetUp() override {
        test::ComTest::SetUp();
        filter = NewFilter();
        source = Query<IFileSourceFilter>(filter.Get(), IID_IFileSourceFilter);
    }
    void TearDown() override {
        // Both pointers are let go before the base class tears down. A test may already have reset
        // them, as the one on closed files does.
        source.Reset();
        filter.Reset();
        test::ComTest::TearDown();
    }

    HRESULT Load(const std::wstring& name) { return source->Load(name.c_str(), nullptr); }

    // Declared before the two pointers and so destroyed after them: the recordings' folder object
    // outlives the references to the filter that reads from it.
    Recordings files;
    ComPointer<IUnknown> filter;
    ComPointer<IFileSourceFilter> source;
};

TEST_F(SegmentSourceFilterTest, AnswersForEachInterfaceOnEveryInterface) {
    auto base = Query<IBaseFilter>(filter.Get(), IID_IBaseFilter);
    auto lists = Query<ISegmentListLoad>(filter.Get(), IID_ISegmentListLoad);
    // Borrowed pointers, kept alive by the four ComPointers above. Each is a different way into
    // one object.
    std::vector<IUnknown*> faces = {filter.Get(), base.Get(), source.Get(), lists.Get()};
    for (IUnknown* face : faces) {
        // Sixteen queries in all, four from each face. COM demands one identity only for IUnknown;
        // the test asks for stable pointers on the other three as well. The temporary reference is
        // dropped at the end of the statement, so only addresses are compared.
        EXPECT_EQ(Query<IFileSourceFilter>(face, IID_IFileSourceFilter).Get(), source.Get());
        EXPECT_EQ(Query<ISegmentListLoad>(face, IID_ISegmentListLoad).Get(), lists.Get());
        EXPECT_EQ(Query<IBaseFilter>(face, IID_IBaseFilter).Get(), base.Get());
        EXPECT_EQ(Query<IUnknown>(face, IID_IUnknown).Get(), filter.Get());
    }
    CLSID id{};
    EXPECT_HR(S_OK, base->GetClassID(&id));
    EXPECT_TRUE(id == CLSID_AsyncReader) << "the reader base's class, not the registered one";
    auto setup = Query<IAMovieSetup>(filter.Get(), IID_IAMovieSetup);
    EXPECT_HR(S_FALSE, setup->Register()) << "the module registers the filter, not the filter itself";
    EXPECT_HR(S_FALSE, setup->Unregister());
}

TEST_F(SegmentSourceFilterTest, BeforeAnyLoadNoNameAndAStreamTypeWithoutSubtype) {
    // The fixture's filter is new, so this is the state before any Load: the major type is already
    // fixed, while the subtype waits for a file to be probed.
    CurFile cur = GetCurFile(source.Get());
    EXPECT_FALSE(cur.named);
    EXPECT_TRUE(cur.type.majortype == MEDIATYPE_Stream);
    EXPECT_TRUE(cur.type.subtype == GUID_NULL);
    EXPECT_EQ(cur.type.bFixedSizeSamples, TRUE);
    EXPECT_EQ(cur.type.bTemporalCompression, TRUE);
    EXPECT_EQ(cur.type.lSampleSize, 1u);
    EXPECT_TRUE(cur.type.formattype == GUID_NULL);
    EXPECT_EQ(cur.type.cbFormat, 0u);
    EXPECT_EQ(cur.type.pbFormat, nullptr);
    EXPECT_EQ(cur.type.pUnk, nullptr);

    // Zeroed, which makes its major type GUID_NULL; a filter that filled in the type before
    // looking at the name pointer would leave MEDIATYPE_Stream here.
    AM_MEDIA_TYPE untouched{};
    EXPECT_HR(E_POINTER, source->GetCurFile(nullptr, &untouched));
    EXPECT_TRUE(untouched.majortype == GUID_NULL) << "nothing written before the pointer check";
    EXPECT_HR(E_POINTER, source->Load(nullptr, nullptr));
}

TEST_F(SegmentSourceFilterTest, ReportsTheNameAsGivenAndTheProbedSubtype) {
    // The list's name exactly as passed, not a segment's; the media type argument is ignored.
    std::wstring list = files.Wide("take.dzl");
    // A type that contradicts the file on purpose: if it were used, the major type reported below
    // would be video and not stream.
    AM_MEDIA_TYPE ignored{};
    ignored.majortype = MEDIATYPE_Video;
    ASSERT_HR(S_OK, source->Load(list.c_str(), &ignored));
    CurFile cur = GetCurFile(source.Get());
    EXPECT_EQ(cur.name, list);
    EXPECT_TRUE(cur.type.majortype == MEDIATYPE_Stream);
    EXPECT_TRUE(cur.type.subtype == MEDIASUBTYPE_Avi);

    TaskMemory<OLECHAR> name;
    EXPECT_HR(S_OK, source->GetCurFile(name.Receive(), nullptr)) << "the name alone";
    // Fatal, because the next line builds a string from the pointer.
    ASSERT_TRUE(name);
    EXPECT_EQ(std::wstring(name.Get()), list);

    // A single media file, and then a ready list through the private interface.
    std::wstring single = FromAnsi(files.dv.segmentPaths[1].c_str());
    ASSERT_HR(S_OK, Load(single));
    EXPECT_EQ(GetCurFile(source.Get()).name, single);
    auto lists = Query<ISegmentListLoad>(filter.Get(), IID_ISegmentListLoad);
    // From here name and type come from different loads: the subtype is that of program.mpg, the
    // name still that of the single AVI file passed to Load before it.
    ASSERT_HR(S_OK, lists->LoadSegmentList({files.Path("program.mpg")}));
    cur = GetCurFile(source.Get());
    EXPECT_TRUE(cur.type.subtype == MEDIASUBTYPE_MPEG2_PROGRAM);
    EXPECT_EQ(cur.name, single) << "a list handed over directly leaves the name alone";
}

TEST_F(SegmentSourceFilterTest, BadInputFailsWithInvalidArgAndTheNextGoodLoadWorks) {
    // The text labels a failing case; the name is looked up in the fixture's folder.
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"list file that is not there", "absent.dzl"},
        {"list naming only missing files", "missing.dzl"},
        {"list with a bad magic", "badmagic.dzl"},
        {"list with no path line", "nolines.mzl"},
        {"list whose only segment is truncated", "truncated.dzl"},
        {"truncated segment by itself", "cut.avi"},
        {"non-AVI bytes under an AVI name", "notavi.avi"},
    };
    std::wstring good = files.Wide("take.dzl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good load before each bad one, so that every case starts with a recording served and
        // the name has to change from the good list's to the bad one's.
        ASSERT_HR(S_OK, Load(good));
        std::wstring bad = files.Wide(c.name);
        EXPECT_HR(E_INVALIDARG, Load(bad));
        EXPECT_EQ(GetCurFile(source.Get()).name, bad) << "the name of the failed call";
    }
    EXPECT_HR(E_INVALIDARG, Load(L""));
    EXPECT_FALSE(GetCurFile(source.Get()).named) << "an empty name reports no name";

    // After seven bad names and an empty one, the same filter object must still load and report as
    // if they had not happened.
    ASSERT_HR(S_OK, Load(good));
    CurFile cur = GetCurFile(source.Get());
    EXPECT_EQ(cur.name, good);
    EXPECT_TRUE(cur.type.subtype == MEDIASUBTYPE_Avi);
    // The pin serves the new virtual file.
    auto base = Query<IBaseFilter>(filter.Get(), IID_IBaseFilter);
    ComPointer<IPin> pin;
    ASSERT_HR(S_OK, base->FindPin(L"Output", pin.Receive()));
    // The reader interface is the pin's, not the filter's, so the pin has to be found first.
    auto reader = Query<IAsyncReader>(pin.Get(), IID_IAsyncReader);
    LONGLONG total = 0, available = 0;
    EXPECT_HR(S_OK, reader->Length(&total, &available));
    EXPECT_GT(total, 0x10000);
    // The first bytes of the virtual file must be those of an AVI file, although it is put
    // together from several segments.
    BYTE head[4] = {};
    EXPECT_HR(S_OK, reader->SyncRead(0, 4, head));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 4), "RIFF");
}

TEST_F(SegmentSourceFilterTest, OnePinNamedOutputBeforeAndAfterALoad) {
    auto base = Query<IBaseFilter>(filter.Get(), IID_IBaseFilter);
    // The load is at the end of the body, so the first pass sees the filter before any load and
    // the second after one.
    for (int loaded = 0; loaded < 2; ++loaded) {
        SCOPED_TRACE(loaded ? "after a load" : "before any load");
        ComPointer<IEnumPins> pins;
        ASSERT_HR(S_OK, base->EnumPins(pins.Receive()));
        std::vector<std::wstring> names;
        ComPointer<IPin> pin;
        // A null count pointer is allowed by the enumerator's rules only because one pin is asked
        // for at a time. The loop ends at the first result other than S_OK.
        while (pins->Next(1, pin.Receive(), nullptr) == S_OK) {
            PIN_INFO info{};
            ASSERT_HR(S_OK, pin->QueryPinInfo(&info));
            const ComPointer<IBaseFilter> owner(info.pFilter);  // the reference the pin info carries
            EXPECT_EQ(info.dir, PINDIR_OUTPUT);
            EXPECT_EQ(owner.Get(), base.Get());
            names.push_back(info.achName);
        }
        // Comparing the whole list checks the number of pins along with the name: a second pin
        // would make it two entries long.
        EXPECT_EQ(names, std::vector<std::wstring>{L"Output"});
        ASSERT_HR(S_OK, Load(files.Wide("take.dzl")));
    }
}

// Length's available part is what can be read now: all of a loaded
// recording, wherever the last read ended; before any load the pin has a
// placeholder length and nothing to read.
TEST_F(SegmentSourceFilterTest, LengthOffersTheWholeRecordingWhereverTheLastReadEnded) {
    auto base = Query<IBaseFilter>(filter.Get(), IID_IBaseFilter);
    ComPointer<IPin> pin;
    ASSERT_HR(S_OK, base->FindPin(L"Output", pin.Receive()));
    auto reader = Query<IAsyncReader>(pin.Get(), IID_IAsyncReader);
    // Starts at 7, so the 0 expected below must have been written by the call.
    LONGLONG total = 0, available = 7;
    BYTE bytes[100] = {};
    EXPECT_HR(S_OK, reader->Length(&total, &available));
    EXPECT_EQ(0xFFFFFFFFLL, total);
    EXPECT_EQ(0, available);
    EXPECT_HR(E_FAIL, reader->SyncRead(0, 4, bytes)) << "nothing is loaded";

    ASSERT_HR(S_OK, Load(files.Wide("take.dzl")));
    // The available part may be left out with a null pointer; total then holds the real length
    // that the positions below are computed from.
    ASSERT_HR(S_OK, reader->Length(&total, nullptr));
    // With a 100-byte buffer, a read at total - 100 ends exactly at the end and is complete, while
    // one at total - 50 finds only 50 bytes and gives S_FALSE. The read from the start comes last,
    // to show that the short one leaves nothing behind.
    const struct {
        const char* name;
        LONGLONG position;
        HRESULT read;
    } reads[] = {
        {"the middle", total / 2, S_OK},
        {"the last 100 bytes", total - 100, S_OK},
        {"past the end", total - 50, S_FALSE},
        {"the start", 0, S_OK},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        EXPECT_HR(r.read, reader->SyncRead(r.position, sizeof bytes, bytes));
        LONGLONG after = 0;
        // Reset in each round, so that a value left from the round before cannot pass for a new
        // answer.
        available = -1;
        EXPECT_HR(S_OK, reader->Length(&after, &available));
        EXPECT_EQ(total, after);
        EXPECT_EQ(total, available) << "a complete recording is all there";
    }
}

// A parser holds offsets into what it connected to: neither way of loading
// replaces the recording under it; once it lets go, a load works again.
TEST_F(SegmentSourceFilterTest, ALoadWhileConnectedIsRefusedAndKeepsTheServedRecording) {
    ASSERT_HR(S_OK, Load(files.Wide("take.dzl")));
    auto base = Query<IBaseFilter>(filter.Get(), IID_IBaseFilter);
    ComPointer<IPin> pin;
    ASSERT_HR(S_OK, base->FindPin(L"Output", pin.Receive()));
    auto reader = Query<IAsyncReader>(pin.Get(), IID_IAsyncReader);
    auto paths = Query<ISegmentPathsLoad>(filter.Get(), IID_ISegmentPathsLoad);
    ComPointer<IBaseFilter> downstreamHolder;
    test::TestFilter* downstream = test::TestFilter::Create(downstreamHolder);
    IPin* parser = test::AddInputPin(downstream, true);
    // No media type is given, which leaves the two pins to agree on one. From here until the
    // disconnect the filter must keep what it serves.
    ASSERT_HR(S_OK, pin->Connect(parser, nullptr));
    LONGLONG served = 0;
    ASSERT_HR(S_OK, reader->Length(&served, nullptr));

    const std::wstring program = files.Wide("program.mpg");
    // Points into program, which therefore has to stay alive and unchanged while the array is
    // used.
    const LPCWSTR programPaths[] = {program.c_str()};
    EXPECT_HR(VFW_E_ALREADY_CONNECTED, Load(program));
    EXPECT_HR(VFW_E_ALREADY_CONNECTED, paths->LoadSegmentPaths(programPaths, 1));
    LONGLONG length = 0;
    EXPECT_HR(S_OK, reader->Length(&length, nullptr));
    EXPECT_EQ(served, length);
    EXPECT_EQ(files.Wide("take.dzl"), GetCurFile(source.Get()).name) << "the name stays the served one";
    auto info = Query<ISegmentSourceInfo>(filter.Get(), IID_ISegmentSourceInfo);
    ULONG entries = 0;
    // The last attempt must still be the load of take.dzl with its three segments. Had the refused
    // load of program.mpg been recorded, the count would not be 3.
    EXPECT_HR(S_OK, info->GetReportSummary(QM_REPORT_LAST_ATTEMPT, nullptr, nullptr, nullptr, nullptr, &entries,
                                           nullptr, nullptr));
    EXPECT_EQ(3u, entries) << "a refused load is no attempt";

    // IPin::Disconnect breaks only its own side of a connection, so both pins are told.
    ASSERT_HR(S_OK, pin->Disconnect());
    ASSERT_HR(S_OK, parser->Disconnect());
    EXPECT_HR(S_OK, Load(program));
    EXPECT_HR(S_OK, reader->Length(&length, nullptr));
    // The size of program.mpg as written by the fixture: the earlier reader pointer now sees the
    // new recording, with no need to fetch the pin again.
    EXPECT_EQ(2048, length);
}

TEST_F(SegmentSourceFilterTest, EverySegmentFileIsClosedOnceTheFilterIsGone) {
    ASSERT_HR(S_OK, Load(files.Wide("take.dzl")));
    const auto& segments = files.dv.segmentPaths;
    ASSERT_TRUE(HeldOpen(segments[0])) << "the check can fail";

    // A queued read still waiting when the last reference goes.
    auto base = Query<IBaseFilter>(filter.Get(), IID_IBaseFilter);
    ComPointer<IPin> pin;
    ASSERT_HR(S_OK, base->FindPin(L"Output", pin.Receive()));
    auto reader = Query<IAsyncReader>(pin.Get(), IID_IAsyncReader);
    test::OwnAllocator allocator;
    ASSERT_HR(S_OK, allocator.Configure(2, 0x10000));
    ComPointer<IMediaSample> sample = allocator.Take();
    // IAsyncReader carries byte positions as sample times, multiplied by 10000000. This asks for
    // bytes 0 to 65536; the stop time is 655360000000, too large for 32 bits, hence the
    // REFERENCE_TIME in the product.
    REFERENCE_TIME start = 0, stop = 0x10000 * REFERENCE_TIME(10000000);
    sample->SetTime(&start, &stop);
    // The 7 is the caller's own tag for the request. Nothing here collects the finished sample, so
    // the filter has to go with the request still outstanding.
    EXPECT_HR(S_OK, reader->Request(sample.Get(), 7));

    // Each of these can keep the filter alive, the fixture's two members included, so all are
    // released before the files are checked. The sample goes last, after the filter that was asked
    // to fill it.
    reader.Reset();
    pin.Reset();
    base.Reset();
    source.Reset();
    filter.Reset();
    sample.Reset();
    for (const std::string& path : segments) EXPECT_FALSE(HeldOpen(path)) << path;
}

// As with the platform's own file source, a loaded segment may be renamed,
// written by another program and deleted while the filter holds it.
TEST_F(SegmentSourceFilterTest, ALoadedSegmentCanBeWrittenRenamedAndDeleted) {
    ASSERT_HR(S_OK, Load(files.Wide("take.dzl")));
    const std::string& path = files.dv.segmentPaths[1];
    ASSERT_TRUE(HeldOpen(path));
    // The new handle must itself share reading, because the filter already has the file open for
    // that. Sharing on one side only would still be refused.
    HANDLE opened = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, opened) << "error " << GetLastError();
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not null, so it is turned into
    // null before the wrapper takes it.
    KernelHandle writer(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    writer.Reset();  // closed before the file is renamed
    const std::string renamed = path + ".renamed";
    // Renaming needs delete access, so this and the deletion below succeed only while the filter's
    // open handle shares deleting.
    EXPECT_TRUE(MoveFileA(path.c_str(), renamed.c_str())) << "error " << GetLastError();
    EXPECT_TRUE(DeleteFileA(renamed.c_str())) << "error " << GetLastError();
}

// Load still answers E_INVALIDARG for every failure; the info interface
// says why, and a name that cannot be a path fails as that, never mangled.
TEST_F(SegmentSourceFilterTest, TheInfoInterfaceSaysWhyALoadFailedOrSkipped) {
    auto info = Query<ISegmentSourceInfo>(filter.Get(), IID_ISegmentSourceInfo);
    ASSERT_TRUE(info);
    // No load has been tried yet, which is S_FALSE and not an error. The 7 shows that the count is
    // written even then.
    ULONG entries = 7, problem = 7;
    EXPECT_HR(S_FALSE, info->GetLoadSummary(nullptr, nullptr, nullptr, &entries, nullptr, &problem));
    EXPECT_EQ(0u, entries);

    // The four lines match the four reasons expected below. 0xC3 opens a two-byte UTF-8 sequence
    // and '(' cannot follow it, so that name is bad by itself. The byte order mark is a separate
    // literal because a hex escape would otherwise swallow the D of the magic.
    ASSERT_TRUE(test::WriteTextFile(files.Path("mixed.dzl"),
                                    "\xEF\xBB\xBF"
                                    "DZDV\r\ntake01.avi;\r\n"
                                    "bad\xC3(.avi;\r\nnot-there.avi;\r\ntake02.avi;\r\n"));
    // Named by itself, and in other letters: the file system's one file.
    ASSERT_TRUE(test::WriteTextFile(files.Path("self.dzl"), "DZDV\r\nself.dzl;\r\ntake01.avi;\r\nSELF.DZL;\r\n"));
    // The list problem is about the list as a whole, the reasons about its lines in order. One
    // accepted line is enough for S_OK. In the last case 0xD800 is half of a surrogate pair with
    // no second half, so the name is not valid UTF-16.
    const struct {
        std::wstring name;
        HRESULT load;
        ULONG problem;
        std::vector<ULONG> reasons;
    } cases[] = {
        {files.Wide("mixed.dzl"),
         S_OK,
         QM_LIST_OK,
         {QM_REASON_ACCEPTED, QM_REASON_BAD_NAME, QM_REASON_MISSING, QM_REASON_ACCEPTED}},
        {files.Wide("self.dzl"), S_OK, QM_LIST_OK, {QM_REASON_LIST_ITSELF, QM_REASON_ACCEPTED, QM_REASON_LIST_ITSELF}},
        {files.Wide("badmagic.dzl"), E_INVALIDARG, QM_LIST_NO_MAGIC, {}},
        {files.Wide("nolines.mzl"), E_INVALIDARG, QM_LIST_NO_ENTRIES, {}},
        {files.Wide("absent.dzl"), E_INVALIDARG, QM_LIST_CANNOT_OPEN, {}},
        {files.Wide("truncated.dzl"), E_INVALIDARG, QM_LIST_OK, {QM_REASON_TOO_SHORT}},
        {files.Wide("notavi.avi"), E_INVALIDARG, QM_LIST_OK, {QM_REASON_UNKNOWN_TYPE}},
        {std::wstring(L"C:\\take\xD800.dzl"), E_INVALIDARG, QM_LIST_BAD_NAME, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(c.load, Load(c.name));
        LONG result = 1;
        ULONG accepted = 0;
        ASSERT_HR(S_OK, info->GetLoadSummary(&result, nullptr, nullptr, &entries, &accepted, &problem));
        EXPECT_EQ(c.problem, problem);
        // Fatal, since the loop below uses the reported count as an index into the expected
        // reasons.
        ASSERT_EQ(c.reasons.size(), entries);
        for (ULONG i = 0; i < entries; ++i) {
            ULONG reason = 99;
            ASSERT_HR(S_OK, info->GetEntry(i, nullptr, &reason, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
            EXPECT_EQ(c.reasons[i], reason) << i;
        }
        // Entries count from 0, so the count itself is the first index out of range.
        EXPECT_HR(E_INVALIDARG,
                  info->GetEntry(entries, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    ASSERT_HR(S_OK, Load(files.Wide("self.dzl")));
    TaskMemory<wchar_t> why;
    // Index 2 is the line SELF.DZL, the one that differs in its letters from the name loaded.
    ASSERT_HR(S_OK, info->GetEntryReasonText(2, why.Receive()));
    EXPECT_EQ(std::wstring(L"it is the list file itself"), why.Get());
}

// A reload that fails before it recognises a stream leaves the recording
// served: the pin's length stays, the served report still describes it and
// the last attempt's says why the new one failed.
TEST_F(SegmentSourceFilterTest, AFailedReloadKeepsTheServedReportApartFromTheLastAttempt) {
    auto info = Query<ISegmentSourceInfo>(filter.Get(), IID_ISegmentSourceInfo);
    auto paths = Query<ISegmentPathsLoad>(filter.Get(), IID_ISegmentPathsLoad);
    auto base = Query<IBaseFilter>(filter.Get(), IID_IBaseFilter);
    ComPointer<IPin> pin;
    ASSERT_HR(S_OK, base->FindPin(L"Output", pin.Receive()));
    auto reader = Query<IAsyncReader>(pin.Get(), IID_IAsyncReader);
    // Nothing is served yet, so the served report answers S_FALSE with all its outputs left out.
    EXPECT_HR(S_FALSE,
              info->GetReportSummary(QM_REPORT_SERVED, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));

    // Named strings, because the array below keeps only pointers into them and is used by a lambda
    // that runs later.
    const std::wstring missing1 = files.Wide("not-there-1.avi"), missing2 = files.Wide("not-there-2.avi");
    const LPCWSTR missingPaths[] = {missing1.c_str(), missing2.c_str()};
    const struct {
        const char* what;
        // Wrapped in a function so that both ways of loading go through the same checks. The
        // lambdas capture by reference and are called only within this test.
        std::function<HRESULT()> reload;
        ULONG entries;
        ULONG problem;
    } cases[] = {
        {"Load of a list naming only missing files", [&] { return Load(files.Wide("missing.dzl")); }, 2, QM_LIST_OK},
        {"Load of a list with a bad magic", [&] { return Load(files.Wide("badmagic.dzl")); }, 0, QM_LIST_NO_MAGIC},
        {"LoadSegmentPaths of missing files", [&] { return paths->LoadSegmentPaths(missingPaths, 2); }, 2, QM_LIST_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the served report and the last attempt back in step before each case; the failing
        // reload then has to separate them.
        ASSERT_HR(S_OK, Load(files.Wide("take.dzl")));
        LONGLONG served = 0, available = 0;
        ASSERT_HR(S_OK, reader->Length(&served, &available));

        EXPECT_HR(E_INVALIDARG, c.reload());
        LONGLONG length = 0;
        EXPECT_HR(S_OK, reader->Length(&length, &available));
        EXPECT_EQ(served, length) << "the pin goes on serving the earlier recording";

        // Preset to values other than those expected, so that an output the call did not write
        // fails its check.
        LONG result = 1;
        LONGLONG reported = -1, duration = 0;
        ULONG entries = 0, accepted = 0, problem = 99;
        GUID subtype = GUID_NULL;
        ASSERT_HR(S_OK, info->GetReportSummary(QM_REPORT_SERVED, &result, &subtype, &reported, &duration, &entries,
                                               &accepted, &problem));
        EXPECT_HR(S_OK, result);
        EXPECT_TRUE(subtype == MEDIASUBTYPE_Avi);
        EXPECT_EQ(served, reported);
        EXPECT_EQ(3u, entries);
        EXPECT_EQ(3u, accepted);
        // Three segments of two frames; at 25 frames a second one lasts 400000 units of 100 ns,
        // which makes 2400000, or 0.24 seconds.
        EXPECT_EQ(6 * 400000, duration) << "six PAL frames";
        TaskMemory<wchar_t> name;
        ASSERT_HR(S_OK, info->GetReportText(QM_REPORT_SERVED, 0, QM_TEXT_LIST_NAME, name.Receive()));
        EXPECT_EQ(files.Wide("take.dzl"), name.Get());

        // The same variables now take the other report: the failing result, length 0 and no
        // accepted entry, while the served one above still says S_OK and three.
        ASSERT_HR(S_OK, info->GetReportSummary(QM_REPORT_LAST_ATTEMPT, &result, nullptr, &reported, nullptr, &entries,
                                               &accepted, &problem));
        EXPECT_HR(E_INVALIDARG, result);
        EXPECT_EQ(0, reported);
        EXPECT_EQ(c.entries, entries);
        EXPECT_EQ(0u, accepted);
        EXPECT_EQ(c.problem, problem);
        // The older methods are the last attempt's.
        ULONG olderEntries = 99;
        EXPECT_HR(S_OK, info->GetLoadSummary(nullptr, nullptr, nullptr, &olderEntries, nullptr, nullptr));
        EXPECT_EQ(c.entries, olderEntries);
    }
}

// Relative paths handed over are kept as full paths; a list line without
// its ';' says so; the texts' argument errors.
TEST_F(SegmentSourceFilterTest, EntryPathsAreFullAndAMissingSemicolonIsNamed) {
    auto info = Query<ISegmentSourceInfo>(filter.Get(), IID_ISegmentSourceInfo);
    auto paths = Query<ISegmentPathsLoad>(filter.Get(), IID_ISegmentPathsLoad);
    wchar_t here[MAX_PATH] = {};
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, here));
    // The current directory belongs to the whole process. It is put back before the result is
    // asserted, so that a failed load cannot leave later tests in the temporary folder.
    ASSERT_TRUE(SetCurrentDirectoryW(FromAnsi(files.folder.Path().c_str()).c_str()));
    const LPCWSTR relative[] = {L"take01.avi", L"take02.avi"};
    const HRESULT loaded = paths->LoadSegmentPaths(relative, 2);
    SetCurrentDirectoryW(here);
    ASSERT_HR(S_OK, loaded);
    TaskMemory<wchar_t> path;
    // Read after the directory was changed back: a path kept as given would no longer lead to the
    // file.
    ASSERT_HR(S_OK, info->GetEntryPath(1, path.Receive()));
    EXPECT_EQ(files.Wide("take02.avi"), path.Get());

    // Only the second line lacks its ';'. The first is accepted, so the load succeeds and the
    // faulty line remains in the report with its reason.
    ASSERT_TRUE(test::WriteTextFile(files.Path("nosemicolon.dzl"), "DZDV\r\ntake01.avi;\r\ntake02.avi\r\n"));
    ASSERT_HR(S_OK, Load(files.Wide("nosemicolon.dzl")));
    ULONG reason = 99;
    ASSERT_HR(S_OK, info->GetReportEntry(QM_REPORT_SERVED, 1, nullptr, &reason, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr));
    EXPECT_EQ(static_cast<ULONG>(QM_REASON_NO_SEMICOLON), reason);
    TaskMemory<wchar_t> why;
    ASSERT_HR(S_OK, info->GetEntryReasonText(1, why.Receive()));
    EXPECT_EQ(std::wstring(L"its list line has no ';' after the name"), why.Get());
    LONGLONG size = 0, fileSize = 0;
    ASSERT_HR(S_OK, info->GetReportEntry(QM_REPORT_SERVED, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &size,
                                         &fileSize, nullptr, nullptr));
    EXPECT_EQ(static_cast<LONGLONG>(test::ReadWholeFile(files.dv.segmentPaths[0]).size()), fileSize);
    EXPECT_GT(size, 0);
    EXPECT_LT(size, fileSize) << "the bytes used leave the segment's own headers out";

    // The report has two entries, so index 2 is the first out of range, and 2 as a report number
    // is neither of the two known ones. Index 9 passes for the follow state and the list problem,
    // which belong to the whole report, but not for a text of one entry.
    const struct {
        ULONG report, index, what;
        bool withOut;
        HRESULT expected;
    } errors[] = {
        {QM_REPORT_SERVED, 2, QM_TEXT_ENTRY_PATH, true, E_INVALIDARG},
        {QM_REPORT_LAST_ATTEMPT, 0, QM_TEXT_ENTRY_REASON, false, E_POINTER},
        {2, 0, QM_TEXT_ENTRY_PATH, true, E_INVALIDARG},
        {QM_REPORT_SERVED, 0, QM_TEXT_FOLLOW_STATE + 1, true, E_INVALIDARG},
        {QM_REPORT_SERVED, 9, QM_TEXT_FOLLOW_STATE, true, S_OK},
        {QM_REPORT_SERVED, 0, QM_TEXT_ENTRY_LEFT_OUT, true, S_OK},
        {QM_REPORT_SERVED, 9, QM_TEXT_ENTRY_LEFT_OUT, true, E_INVALIDARG},
        {QM_REPORT_SERVED, 9, QM_TEXT_LIST_PROBLEM, true, S_OK},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(testing::Message() << e.report << "/" << e.index << "/" << e.what);
        TaskMemory<wchar_t> text;
        EXPECT_HR(e.expected, info->GetReportText(e.report, e.index, e.what, e.withOut ? text.Receive() : nullptr));
        // A text is handed out exactly when the call succeeds; a refused call must leave the
        // pointer null.
        EXPECT_EQ(e.expected == S_OK, static_cast<bool>(text));
    }
}

// A segment cut after the load cuts the pin's read short; the info
// interface then names the segment, the byte of its file and why, for the
// served recording until the next load, and the debugger's log is told once.
TEST_F(SegmentSourceFilterTest, AReadCutShortBySegmentIsNamedUntilTheNextLoad) {
    auto info = Query<ISegmentSourceInfo>(filter.Get(), IID_ISegmentSourceInfo);
    auto base = Query<IBaseFilter>(filter.Get(), IID_IBaseFilter);
    ComPointer<IPin> pin;
    ASSERT_HR(S_OK, base->FindPin(L"Output", pin.Receive()));
    auto reader = Query<IAsyncReader>(pin.Get(), IID_IAsyncReader);
    // Index 7 is beyond the three entries on purpose: the read failure belongs to the report, not
    // to one entry. The helper tells an empty text, meaning no failure, from a null pointer, which
    // becomes (none).
    auto failure = [&](ULONG report) {
        TaskMemory<wchar_t> text;
        EXPECT_HR(S_OK, info->GetReportText(report, 7, QM_TEXT_READ_FAILURE, text.Receive()));
        return text ? std::wstring(text.Get()) : std::wstring(L"(none)");
    };
    // Listening starts before the load and the reads, so nothing the module logs in between is
    // missed.
    DebugLogLines log;
    ASSERT_HR(S_OK, Load(files.Wide("take.dzl")));
    EXPECT_EQ(L"", failure(QM_REPORT_SERVED));
    LONGLONG used = 0, start = 0;
    // Entry 1 is the second segment. start is where its bytes begin in the served recording and
    // used is how many of them there are, so the two together describe a read of just that
    // segment.
    ASSERT_HR(S_OK, info->GetReportEntry(QM_REPORT_SERVED, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &used,
                                         nullptr, &start, nullptr));
    TaskMemory<wchar_t> path;
    ASSERT_HR(S_OK, info->GetReportText(QM_REPORT_SERVED, 1, QM_TEXT_ENTRY_PATH, path.Receive()));

    const std::string& second = files.dv.segmentPaths[1];
    std::vector<uint8_t> bytes = test::ReadWholeFile(second);
    // Half the file's size is also the offset of the first byte that is gone, and so the one the
    // failure text must name. It counts in the segment's own file, not in the served recording.
    const size_t cut = bytes.size() / 2;
    bytes.resize(cut);
    ASSERT_TRUE(test::WriteFile(second, bytes));
    // Room for the whole segment, so the read begins in bytes that are still there and runs across
    // the cut. It is repeated below to show that the same failure is not logged again.
    std::vector<BYTE> buffer(static_cast<size_t>(used));
    // Short inside the recording: a failure, never S_FALSE (the end of the file).
    for (int retry = 0; retry < 3; ++retry)
        EXPECT_HR(E_FAIL, reader->SyncRead(start, static_cast<LONG>(used), buffer.data()));

    // The text counts segments from 1, so entry 1 is segment 2.
    const std::wstring expected = L"segment 2 '" + std::wstring(path.Get()) + L"' at byte " + std::to_wstring(cut) +
                                  L": holds fewer bytes than when it was loaded";
    EXPECT_EQ(expected, failure(QM_REPORT_SERVED));
    EXPECT_EQ(expected, failure(QM_REPORT_LAST_ATTEMPT)) << "the last attempt is the served load";
    // The whole list is compared, so a second line for the same failure would fail the test even
    // if its text were right.
    EXPECT_EQ(std::vector<std::string>{"quillmark: reading failed: " + ToAnsi(expected.c_str()) + "\n"}, log.Lines())
        << "told once for the three reads";

    // The failed load becomes the last attempt, which has had no reads and so no read failure,
    // while the served report keeps its own.
    EXPECT_HR(E_INVALIDARG, Load(files.Wide("missing.dzl")));
    EXPECT_EQ(expected, failure(QM_REPORT_SERVED)) << "the recording read is still served";
    EXPECT_EQ(L"", failure(QM_REPORT_LAST_ATTEMPT));
    // A successful load replaces the served recording, and the failure noted for the old one goes
    // with it.
    ASSERT_HR(S_OK, Load(files.Wide("program.mpg")));
    EXPECT_EQ(L"", failure(QM_REPORT_SERVED));
    EXPECT_EQ(L"", failure(QM_REPORT_LAST_ATTEMPT));
}

TEST_F(SegmentSourceFilterTest, ALaterLoadClosesTheFilesOfTheEarlierOne) {
    ASSERT_HR(S_OK, Load(files.Wide("take.dzl")));
    // No disconnect or release comes between the two loads, so the second load alone must close
    // the three segments of the first.
    ASSERT_HR(S_OK, Load(files.Wide("program.mpg")));
    for (const std::string& path : files.dv.segmentPaths) EXPECT_FALSE(HeldOpen(path)) << path;
    EXPECT_TRUE(HeldOpen(files.Path("program.mpg"))) << "the current load's file stays open";
}

TEST_F(SegmentSourceFilterTest, AggregatedEveryInterfaceCountsOnTheOuterObject) {
    // Stands in for the object that aggregates the filter and counts the calls that reach it. Its
    // count is 1 before the filter hands out an interface, and it is declared first so that it
    // outlives the filter.
    test::CountingUnknown outer;
    HRESULT hr = S_OK;
    auto* aggregated = new SegmentSourceFilter(&outer, &hr);
    ASSERT_HR(S_OK, hr);
    ComPointer<IUnknown> inner;
    // OwnQueryInterface for IUnknown gives the filter's own one, which does not pass calls on to
    // the outer object. This reference is what keeps the filter alive, hence its own count of 1.
    ASSERT_HR(S_OK, aggregated->OwnQueryInterface(IID_IUnknown, inner.ReceiveVoid()));
    EXPECT_EQ(aggregated->ReferenceCount(), 1);

    ComPointer<IFileSourceFilter> fileSource;
    // Asked of the filter directly, yet the interface that comes back counts on the outer object:
    // its references go from 1 to 2 and the filter's own count stays at 1.
    ASSERT_HR(S_OK, aggregated->OwnQueryInterface(IID_IFileSourceFilter, fileSource.ReceiveVoid()));
    EXPECT_EQ(outer.references, 2) << "the interface's reference is the outer object's";
    EXPECT_EQ(aggregated->ReferenceCount(), 1);
    ComPointer<IUnknown> viaFiles;
    EXPECT_HR(S_OK, fileSource->QueryInterface(IID_IUnknown, viaFiles.ReceiveVoid()));
    EXPECT_EQ(viaFiles.Get(), &outer) << "IUnknown through an interface is the outer object";
    // The query made through the file source interface was passed on to the outer object, while
    // the two made by OwnQueryInterface were not.
    EXPECT_EQ(outer.queries, 1);
    viaFiles.Reset();
    // The interface is released before inner, since its pointer leads into the filter and must not
    // be used once the filter is gone.
    fileSource.Reset();
    EXPECT_EQ(outer.references, 1);
    inner.Reset();  // the outer object's reference on the inner one: the filter goes
}

}  // namespace
}  // namespace qm
