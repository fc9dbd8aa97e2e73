/*
 * Drives a built joiner through tables of faults and compares what it delivers with a model of the
 * files. Both runs use one span that ends in the first nonempty segment's last bytes, crosses the
 * second and enters the third, so a fault can be aimed at a chosen file. The first run injects
 * read errors and short reads, then reads the rest to prove recovery. The second rewrites the
 * middle file on disk, reloads the model to match and reads the span and every nonempty segment
 * again. Each adds up faults and wrong bytes by kind and reports them at the end.
 */
#include "tests/robustness/FaultCases.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/FaultInjection.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm::test {

namespace {

// A stretch of the virtual file, counted from its first byte.
struct Span {
    int64_t at = 0;
    uint32_t count = 0;
};

// From 1000 bytes before the end of the first nonempty segment to 1000 bytes
// into the third: one read that touches three files.
bool SpanOfThree(const VirtualFileModel& model, Span* span) {
    // Empty segments are passed over because a read never takes a byte from them.
    std::vector<const ModelSegment*> used;
    for (const auto& s : model.segments)
        if (s.size > 0) used.push_back(&s);
    // The middle segment may have any size above zero. On false the span is left as it was.
    if (used.size() < 3 || used[0]->size < 1000 || used[2]->size < 1000) return false;
    // With segments of 5000, 2000 and 3000 bytes from offset 0, at is 4000 and count is 7000 +
    // 1000 - 4000 = 4000: 1000 bytes, the whole second segment, then 1000 more.
    span->at = used[0]->start + used[0]->size - 1000;
    span->count = static_cast<uint32_t>(used[2]->start + 1000 - span->at);
    return true;
}

using Tally = std::map<std::string, std::pair<long, int64_t>>;

// In each pair the first number is the faults met and the second the wrong bytes seen.
void Report(const Tally& tally) {
    for (const auto& [kind, t] : tally) ReportFaults(kind, t.first, t.second);
}

// A read cut short at virtual offset `stop` names the segment that holds
// that byte and the cause.
void ExpectFailureAt(const SegmentJoiner& joiner, int64_t stop, FileCause cause, const ReadFailure& failure) {
    ASSERT_TRUE(failure.Failed()) << "a short read kept no cause";
    // Compared as key texts, so a mismatch shows readable names in the test output.
    EXPECT_STREQ(FileCauseKey(cause), FileCauseKey(failure.error.cause));
    int64_t size = 0, start = 0;
    ASSERT_TRUE(joiner.SegmentInfo(failure.segment, nullptr, &size, &start)) << "segment " << failure.segment;
    // The end is exclusive: a read that stops exactly where one segment ends must blame the next
    // one, whose first byte it failed to get.
    EXPECT_LE(start, stop);
    EXPECT_LT(stop, start + size) << "the failure names segment " << failure.segment
                                  << ", which does not hold the byte the read stopped at";
}

}  // namespace

void RunReadFaultCases(SegmentJoiner& joiner, VirtualFileModel& model) {
    ASSERT_TRUE(model.MatchesLayout(joiner)) << "the joiner's layout is not the model's";
    Span span;
    ASSERT_TRUE(SpanOfThree(model, &span));
    // A reference to the shared plan, which the arm functions below change; hence the Reset before
    // and after each armed read.
    auto& plan = fault::Plan();

    // Seek positions no file (every read reads at its own offset), so there
    // is no positioning of its own to fail.
    struct Case {
        const char* name;
        const char* kind;
        std::function<void()> arm;
        FileCause cause;  // what the read is to say cut it short
    };
    // The cases count on one read per file, in order. A limit of 600 already cuts the 1000 bytes
    // wanted from the first file. A limit of 1000 lets those through and bites in the second,
    // provided that segment holds more than 1000 bytes.
    const Case cases[] = {
        {"the first file's read fails", "read-fail", [&] { plan.failReads = 1; }, FileCause::IoError},
        {"the second file's read fails", "read-fail",
         [&] {
             // Lets the first file's read through, so the failure lands on the next one.
             plan.passReads = 1;
             plan.failReads = 1;
         },
         FileCause::IoError},
        {"the third file's read fails", "read-fail",
         [&] {
             plan.passReads = 2;
             plan.failReads = 1;
         },
         FileCause::IoError},
        {"every read delivers 600 bytes", "short-read", [&] { plan.readLimit = 600; }, FileCause::Shortened},
        {"the second file's read comes up short", "short-read", [&] { plan.readLimit = 1000; }, FileCause::Shortened},
    };
    Tally tally;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fault::Reset();
        // The count is compared before and after the read, and taken before the second Reset, to
        // prove that the fault was really met.
        const long before = plan.injected;
        CheckedRead r = ReadAndCheck(joiner, model, span.at, span.count, c.arm);
        const long injected = plan.injected - before;
        fault::Reset();
        EXPECT_GT(injected, 0) << "the fault was never met";
        // A read cut short is still a success with a smaller count; a failure code may come only
        // with nothing delivered.
        EXPECT_TRUE(r.readResult == S_OK || r.delivered == 0) << "bytes delivered with a failure code";
        EXPECT_LE(r.delivered, span.count);
        EXPECT_EQ(0, r.wrongBytes) << "bytes not in the files at these offsets, or written past the count";
        // With 10000 bytes in all, a read at 4000 that delivers 600 must leave 5400.
        EXPECT_EQ(model.Total() - span.at - r.delivered, r.availableAfter)
            << "the position moved by other than the bytes delivered";
        ExpectFailureAt(joiner, span.at + r.delivered, c.cause, r.failure);

        // The next read picks up where this one stopped, with nothing lost.
        CheckedRead next = ReadAndCheck(joiner, model, span.at + r.delivered, span.count - r.delivered);
        // Nothing is injected now, so the remainder has to arrive in full, and the failure kept
        // from the read before must be gone.
        EXPECT_HR(S_OK, next.readResult);
        EXPECT_FALSE(next.failure.Failed()) << "a whole read kept the last one's failure";
        EXPECT_EQ(span.count - r.delivered, next.delivered) << "the joiner did not recover";
        EXPECT_EQ(0, next.wrongBytes);
        tally[c.kind].first += injected;
        tally[c.kind].second += r.wrongBytes + next.wrongBytes;
    }
    Report(tally);
}

