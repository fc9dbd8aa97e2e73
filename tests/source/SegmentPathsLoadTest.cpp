// The filter loaded through ISegmentPathsLoad, the interface for callers of
// any compiler: the same results as a list file with the same segments, and
// every refusal of a malformed array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmark/ISegmentPathsLoad.h"
#include "framework/AnsiText.h"
#include "framework/ComPointer.h"
#include "source/SegmentSourceFilter.h"
#include "source/WideSegmentPaths.h"
#include "tests/com/support/ComTest.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm {
namespace {

class SegmentPathsLoadTest : public test::ComTest {
protected:
    void SetUp() override {
        test::ComTest::SetUp();
        test::PatternDvFrames frames;
        test::DvSegmentRecipe recipe;
        recipe.frames = 2;
        ASSERT_TRUE(test::WriteDvRecording(folder.Path(), "take", {recipe, recipe, recipe}, frames, &dv));
        // Named like an AVI but filled with text, so its refusal has to come from the content and
        // not from the extension.
        ASSERT_TRUE(test::WriteTextFile(folder.File("notavi.avi"), std::string(4000, 'q')));
        HRESULT hr = S_OK;
        auto* made = new SegmentSourceFilter(nullptr, &hr);
        ASSERT_HR(S_OK, hr);
        ASSERT_HR(S_OK, made->OwnQueryInterface(IID_IUnknown, filter.ReceiveVoid()));
        // Both loading interfaces belong to the same filter, so a test can load through either and
        // compare the results.
        ASSERT_HR(S_OK, filter->QueryInterface(__uuidof(ISegmentPathsLoad), paths.ReceiveVoid()));
        ASSERT_HR(S_OK, filter->QueryInterface(IID_IFileSourceFilter, source.ReceiveVoid()));
    }
    // Member destructors run only after TearDown, so the interfaces are released by hand before
    // the base class ends its part.
    void TearDown() override {
        paths.Reset();
        source.Reset();
        filter.Reset();
        test::ComTest::TearDown();
    }

    std::wstring Wide(const std::string& path) const { return FromAnsi(path.c_str()); }

    // The virtual file's length as the pin reports it; -1 when it cannot.
    LONGLONG Length() {
        ComPointer<IBaseFilter> base;
        ComPointer<IPin> pin;
        ComPointer<IAsyncReader> reader;
        LONGLONG total = -1, available = -1;
        // Each step needs the pointer from the step before, and || stops at the first failure, so
        // no null pointer is used.
        if (FAILED(filter->QueryInterface(IID_IBaseFilter, base.ReceiveVoid())) ||
            FAILED(base->FindPin(L"Output", pin.Receive())) ||
            FAILED(pin->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid())) ||
            FAILED(reader->Length(&total, &available)))
            return -1;
        return total;
    }

    // The array only borrows the strings' buffers, so names must stay unchanged until the call
    // returns.
    HRESULT LoadPaths(const std::vector<std::wstring>& names) {
        std::vector<LPCWSTR> array;
        for (const std::wstring& name : names) array.push_back(name.c_str());
        return paths->LoadSegmentPaths(array.data(), static_cast<ULONG>(array.size()));
    }

    test::TempFolder folder;
    test::DvRecording dv;
    ComPointer<IUnknown> filter;
    ComPointer<ISegmentPathsLoad> paths;
    ComPointer<IFileSourceFilter> source;
};

TEST_F(SegmentPathsLoadTest, TheSegmentsMakeTheVirtualFileTheirListMakes) {
    ASSERT_HR(S_OK, source->Load(Wide(dv.listPath).c_str(), nullptr));
    const LONGLONG fromList = Length();
    // Rules out -1, which would otherwise let two failed queries pass as equal lengths below.
    ASSERT_GT(fromList, 0);

    std::vector<std::wstring> names;
    for (const std::string& path : dv.segmentPaths) names.push_back(Wide(path));
    ASSERT_HR(S_OK, LoadPaths(names));
    // The same filter is loaded a second time, so equal lengths also show that a load replaces the
    // earlier segments and does not add to them.
    EXPECT_EQ(Length(), fromList);

    // A later segment that cannot be opened is skipped, as in a list file.
    names[1] = Wide(folder.File("not-there.avi"));
    ASSERT_HR(S_OK, LoadPaths(names));
    // Needed beside the next check: a failed query gives -1, which is also less than fromList.
    EXPECT_GT(Length(), 0);
    EXPECT_LT(Length(), fromList);
}

TEST_F(SegmentPathsLoadTest, MalformedArraysAndUnusableFirstSegmentsAreRefused) {
    // These strings own the text the cases point to, so they have to outlive the table.
    const std::wstring good = Wide(dv.segmentPaths[0]);
    const std::wstring missing = Wide(folder.File("not-there.avi"));
    const std::wstring notAvi = Wide(folder.File("notavi.avi"));
    struct Case {
        const char* what;
        std::vector<const wchar_t*> array;  // null entries stay null
        ULONG count;                        // when not the array's size
        bool nullArray;
        HRESULT expected;
    };
    // Each row breaks one rule at a time: the null array comes with count 1, so the pointer and
    // not the count is refused, and count 0 comes with a good array. A missing file is refused
    // only when no other path is left, as the two rows with a missing first segment show.
    const Case cases[] = {
        {"null array", {}, 1, true, E_POINTER},
        {"no path", {good.c_str()}, 0, false, E_INVALIDARG},
        {"a null entry", {good.c_str(), nullptr}, 2, false, E_INVALIDARG},
        {"an empty entry", {good.c_str(), L""}, 2, false, E_INVALIDARG},
        {"only segment missing", {missing.c_str()}, 1, false, E_INVALIDARG},
        {"missing first segment skipped", {missing.c_str(), good.c_str()}, 2, false, S_OK},
        {"first segment of no known kind", {notAvi.c_str()}, 1, false, E_INVALIDARG},
    };
    // All cases run on one filter in this order, so the load that succeeds also has to work after
    // several refusals.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_HR(c.expected, paths->LoadSegmentPaths(c.nullArray ? nullptr : c.array.data(), c.count));
    }
    // Repeats one good path, so only the number of entries can be the reason for refusal; it also
    // shows that duplicates are allowed.
    std::vector<LPCWSTR> tooMany(kMaxSegmentPaths + 1, good.c_str());
    EXPECT_HR(E_INVALIDARG, paths->LoadSegmentPaths(tooMany.data(), static_cast<ULONG>(tooMany.size())));
    // One entry fewer gives exactly kMaxSegmentPaths, the largest count that is accepted.
    tooMany.pop_back();
    EXPECT_HR(S_OK, paths->LoadSegmentPaths(tooMany.data(), static_cast<ULONG>(tooMany.size())))
        << "as many paths as a list file may name";

    EXPECT_HR(S_OK, LoadPaths({good})) << "a refused load leaves the filter loadable";
    EXPECT_GT(Length(), 0);
}

}  // namespace
}  // namespace qm
