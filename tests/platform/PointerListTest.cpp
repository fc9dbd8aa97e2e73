/*
 * Checks a list of untyped pointers whose nodes are recycled through a small store of spares.
 * Positions returned by appending are node handles, so the tests hold on to them to find, remove
 * or move entries. A fault scope counts node allocations and frees and can make allocations fail,
 * which shows whether a node came from the spares or from the heap. Contents are compared by
 * walking the list from its first position.
 */
#include "platform/PointerList.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/ResourceFaultScope.h"

namespace qm {
namespace {

using test::ResourceFaultScope;

// Only the addresses matter: the list stores pointers, and the tests compare them without reading
// the integers.
int objects[32];
void* Obj(int i) { return &objects[i]; }

// Walks by position: NextObject returns the object at `p` and advances `p`, which becomes null
// after the last node and ends the loop. An empty list starts with null and gives an empty vector.
std::vector<void*> Contents(const PointerList& list) {
    std::vector<void*> out;
    ListPosition p = list.FirstPosition();
    while (p) out.push_back(list.NextObject(p));
    return out;
}

TEST(PointerList, TakeFirstOfEmptyListYieldsNull) {
    PointerList list;
    EXPECT_EQ(list.TakeFirst(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FirstPosition(), nullptr);
}

TEST(PointerList, KeepsTenSpareNodesAndReusesThem) {
    ResourceFaultScope faults;
    // Totals are taken before the list exists, so the balance at the end covers its whole
    // lifetime.
    long allocatedBefore = faults.Allocations();
    long freedBefore = faults.Frees();
    {
        PointerList list;
        for (int i = 0; i < 15; ++i) ASSERT_NE(list.Append(Obj(i)), nullptr);
        EXPECT_EQ(faults.Allocations() - allocatedBefore, 15);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(list.TakeFirst(), Obj(i));
        EXPECT_EQ(list.Count(), 0);
        // Of the 15 nodes released, the first 10 become spares and the other 5 are freed at once.
        EXPECT_EQ(list.CachedCount(), 10);
        EXPECT_EQ(faults.Frees() - freedBefore, 5);

        long allocated = faults.Allocations();
        for (int i = 0; i < 10; ++i) list.Append(Obj(i));
        EXPECT_EQ(faults.Allocations(), allocated) << "spare nodes are reused first";
        EXPECT_EQ(list.CachedCount(), 0);
        // The ten spares are used up by now, so the eleventh append has to allocate.
        list.Append(Obj(10));
        EXPECT_EQ(faults.Allocations(), allocated + 1);
        list.TakeFirst();
        list.TakeFirst();
        ASSERT_EQ(list.CachedCount(), 2);
    }
    // Worked through: 15 + 1 = 16 allocations. Five nodes were freed earlier, and at the end 9
    // listed and 2 spare nodes remain, so 5 + 11 = 16 frees.
    EXPECT_EQ(faults.Frees() - freedBefore, faults.Allocations() - allocatedBefore)
        << "destruction frees listed and spare nodes";
}

TEST(PointerList, ClearFreesNodesAndKeepsSpares) {
    ResourceFaultScope faults;
    PointerList list;
    for (int i = 0; i < 6; ++i) list.Append(Obj(i));
    list.TakeFirst();  // one spare
    ASSERT_EQ(list.Count(), 5);
    ASSERT_EQ(list.CachedCount(), 1);
    long freed = faults.Frees();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FirstPosition(), nullptr);
    EXPECT_EQ(list.CachedCount(), 1);
    // Clear frees the 5 listed nodes instead of caching them, though there was room for more
    // spares.
    EXPECT_EQ(faults.Frees() - freed, 5);
    // Still usable after Clear: first and last were reset.
    list.Append(Obj(7));
    EXPECT_EQ(Contents(list), std::vector<void*>{Obj(7)});
}

TEST(PointerList, FindYieldsFirstOccurrenceThenTheNext) {
    PointerList list;
    list.Append(Obj(1));
    ListPosition firstX = list.Append(Obj(2));
    list.Append(Obj(3));
    ListPosition secondX = list.Append(Obj(2));
    // The same object is listed twice, so the returned position, not the object, tells which
    // occurrence was found.
    EXPECT_EQ(list.Find(Obj(2)), firstX);
    EXPECT_EQ(list.Remove(firstX), Obj(2));
    EXPECT_EQ(list.Find(Obj(2)), secondX);
    EXPECT_EQ(list.Find(Obj(9)), nullptr);
}

TEST(PointerList, NullPositionsYieldNothing) {
    PointerList list;
    list.Append(Obj(1));
    // NextObject takes a position it can change, so the null has to be a variable, and it must
    // still be null afterwards.
    ListPosition none = nullptr;
    EXPECT_EQ(list.NextObject(none), nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(list.ObjectAt(nullptr), nullptr);
    EXPECT_EQ(list.Remove(nullptr), nullptr);
    EXPECT_EQ(list.Count(), 1);
}

TEST(PointerList, NextObjectWalksFrontToBackAndEndsNull) {
    PointerList list;
    ListPosition p1 = list.Append(Obj(1));
    list.Append(Obj(2));
    ListPosition p = list.FirstPosition();
    EXPECT_EQ(p, p1);
    EXPECT_EQ(list.ObjectAt(p), Obj(1));
    EXPECT_EQ(list.NextObject(p), Obj(1));
    EXPECT_EQ(list.NextObject(p), Obj(2));
    EXPECT_EQ(p, nullptr);
}

TEST(PointerList, RemoveAnyNodeKeepsTheLinks) {
    struct Case {
        int removed;
        std::vector<int> left;
    };
    // Removes the first, middle and last of three nodes in turn, since each case mends different
    // links.
    for (const Case& c : {Case{0, {1, 2}}, Case{1, {0, 2}}, Case{2, {0, 1}}}) {
        SCOPED_TRACE(c.removed);
        PointerList list;
        ListPosition positions[3];
        for (int i = 0; i < 3; ++i) positions[i] = list.Append(Obj(i));
        EXPECT_EQ(list.Remove(positions[c.removed]), Obj(c.removed));
        // An append after the removal shows that `last` is right too.
        list.Append(Obj(9));
        std::vector<void*> expected;
        for (int i : c.left) expected.push_back(Obj(i));
        expected.push_back(Obj(9));
        EXPECT_EQ(Contents(list), expected);
        EXPECT_EQ(list.Count(), 3);
    }
    PointerList single;
    // Removing the only node must empty both ends, or the next append would link to a node that is
    // gone.
    single.Remove(single.Append(Obj(1)));
    EXPECT_EQ(single.FirstPosition(), nullptr);
    single.Append(Obj(2));
    EXPECT_EQ(Contents(single), std::vector<void*>{Obj(2)});
}

TEST(PointerList, FailedAppendLeavesTheListUnchanged) {
    ResourceFaultScope faults;
    PointerList list;
    list.Append(Obj(1));
    faults.plan().failNodeAllocations = 1;
    // Null is the only sign of failure here: the count and the links stay as they were.
    EXPECT_EQ(list.Append(Obj(2)), nullptr);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(Contents(list), std::vector<void*>{Obj(1)});
    // A spare node needs no allocation.
    list.TakeFirst();
    // The failure stays armed but is not met, because the append takes the node that TakeFirst has
    // just released.
    faults.plan().failNodeAllocations = 1;
    EXPECT_NE(list.Append(Obj(3)), nullptr);
}

TEST(PointerList, AppendAll) {
    ResourceFaultScope faults;
    PointerList target;
    PointerList empty;
    EXPECT_TRUE(target.AppendAll(empty));
    EXPECT_EQ(target.Count(), 0);

    PointerList source;
    for (int i = 0; i < 3; ++i) source.Append(Obj(i));
    target.Append(Obj(9));
    EXPECT_TRUE(target.AppendAll(source));
    EXPECT_EQ(Contents(target), (std::vector<void*>{Obj(9), Obj(0), Obj(1), Obj(2)}));
    EXPECT_EQ(source.Count(), 3);

    PointerList partial;
    // Clears any failure left pending, so that the setup append below succeeds.
    faults.plan().failNodeAllocations = 0;
    partial.Append(Obj(8));
    partial.TakeFirst();  // one spare: the first object gets in, the second fails
    faults.plan().failNodeAllocations = 1;
    EXPECT_FALSE(partial.AppendAll(source));
    // The failed call is not rolled back: the object that got in before the failure stays, and the
    // source is unchanged.
    EXPECT_EQ(Contents(partial), std::vector<void*>{Obj(0)});
    EXPECT_EQ(Contents(source), (std::vector<void*>{Obj(0), Obj(1), Obj(2)}));

    // Appending a list to itself copies what it held once.
    PointerList self;
    self.Append(Obj(1));
    self.Append(Obj(2));
    // The walk must stop at the node that was last when the call began; following the growing list
    // would not end.
    EXPECT_TRUE(self.AppendAll(self));
    EXPECT_EQ(Contents(self), (std::vector<void*>{Obj(1), Obj(2), Obj(1), Obj(2)}));
}

TEST(PointerList, NodesMoveBetweenListsWithoutAllocating) {
    ResourceFaultScope faults;
    PointerList from;
    PointerList to;
    ListPosition a = from.Append(Obj(1));
    from.Append(Obj(2));
    to.Append(Obj(3));
    // Makes any allocation fail for the rest of the test, so success below proves that nodes are
    // reused.
    faults.plan().failNodeAllocations = 1000;
    long allocated = faults.Allocations();

    // The node itself changes lists, so the position `a` remains valid but from now on belongs to
    // `to`.
    EXPECT_EQ(from.MoveTo(a, to), a);
    EXPECT_EQ(Contents(from), std::vector<void*>{Obj(2)});
    EXPECT_EQ(Contents(to), (std::vector<void*>{Obj(3), Obj(1)}));
    EXPECT_EQ(to.ObjectAt(a), Obj(1));
    EXPECT_EQ(from.MoveTo(nullptr, to), nullptr);

    // RemoveInto hands the node to the keeper's spares, where Append finds it.
    EXPECT_EQ(to.RemoveInto(a, from), Obj(1));
    EXPECT_EQ(from.CachedCount(), 1);
    EXPECT_EQ(to.CachedCount(), 0);
    EXPECT_NE(from.Append(Obj(4)), nullptr);
    EXPECT_EQ(Contents(from), (std::vector<void*>{Obj(2), Obj(4)}));
    EXPECT_EQ(faults.Allocations(), allocated);
}

}  // namespace
}  // namespace qm