#ifndef _WIN32
void RunFileChangeCases(SegmentJoiner& joiner, VirtualFileModel& model) {
    ASSERT_TRUE(model.MatchesLayout(joiner)) << "the joiner's layout is not the model's";
    Span span;
    ASSERT_TRUE(SpanOfThree(model, &span));
    // An index into all segments, empty ones included: sizes 5000, 0, 2000 and 3000 give 2, since
    // the empty one does not raise seen.
    size_t middle = 0;
    for (size_t i = 0, seen = 0; i < model.segments.size(); ++i)
        if (model.segments[i].size > 0 && ++seen == 2) middle = i;
    ModelSegment& changed = model.segments[middle];
    // Where the mapped part ends in the file itself, not in the virtual file: offset 512 and size
    // 2000 give 2512.
    const int64_t windowEnd = changed.fileOffset + changed.size;

    struct Case {
        const char* name;
        const char* kind;
        int64_t newFileSize;
        uint32_t seed;  // 0: the file's own bytes up to the new size; else new bytes
        bool wholeStaysReadable;
    };
    // The first case cuts into the mapped part only if the middle segment is longer than 1500
    // bytes. A rewrite up to windowEnd keeps every mapped offset readable, though with other
    // bytes.
    const Case cases[] = {
        {"the middle file shrinks into its mapped part", "truncated", changed.fileOffset + 1500, 0, false},
        {"the middle file shrinks to nothing", "truncated", 0, 0, false},
        {"the middle file grows", "grown", windowEnd + 50000, 0, true},
        {"the middle file is rewritten with other bytes", "rewritten", windowEnd, 77, true},
    };
    // A copy, because changed refers into the model and its content is reloaded in each case.
    // Every case starts from these bytes, so the changes do not build on one another.
    const std::vector<uint8_t> original = changed.content;
    Tally tally;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(static_cast<size_t>(c.newFileSize));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = c.seed ? PatternByte(static_cast<int64_t>(i), c.seed)
                              : (i < original.size() ? original[i] : PatternByte(static_cast<int64_t>(i), 5));
        ASSERT_TRUE(WriteFile(changed.path, bytes));  // same file, truncated and rewritten in place
        // From here on the joiner is held to what the file contains now, not to what it held at
        // Build.
        model.Reload(middle);

        int64_t wrong = 0;
        CheckedRead across = ReadAndCheck(joiner, model, span.at, span.count);
        // Running out of file is no error code: even the shrunken cases must answer S_OK, with
        // fewer bytes.
        EXPECT_HR(S_OK, across.readResult);
        wrong += across.wrongBytes;
        EXPECT_EQ(model.Total() - span.at - across.delivered, across.availableAfter);
        if (c.wholeStaysReadable) {
            EXPECT_EQ(span.count, across.delivered) << "bytes went missing";
            EXPECT_FALSE(across.failure.Failed());
        } else {
            ExpectFailureAt(joiner, span.at + across.delivered, FileCause::Shortened, across.failure);
        }
        // Every segment still reads on its own: the damage stays where it is.
        for (size_t i = 0; i < model.segments.size(); ++i) {
            const ModelSegment& s = model.segments[i];
            if (s.size == 0) continue;
            CheckedRead own =
                ReadAndCheck(joiner, model, s.start, static_cast<uint32_t>(std::min<int64_t>(s.size, 1 << 20)));
            wrong += own.wrongBytes;
            // For a shrunken middle file the number of bytes is not judged here, only that none of
            // them is wrong. The others must deliver their full size, or 1048576 bytes if larger.
            if (i != middle || c.wholeStaysReadable) {
                EXPECT_EQ(std::min<int64_t>(s.size, 1 << 20), own.delivered) << "segment " << i;
            }
        }
        EXPECT_EQ(0, wrong) << "bytes not in the files at these offsets, or written past the count";
        tally[c.kind].first += 1;
        tally[c.kind].second += wrong;
    }
    // Puts the first contents back and reloads the model, so file and model agree again when the
    // run gets this far.
    ASSERT_TRUE(WriteFile(changed.path, original));
    model.Reload(middle);
    Report(tally);
}
#endif

}  // namespace qm::test
