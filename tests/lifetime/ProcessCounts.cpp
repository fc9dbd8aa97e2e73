/*
 * Takes a snapshot of the process by probing handle values and walking its address space, then
 * describes how two snapshots differ. Since looks values up by binary search, which relies on the
 * probe having stored them in ascending order.
 */
#include "tests/lifetime/ProcessCounts.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>

namespace qm::test {

namespace {

// Handle values are multiples of 4 from the start of the table.
std::vector<uintptr_t> OpenHandleValues() {
    std::vector<uintptr_t> open;
    // Probes 65535 candidates, 4 to 0x3FFFC; a handle with a higher value is not found.
    for (ULONG_PTR value = 4; value < 0x40000; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) open.push_back(value);
    }
    return open;
}

std::string KindOf(uintptr_t value) {
    using Query = NTSTATUS(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    // Aligned because it is read as a structure holding a pointer; the name's characters land in
    // this same buffer, behind the structure.
    alignas(8) unsigned char info[512] = {};
    ULONG length = 0;
    if (query == nullptr ||
        query(reinterpret_cast<HANDLE>(value), ObjectTypeInformation, info, sizeof info, &length) < 0)
        return "?";
    const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(info);
    std::string name;
    // Length is in bytes of UTF-16, so "Event" has 10 and gives 5 characters.
    for (USHORT i = 0; i < type->TypeName.Length / 2; ++i) name += static_cast<char>(type->TypeName.Buffer[i]);
    return name;
}

int64_t CommittedPrivateBytes() {
    int64_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    const char* at = nullptr;
    // Each step starts where the last region ended, until VirtualQuery fails beyond the user
    // address space; the check on next stops a walk that would wrap round. Mapped files and module
    // images are not MEM_PRIVATE and stay out of the total.
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += static_cast<int64_t>(region.RegionSize);
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

}  // namespace

ProcessCounts ProcessCounts::Now() {
    ProcessCounts c;
    c.handleValues = OpenHandleValues();
    DWORD count = 0;
    c.handles = GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0
                    ? static_cast<long>(count)
                    : static_cast<long>(c.handleValues.size());
    c.committedBytes = CommittedPrivateBytes();
    return c;
}

std::string ProcessCounts::Since(const ProcessCounts& earlier) const {
    char text[96];
    std::snprintf(text, sizeof text, "handles %+ld, committed %+lld KiB", handles - earlier.handles,
                  static_cast<long long>((committedBytes - earlier.committedBytes) / 1024));
    std::string out = text;
    std::string kinds;
    int listed = 0;
    for (uintptr_t value : handleValues) {
        // Only values are compared: a handle closed and replaced by another with the same value is
        // not listed. KindOf asks about the value now, so one closed since the snapshot shows as
        // "?".
        if (std::binary_search(earlier.handleValues.begin(), earlier.handleValues.end(), value)) continue;
        if (++listed > 8) {
            kinds += ", ...";
            break;
        }
        kinds += (kinds.empty() ? "" : ", ") + KindOf(value);
    }
    if (!kinds.empty()) out += " (new: " + kinds + ")";
    return out;
}

}  // namespace qm::test
