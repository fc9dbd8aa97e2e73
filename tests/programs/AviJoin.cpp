// qm_avi_join LIST OUT
//
// Writes the virtual AVI file that the AVI joiner makes of the segments of
// LIST into OUT, read in pieces of odd sizes so that reads cross every
// boundary of the virtual file, each after a Seek. The end-to-end checks
// hold the tool's output against it.
#include <cstdio>
#include <vector>

#include "joiners/AviSegmentJoiner.h"
#include "core/ReadSegmentList.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qm_avi_join LIST OUT\n");
        return 2;
    }
    qm::SegmentList list;
    if (FAILED(qm::ReadSegmentList(argv[1], &list))) {
        std::fprintf(stderr, "qm_avi_join: cannot read the list %s\n", argv[1]);
        return 1;
    }
    qm::AviSegmentJoiner joiner;
    const HRESULT hr = joiner.Build(list);
    if (hr != S_OK) {
        std::fprintf(stderr, "qm_avi_join: Build failed with 0x%08x\n", static_cast<unsigned>(hr));
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "qm_avi_join: cannot create %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> piece(1 << 20);
    int64_t done = 0;
    bool ok = true;
    for (uint32_t ask = 4093; done < joiner.TotalLength(); ask = ask * 3 % (1 << 20) + 1) {
        uint32_t delivered = 0;
        if (joiner.Seek(done) != S_OK || joiner.Read(piece.data(), ask, &delivered) != S_OK || delivered == 0 ||
            std::fwrite(piece.data(), 1, delivered, out) != delivered) {
            ok = false;
            break;
        }
        done += delivered;
    }
    if (std::fclose(out) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "qm_avi_join: reading or writing failed at %lld\n", static_cast<long long>(done));
    return ok ? 0 : 1;
}
