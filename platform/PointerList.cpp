/*
 * Links nodes in order of arrival and keeps removed ones on a stack of spares, which ObtainNode
 * uses up before it allocates. Append takes a node and links it at the end; Remove unlinks one and
 * hands it to Recycle. MoveTo and RemoveInto pass nodes between lists, so a node may be freed by
 * another list than the one that made it. The linked nodes and the spares are counted separately.
 */
#include "platform/PointerList.h"

#include <new>

#include "platform/ResourceFaults.h"

namespace qm {

struct PointerListNode {
    PointerListNode* previous;
    PointerListNode* next;
    void* object;
};

PointerList::PointerList() {}

PointerList::~PointerList() {
    Clear();
    while (cacheTop) {
        PointerListNode* node = cacheTop;
        cacheTop = node->next;
        fault::CountNodeFree();
        delete node;
    }
    cachedCount = 0;
}

void* PointerList::NextObject(ListPosition& position) const {
    if (!position) return nullptr;
    void* object = position->object;
    // Moving on before returning lets the caller remove the node just visited; removing the next
    // one would leave position dangling.
    position = position->next;
    return object;
}

void* PointerList::ObjectAt(ListPosition position) const { return position ? position->object : nullptr; }

ListPosition PointerList::Find(void* object) const {
    for (PointerListNode* node = first; node; node = node->next)
        if (node->object == object) return node;
    return nullptr;
}

PointerListNode* PointerList::ObtainNode() {
    if (cacheTop) {
        PointerListNode* node = cacheTop;
        cacheTop = node->next;
        --cachedCount;
        return node;
    }
    // Asked only once the spares are gone, so a planned failure meets real allocations and not
    // reused nodes.
    if (fault::FailNodeAllocation()) return nullptr;
    PointerListNode* node = new (std::nothrow) PointerListNode;
    if (node) fault::CountNodeAllocation();
    return node;
}

void PointerList::Link(PointerListNode* node) {
    node->next = nullptr;
    node->previous = last;
    if (last)
        last->next = node;
    else
        first = node;
    last = node;
    ++count;
}

void PointerList::Unlink(PointerListNode* node) {
    if (node->previous)
        node->previous->next = node->next;
    else
        first = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        last = node->previous;
    --count;
}

void PointerList::Recycle(PointerListNode* node) {
    // With ten spares already kept, the next returned node is freed.
    if (cachedCount < cacheCapacity) {
        node->next = cacheTop;
        cacheTop = node;
        ++cachedCount;
    } else {
        fault::CountNodeFree();
        delete node;
    }
}

ListPosition PointerList::Append(void* object) {
    PointerListNode* node = ObtainNode();
    if (!node) return nullptr;
    node->object = object;
    Link(node);
    return node;
}

BOOL PointerList::AppendAll(const PointerList& other) {
    // Appending a list to itself walks only the nodes it had to begin with.
    PointerListNode* node = other.first;
    // When a list of three is appended to itself, left stops the walk after three; following next
    // alone would keep meeting the new nodes.
    for (int32_t left = other.count; left > 0 && node; --left, node = node->next)
        if (!Append(node->object)) return FALSE;
    return TRUE;
}

void* PointerList::Remove(ListPosition position) { return RemoveInto(position, *this); }

void* PointerList::RemoveInto(ListPosition position, PointerList& keeper) {
    if (!position) return nullptr;
    // Read first, because Recycle may free the node.
    void* object = position->object;
    Unlink(position);
    keeper.Recycle(position);
    return object;
}

// On an empty list first is null, which Remove answers with null.
void* PointerList::TakeFirst() { return Remove(first); }

void PointerList::Clear() {
    PointerListNode* node = first;
    while (node) {
        PointerListNode* next = node->next;
        fault::CountNodeFree();
        delete node;
        node = next;
    }
    first = last = nullptr;
    count = 0;
}

ListPosition PointerList::MoveTo(ListPosition position, PointerList& destination) {
    if (!position) return nullptr;
    // The position must be in this list, since Unlink adjusts this list's ends and count. With the
    // list itself as destination, the node just becomes the last.
    Unlink(position);
    destination.Link(position);
    return position;
}

}  // namespace qm
