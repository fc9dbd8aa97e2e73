// qm_follow_pin NAME OUT STOP [as-set]: creates the registered segment
// source filter, asks it to follow (through ISegmentFollowLoad, or with
// "as-set" through the FollowRecording registry value only), loads NAME and
// copies what its pin's IAsyncReader serves to OUT as it grows: each byte
// the length reports is read and written at once; at the end recorded so far
// a one-byte read waits for the next (OUT "-": standard output, the states
// then on standard error). Once the file STOP exists the
// recording is ended (EndRecording) and the copy finishes at its final
// length. Holds the reader's contract as it goes: total equals available,
// VFW_S_ESTIMATED while growing, S_OK once ended, and never less than before.
// Prints the follow states the info interface gave; exit status 0 when the
// copy is complete and every check held (an unknown mode refused, an end
// asked with nothing followed answered S_FALSE among them).
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <strmif.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "quillmark/Quillmark.h"
#include "platform/LocalMemory.h"
#include "platform/WidePath.h"
#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "framework/TaskMemory.h"

namespace {

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "qm_follow_pin: %s: 0x%08lx\n", what, static_cast<unsigned long>(hr));
    return 1;
}

std::string FollowState(ISegmentSourceInfo* info) {
    LPWSTR text = nullptr;
    const HRESULT hr = info->GetReportText(QM_REPORT_SERVED, 0, QM_TEXT_FOLLOW_STATE, &text);
    qm::TaskMemory<wchar_t> owned(text);
    std::string out;
    if (SUCCEEDED(hr) && owned) qm::Utf8OfWide(owned.Get(), &out);
    return SUCCEEDED(hr) ? "'" + out + "'" : "failed";
}

int Run(LPCWSTR name, LPCWSTR outName, LPCWSTR stopName, bool asSet) {
    qm::ComApartment apartment;
    qm::ComPointer<IBaseFilter> filter;
    HRESULT hr = CoCreateInstance(CLSID_SegmentSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  filter.ReceiveVoid());
    if (FAILED(hr)) return Fail("the filter cannot be created", hr);
    qm::ComPointer<ISegmentFollowLoad> follow;
    hr = filter->QueryInterface(IID_ISegmentFollowLoad, follow.ReceiveVoid());
    if (FAILED(hr)) return Fail("no follow interface", hr);
    // A mode it does not know, and an end with nothing followed, are told apart.
    if ((hr = follow->SetFollowRecording(QM_FOLLOW_NEVER + 1)) != E_INVALIDARG)
        return Fail("SetFollowRecording of an unknown mode", hr);
    if ((hr = follow->EndRecording()) != S_FALSE) return Fail("EndRecording before a load", hr);
    if (!asSet && FAILED(hr = follow->SetFollowRecording(QM_FOLLOW_ALWAYS))) return Fail("SetFollowRecording", hr);
    qm::ComPointer<IFileSourceFilter> source;
    qm::ComPointer<ISegmentSourceInfo> info;
    if (FAILED(hr = filter->QueryInterface(IID_IFileSourceFilter, source.ReceiveVoid())) ||
        FAILED(hr = filter->QueryInterface(IID_ISegmentSourceInfo, info.ReceiveVoid())))
        return Fail("no load or info interface", hr);
    if (FAILED(hr = source->Load(name, nullptr))) return Fail("Load", hr);
    const bool toStdout = std::wstring(outName) == L"-";
    FILE* states = toStdout ? stderr : stdout;
    std::fprintf(states, "loaded: %s\n", FollowState(info.Get()).c_str());

    qm::ComPointer<IEnumPins> pins;
    qm::ComPointer<IPin> pin;
    if (FAILED(hr = filter->EnumPins(pins.Receive())) || pins->Next(1, pin.Receive(), nullptr) != S_OK)
        return Fail("no pin", hr);
    qm::ComPointer<IAsyncReader> reader;
    if (FAILED(hr = pin->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid()))) return Fail("no IAsyncReader", hr);

    if (toStdout) _setmode(_fileno(stdout), _O_BINARY);
    FILE* out = toStdout ? stdout : _wfopen(outName, L"wb");
    if (out == nullptr) return Fail("OUT cannot be made", E_FAIL);
    std::vector<BYTE> buffer(1 << 20);
    LONGLONG done = 0, before = 0;
    bool ended = false, endAsked = false;
    int code = 0;
    for (;;) {
        LONGLONG total = 0, available = 0;
        const HRESULT length = reader->Length(&total, &available);
        if ((length != S_OK && length != VFW_S_ESTIMATED) || total != available || total < before ||
            (ended && length != S_OK)) {
            std::fprintf(stderr, "qm_follow_pin: Length 0x%08lx total %lld available %lld after %lld\n",
                         static_cast<unsigned long>(length), static_cast<long long>(total),
                         static_cast<long long>(available), static_cast<long long>(before));
            code = 1;
            break;
        }
        before = total;
        ended = length == S_OK;
        while (done < total) {
            const LONG want = static_cast<LONG>(std::min<LONGLONG>(static_cast<LONGLONG>(buffer.size()), total - done));
            if ((hr = reader->SyncRead(done, want, buffer.data())) != S_OK) {
                code = Fail("SyncRead of recorded bytes", hr);
                break;
            }
            std::fwrite(buffer.data(), 1, static_cast<size_t>(want), out);
            std::fflush(out);
            done += want;
        }
        if (code != 0 || ended) break;
        if (!endAsked && GetFileAttributesW(stopName) != INVALID_FILE_ATTRIBUTES) {
            std::fprintf(states, "before the end: %s\n", FollowState(info.Get()).c_str());
            endAsked = true;
            if ((hr = follow->EndRecording()) != S_OK) return Fail("EndRecording", hr);
            continue;
        }
        // At the end recorded so far: the read waits its while for the next byte.
        hr = reader->SyncRead(done, 1, buffer.data());
        if (hr == S_OK) {
            std::fwrite(buffer.data(), 1, 1, out);
            std::fflush(out);
            ++done;
        } else if (hr != S_FALSE) {
            code = Fail("SyncRead past the end", hr);
            break;
        }
    }
    if (!toStdout) std::fclose(out);
    std::fprintf(states, "ended: %s, %lld bytes\n", FollowState(info.Get()).c_str(), static_cast<long long>(done));
    return code;
}

}  // namespace

int main() {
    int count = 0;
    const qm::LocalMemory<LPWSTR> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    LPWSTR* args = arguments.Get();
    if (args == nullptr || count < 4 || count > 5 || (count == 5 && std::wstring(args[4]) != L"as-set")) {
        std::fprintf(stderr, "usage: qm_follow_pin NAME OUT STOP [as-set]\n");
        return 2;
    }
    const int code = Run(args[1], args[2], args[3], count == 5);
    std::fflush(stdout);
    return code;
}
