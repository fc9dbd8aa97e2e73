// An allocator for the nodes of a standard list that the tests can make
// fail, and that counts what it allocates and frees, as PointerList's nodes
// are counted.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "platform/ResourceFaults.h"

namespace qm {

// Stateless: every instance frees what any other allocated, so lists that
// use it can splice nodes between them. A planned failure throws
// std::bad_alloc like any failed allocation.
template <typename T>
class NodeAllocator {
public:
    using value_type = T;

    NodeAllocator() noexcept = default;
    template <typename U>
    NodeAllocator(const NodeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (fault::FailNodeAllocation()) throw std::bad_alloc();
        T* nodes = std::allocator<T>().allocate(n);
        fault::CountNodeAllocation();
        return nodes;
    }
    void deallocate(T* nodes, std::size_t n) noexcept {
        fault::CountNodeFree();
        std::allocator<T>().deallocate(nodes, n);
    }
};

template <typename T, typename U>
bool operator==(const NodeAllocator<T>&, const NodeAllocator<U>&) noexcept {
    return true;
}
template <typename T, typename U>
bool operator!=(const NodeAllocator<T>&, const NodeAllocator<U>&) noexcept {
    return false;
}

}  // namespace qm
