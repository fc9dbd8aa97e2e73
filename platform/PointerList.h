// A doubly linked list of object pointers that keeps up to ten spare nodes,
// so that a queue that fills and drains all the time rarely allocates.
#pragma once

#include <cstdint>

#include "platform/PlatformTypes.h"

namespace qm {

struct PointerListNode;
// One node of one list; null means no node, and the end of the list. Valid
// until its node is removed.
using ListPosition = PointerListNode*;

// Never owns, copies or frees the objects, which are never null. No lock of
// its own: the owner serialises every access.
class PointerList {
public:
    static constexpr int32_t kCacheCapacity = 10;

    PointerList();
    ~PointerList();
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;

    int32_t Count() const { return count; }
    int32_t CachedCount() const { return cachedCount; }
    ListPosition FirstPosition() const { return first; }
    // Yields the object at position and moves it on; null stays null.
    void* NextObject(ListPosition& position) const;
    void* ObjectAt(ListPosition position) const;
    ListPosition Find(void* object) const;
    // Null when no node could be had; the list is then unchanged.
    ListPosition Append(void* object);
    // FALSE at the first failed Append; what was appended before it stays.
    BOOL AppendAll(const PointerList& other);
    void* Remove(ListPosition position);
    void* TakeFirst();
    // Frees the nodes of the list; the spare nodes stay.
    void Clear();

    // Moves a node of this list to the end of another without allocating,
    // which cannot fail. Yields the same node, now in destination.
    ListPosition MoveTo(ListPosition position, PointerList& destination);
    // Remove, but the node goes to the spare nodes of keeper: for owners
    // whose nodes travel from one list to another and back.
    void* RemoveInto(ListPosition position, PointerList& keeper);

private:
    PointerListNode* ObtainNode();
    void Link(PointerListNode* node);
    void Unlink(PointerListNode* node);
    void Recycle(PointerListNode* node);

    PointerListNode* first = nullptr;
    PointerListNode* last = nullptr;
    int32_t count = 0;
    int32_t cacheCapacity = kCacheCapacity;
    int32_t cachedCount = 0;
    PointerListNode* cacheTop = nullptr;
};

}  // namespace qm
