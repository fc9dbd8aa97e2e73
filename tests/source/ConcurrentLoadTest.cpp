// One segment source filter loaded, asked for its name and read from four
// threads at once: every mix of Load, GetCurFile and LoadSegmentList beside
// reads must leave the filter whole, and every name it reports must be one
// that was given, whole. QM_CONCURRENT_LOAD_SECONDS sets how long (3 s).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/MediaSubtypes.h"
#include "framework/AnsiText.h"
#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "framework/TaskMemory.h"
#include "source/ISegmentListLoad.h"
#include "source/SegmentSourceFilter.h"
#include "tests/com/support/ComTest.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

double RunSeconds() {
    const char* text = std::getenv("QM_CONCURRENT_LOAD_SECONDS");
    // atof gives 0 for text that is no number, so an unset, unreadable, zero or negative value
    // falls back to 3 seconds, while "0.5" runs for half a second.
    const double seconds = text ? std::atof(text) : 0;
    return seconds > 0 ? seconds : 3;
}

// Shared by the workers, hence atomic. They only count, and the expectations follow after the
// join, so a repeated fault gives one failure with a total and not one per pass.
struct Tally {
    std::atomic<long> loads{0};
    std::atomic<long> names{0};
    std::atomic<long> reads{0};
    std::atomic<long> wrongNames{0};
    std::atomic<long> wrongResults{0};
};

class ConcurrentLoadTest : public test::ComTest {};

