/*
 * Checks that one core shared by several threads gives only answers that some order of the loads
 * could explain. The constructor writes small recordings and reads each good list through a
 * private core, which yields the reference virtual files. Run then lets the threads load, query
 * and read a single fresh core, and compares each read with those references, since another thread
 * may have replaced the joiner at any moment. The fixture is not changed after construction, so
 * the threads share it without a lock; only the failure text needs one.
 */
#include "tests/robustness/ConcurrentCoreScript.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/MediaSubtypes.h"
#include "core/SegmentSourceCore.h"
#include "tests/fixtures/DvAviWriter.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm::test {

namespace {

using Bytes = std::vector<uint8_t>;

// The whole virtual file of a list, read by a core of its own.
Bytes VirtualFile(const SegmentList& list) {
    SegmentSourceCore core;
    // An empty result stands for every kind of failure here, and the constructor refuses an empty
    // reference.
    if (core.LoadSegmentList(list) != S_OK) return {};
    ByteStream& stream = core.Stream();
    Bytes bytes(static_cast<size_t>(stream.Size(nullptr)));
    uint32_t count = 0;
    // The pointer belongs to the stream, so positioning and reading are done under one lock.
    stream.Lock();
    const bool read = stream.SetPointer(0) == S_OK &&
                      stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size()), FALSE, &count) == S_OK;
    stream.Unlock();
    // A short read is refused too, because a truncated reference would make correct reads look
    // wrong later.
    if (!read || count != bytes.size()) return {};
    return bytes;
}

// Turns each byte into one wide character, which is right for ASCII only. The folder given to the
// constructor passes through here as well.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

struct ConcurrentCoreScript::Fixture {
    // Loaded by name (a list file or a single segment), the last one missing.
    std::vector<std::wstring> names;
    // Runs parallel to names: a load by name passes both entries of one index.
    std::vector<std::string> paths;
    // Loaded as lists; the last one has no usable entry.
    std::vector<SegmentList> lists;
    // Every virtual file a load can leave; a read must be part of one.
    std::vector<Bytes> files;
    bool ready = false;
};

ConcurrentCoreScript::ConcurrentCoreScript(const std::string& folder) : fixture(new Fixture) {
    Fixture& f = *fixture;
    // Once a step fails, the && chains skip the later writes, and the constructor returns with
    // ready still false.
    bool ok = true;
    SegmentList mpegA, mpegB;
    for (int i = 0; i < 3; ++i) {
        mpegA.push_back(folder + "a" + std::to_string(i) + ".mpg");
        // The three files get 3000, 4000 and 5000 with seeds 10, 11 and 12, so that they differ
        // from one another.
        ok = ok && WriteFile(mpegA.back(), ProgramStreamBytes(3000 + 1000 * i, 10 + i));
    }
    mpegB.push_back(folder + "b0.mpg");
    ok = ok && WriteFile(mpegB.back(), ProgramStreamBytes(9000, 20));
    PatternDvFrames frames;
    DvSegmentRecipe recipe;
    recipe.frames = 2;
    DvRecording dv;
    ok = ok && WriteDvRecording(folder, "take", {recipe, recipe}, frames, &dv);
    // Lists the same files in the same order as mpegA, so loading it by name must give the virtual
    // file already kept for that list.
    ok = ok && WriteTextFile(folder + "a.mzl", "DZMP\r\na0.mpg;\r\na1.mpg;\r\na2.mpg;\r\n");
    ok = ok && WriteFile(folder + "empty.mpg", Bytes{}) &&
         WriteFile(folder + "tone.wav", kRiffWaveHead, sizeof kRiffWaveHead);
    if (!ok) return;

    // Order matters: Run takes the last entry of paths and of lists as the one that must fail, and
    // every earlier one as good.
    f.paths = {folder + "a.mzl", mpegB[0], dv.listPath, folder + "not-there-at-all.mzl"};
    for (const std::string& p : f.paths) f.names.push_back(Wide(p));
    f.lists = {mpegA, mpegB, dv.segmentPaths, {folder + "missing.mpg", folder + "empty.mpg", folder + "tone.wav"}};
    // Stops before the last list, which has no virtual file to keep.
    for (size_t i = 0; i + 1 < f.lists.size(); ++i) {
        f.files.push_back(VirtualFile(f.lists[i]));
        if (f.files.back().empty()) return;
    }
    f.ready = true;
}

ConcurrentCoreScript::~ConcurrentCoreScript() = default;

