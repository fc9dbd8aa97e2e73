// Any bytes as the head or tail window of a byte-joined stream and as a
// video stream's first payload: no read outside them, bounded payload, and a
// picture size only where a header gave a whole one.
#include <vector>

#include "core/PesTimestamps.h"
#include "core/PictureHeaders.h"
#include "tests/fuzz/FuzzInput.h"

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that reads past the end are caught.
    const std::vector<uint8_t> bytes(data, data + size);
    for (PesLayout layout : {PesLayout::Packs, PesLayout::Transport188, PesLayout::Transport192}) {
        PesWindow window;
        window.origin = size > 0 ? data[0] : 0;
        ScanPesWindow(bytes.data(), bytes.size(), layout, true, &window);
        fuzz::Expect(window.video.size() <= kMaxVideoBytes, "gathered more video payload than its bound");
        fuzz::Expect(window.video.size() <= size, "gathered more video payload than the window holds");
        fuzz::Expect(!window.hasTime || window.firstTime < kTimeWrap, "a time stamp past 33 bits");
        PictureFacts picture;
        if (FindPictureFacts(window.video.data(), window.video.size(), VideoCoding::Either, &picture))
            fuzz::Expect(picture.width > 0 && picture.height > 0, "a picture of no size");
    }
    for (VideoCoding coding : {VideoCoding::Mpeg, VideoCoding::H264}) {
        PictureFacts picture;
        if (FindPictureFacts(bytes.data(), bytes.size(), coding, &picture)) {
            fuzz::Expect(picture.width > 0 && picture.height > 0, "a picture of no size");
            fuzz::Expect(picture.width <= 8192 * 16 && picture.height <= 2 * 8192 * 16, "a picture past the bound");
            fuzz::Expect((picture.rateNumerator == 0) == (picture.rateDenominator == 0), "half a frame rate");
        }
    }
    return 0;
}