TEST_F(ConcurrentLoadTest, LoadsNamesAndReadsFromFourThreads) {
    test::TempFolder folder;
    test::PatternDvFrames frames;
    test::DvSegmentRecipe recipe;
    recipe.frames = 2;
    test::DvRecording dv;
    ASSERT_TRUE(test::WriteDvRecording(folder.Path(), "take", {recipe, recipe}, frames, &dv));
    std::vector<uint8_t> pack(4096, 0x5a);
    // The pack header at the front makes this an MPEG-2 program stream; the closing four-byte read
    // checks for it.
    std::copy(std::begin(test::kMpeg2PackHeader), std::end(test::kMpeg2PackHeader), pack.begin());
    ASSERT_TRUE(test::WriteFile(folder.File("program.mpg"), pack));

    // Names of different lengths, so that a torn copy shows; one is missing.
    const std::vector<std::wstring> names = {
        FromAnsi(dv.listPath.c_str()),
        FromAnsi(folder.File("program.mpg").c_str()),
        FromAnsi(folder.File("a-much-longer-name-of-a-file-that-is-not-there.dzl").c_str()),
    };
    // Both lists name existing files, so every LoadSegmentList below must return exactly S_OK.
    const std::vector<SegmentList> lists = {dv.segmentPaths, {folder.File("program.mpg")}};

    HRESULT made = S_OK;
    auto* object = new SegmentSourceFilter(nullptr, &made);
    ASSERT_HR(S_OK, made);
    ComPointer<IUnknown> filter;
    // From here on the object is held through interface pointers, and the raw pointer is not used
    // again.
    ASSERT_HR(S_OK, object->OwnQueryInterface(IID_IUnknown, filter.ReceiveVoid()));
    ComPointer<IFileSourceFilter> files;
    ASSERT_HR(S_OK, filter->QueryInterface(IID_IFileSourceFilter, files.ReceiveVoid()));
    ComPointer<ISegmentListLoad> listLoad;
    ASSERT_HR(S_OK, filter->QueryInterface(IID_ISegmentListLoad, listLoad.ReceiveVoid()));
    ComPointer<IBaseFilter> base;
    ASSERT_HR(S_OK, filter->QueryInterface(IID_IBaseFilter, base.ReceiveVoid()));
    ComPointer<IPin> pin;
    ASSERT_HR(S_OK, base->FindPin(L"Output", pin.Receive()));
    ComPointer<IAsyncReader> reader;
    // Obtained before anything is loaded and kept through every load, so the same reader has to
    // serve whatever file is current.
    ASSERT_HR(S_OK, pin->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid()));

    Tally tally;
    const double seconds = RunSeconds();
    // One deadline for all workers, on the steady clock so that a change of system time cannot
    // stretch or cut the run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto work = [&](unsigned seed) {
        // COM is initialised per thread, so each worker needs an apartment of its own.
        ComApartment threadApartment;
        // A generator must not be shared between threads without a lock. Fixed seeds repeat each
        // thread's sequence of choices, though not how the threads interleave.
        std::mt19937 random(seed);
        std::vector<BYTE> buffer(8192);
        while (std::chrono::steady_clock::now() < until) {
            switch (random() % 4) {
            case 0: {
                const size_t which = random() % names.size();
                // Names 0 and 1 must load with exactly S_OK, and name 2 must fail whatever the
                // other threads are doing.
                const HRESULT hr = files->Load(names[which].c_str(), nullptr);
                // The last name is of no file.
                if (which + 1 < names.size() ? hr != S_OK : SUCCEEDED(hr)) ++tally.wrongResults;
                ++tally.loads;
                break;
            }
            case 1: {
                TaskMemory<OLECHAR> name;
                AM_MEDIA_TYPE type{};
                // Must succeed even before the first load; a null name is then accepted.
                if (files->GetCurFile(name.Receive(), &type) != S_OK) ++tally.wrongResults;
                if (name) {
                    bool known = false;
                    // Another thread may load at any moment, so no particular name can be
                    // expected: any given one passes, compared in full so that a mixture of two
                    // does not.
                    for (const std::wstring& given : names) known = known || given == name.Get();
                    if (!known) ++tally.wrongNames;
                }
                if (type.subtype != GUID_NULL && type.subtype != MEDIASUBTYPE_Avi &&
                    type.subtype != MEDIASUBTYPE_MPEG2_PROGRAM)
                    ++tally.wrongResults;
                // type starts zeroed, so there is nothing to release if the call filled nothing
                // in.
                ReleaseMediaTypeContents(type);
                ++tally.names;
                break;
            }
            case 2:
                if (listLoad->LoadSegmentList(lists[random() % lists.size()]) != S_OK) ++tally.wrongResults;
                ++tally.loads;
                break;
            default: {
                // Positions up to 199999 reach far past the 4096-byte program file, and lengths
                // run from 0 to 8191, within the buffer. Full, short and failed reads are
                // therefore all legitimate, and the bytes are not compared because the current
                // file is unknown.
                const LONGLONG position = random() % 200000;
                const HRESULT hr =
                    reader->SyncRead(position, static_cast<LONG>(random() % buffer.size()), buffer.data());
                if (hr != S_OK && hr != S_FALSE && hr != E_FAIL) ++tally.wrongResults;
                ++tally.reads;
            }
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < 4; ++i) threads.emplace_back(work, 17 + i);
    // The workers use this function's locals by reference, so they must end before the tallies are
    // judged and the locals go.
    for (std::thread& t : threads) t.join();

    std::printf("concurrent loads: 4 threads, %.1f s, %ld loads, %ld names, %ld reads\n", seconds, tally.loads.load(),
                tally.names.load(), tally.reads.load());
    EXPECT_EQ(tally.wrongNames.load(), 0) << "names reported that were never given";
    EXPECT_EQ(tally.wrongResults.load(), 0);
    // Without these three checks, a run that did no work would pass.
    EXPECT_GT(tally.loads.load(), 0);
    EXPECT_GT(tally.names.load(), 0);
    EXPECT_GT(tally.reads.load(), 0);

    // Still sound: a last load reports its name and serves its bytes.
    ASSERT_HR(S_OK, files->Load(names[1].c_str(), nullptr));
    TaskMemory<OLECHAR> name;
    ASSERT_HR(S_OK, files->GetCurFile(name.Receive(), nullptr));
    ASSERT_TRUE(name);
    EXPECT_EQ(names[1], std::wstring(name.Get()));
    BYTE first[4] = {};
    EXPECT_HR(S_OK, reader->SyncRead(0, 4, first));
    // An MPEG pack starts with 00 00 01 BA, so the fourth byte shows that the program file is
    // being served.
    EXPECT_EQ(0xBA, first[3]);
}

}  // namespace
}  // namespace qm