bool ConcurrentCoreScript::Ready() const { return fixture->ready; }

std::string ConcurrentCoreScript::Run(const uint8_t* script, size_t size) const {
    const Fixture& f = *fixture;
    SegmentSourceCore core;
    std::mutex failureLock;
    std::string failure;
    auto fail = [&](const char* what) {
        std::lock_guard<std::mutex> hold(failureLock);
        if (failure.empty()) failure = what;
    };
    size_t longest = 0;
    for (const Bytes& file : f.files) longest = std::max(longest, file.size());

    // A starting gate: each thread counts itself in and spins until the count is 0. It must equal
    // the number of threads started, or they would wait for ever.
    std::atomic<int> waiting{kThreads};
    auto work = [&](int t) {
        --waiting;
        while (waiting.load() > 0) std::this_thread::yield();
        Bytes buffer(4096);
        int done = 0;
        for (size_t i = static_cast<size_t>(t); i < size && done < 64; i += kThreads, ++done) {
            // One byte gives both operation and argument: 27 is operation 3 with argument 4. The
            // argument reaches at most 42.
            const uint8_t op = script[i] % 6, arg = script[i] / 6;
            switch (op) {
            case 0: {
                const size_t which = arg % f.names.size();
                const HRESULT hr = core.LoadNamedList(f.names[which], f.paths[which]);
                // Any failure code will do for the missing name, but the good ones must answer
                // exactly S_OK.
                if (which + 1 < f.names.size() ? hr != S_OK : SUCCEEDED(hr)) fail("a load by name answered wrongly");
                break;
            }
            case 1: {
                const size_t which = arg % f.lists.size();
                const HRESULT hr = core.LoadSegmentList(f.lists[which]);
                if (hr != (which + 1 < f.lists.size() ? S_OK : E_INVALIDARG)) fail("a list load answered wrongly");
                break;
            }
            case 2: {
                const std::wstring name = core.CurrentName();
                // An empty name is accepted, as a core has none before its first load.
                if (!name.empty() && std::find(f.names.begin(), f.names.end(), name) == f.names.end())
                    fail("a name that was never given");
                break;
            }
            case 3: {
                // Offsets run up to 15 bytes past the longest file, so reads at and beyond the end
                // occur too. Lengths lie between 1 and 4096; argument 4 gives 525.
                const int64_t at = static_cast<int64_t>((arg * 7919u) % (longest + 16));
                const uint32_t length = 1 + (arg * 131u) % static_cast<uint32_t>(buffer.size());
                ByteStream& stream = core.Stream();
                // Joiners are replaced, never taken away, in these scripts.
                const bool hadJoiner = core.HasJoiner();
                uint32_t count = 0;
                // Without the lock over both calls, another thread could move the pointer between
                // them and the bytes would belong to a different offset.
                stream.Lock();
                const HRESULT positioned = stream.SetPointer(at);
                const HRESULT hr = positioned == S_OK ? stream.Read(buffer.data(), length, FALSE, &count) : positioned;
                stream.Unlock();
                // E_FAIL only while no load has made a joiner.
                if (hr == E_FAIL && !hadJoiner) break;
                // Must come before the comparison below, which trusts count to stay inside the
                // buffer.
                if (FAILED(hr) || count > length) {
                    fail("a read failed or claimed more than asked");
                    break;
                }
                // Before any load the stream is empty; afterwards every
                // read is a piece of one whole virtual file.
                bool whole = count == 0;
                // Any reference may match, because the joiner in place during the read is not
                // known. Bytes mixed from two virtual files match none. The size test comes first
                // and keeps the comparison inside the file.
                for (const Bytes& file : f.files)
                    whole = whole || (static_cast<size_t>(at) + count <= file.size() &&
                                      std::equal(buffer.begin(), buffer.begin() + count, file.begin() + at));
                if (!whole) fail("a read delivered bytes of no virtual file");
                break;
            }
            case 4: {
                const GUID subtype = core.Subtype();
                if (subtype != GUID{} && subtype != MEDIASUBTYPE_Avi && subtype != MEDIASUBTYPE_MPEG2_PROGRAM)
                    fail("a subtype that no load found");
                // The answer is of no interest; the call is made to run against loads on other
                // threads.
                core.HasJoiner();
                break;
            }
            default:
                core.Stream().Size(nullptr);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    // After the joins no thread can write failure, so it is returned without the lock.
    for (std::thread& thread : threads) thread.join();
    return failure;
}

}  // namespace qm::test
