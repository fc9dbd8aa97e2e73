// qm_source_info NAME: creates the registered segment source filter, loads
// NAME (taken from the wide command line, so in any language) and prints
// what the filter's info interface tells of the load as one JSON object, in
// the keys `quillmark info --json` uses for the same facts. Exit status 0
// when the interface answered, whatever Load returned.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "quillmark/ISegmentSourceInfo.h"
#include "quillmark/QuillmarkGuids.h"
#include "platform/LocalMemory.h"
#include "platform/WidePath.h"
#include "joiners/LoadReport.h"
#include "core/MediaSubtypes.h"
#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "framework/TaskMemory.h"
#include "tools/JsonReport.h"

namespace {

std::string Utf8(LPCWSTR text) {
    std::string out;
    qm::Utf8OfWide(text, &out);
    return out;
}

// The string goes into its owner before hr is looked at, so it has one on either outcome. A failed
// call or a null string gives an empty string, which is printed as "" and not as null.
std::string TaskText(HRESULT hr, LPWSTR text) {
    qm::TaskMemory<wchar_t> owned(text);
    return SUCCEEDED(hr) && owned ? Utf8(owned.Get()) : std::string();
}

// A negative value stands for unknown: -1 prints as null, while 0 is a real value and prints as 0.
std::string Number(LONGLONG v) { return v < 0 ? "null" : std::to_string(v); }

// Builds the whole object in memory and writes it only at the end, so each return of 1 leaves
// stdout empty. The apartment is declared before the interface pointers and is therefore destroyed
// after them.
int Run(LPCWSTR name) {
    qm::ComApartment apartment;
    qm::ComPointer<IFileSourceFilter> source;
    HRESULT hr = CoCreateInstance(CLSID_SegmentSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSourceFilter,
                                  source.ReceiveVoid());
    if (FAILED(hr)) {
        std::fprintf(stderr, "qm_source_info: the filter cannot be created: 0x%08lx\n", static_cast<unsigned long>(hr));
        return 1;
    }
    // The result is kept but not tested, since a failed load is also something to report. It
    // appears under "load" as a signed decimal: E_FAIL, 0x80004005, prints as -2147467259.
    const HRESULT loaded = source->Load(name, nullptr);
    qm::ComPointer<ISegmentSourceInfo> info;
    hr = source->QueryInterface(IID_ISegmentSourceInfo, info.ReceiveVoid());
    if (FAILED(hr)) {
        std::fprintf(stderr, "qm_source_info: no info interface: 0x%08lx\n", static_cast<unsigned long>(hr));
        return 1;
    }
    LONG result = 0;
    GUID subtype{};
    LONGLONG length = 0;
    ULONG entries = 0, accepted = 0, problem = 0;
    hr = info->GetLoadSummary(&result, &subtype, &length, &entries, &accepted, &problem);
    if (FAILED(hr)) return 1;
    const char* subtypeName = qm::SubtypeName(subtype);
    std::string j = "{\"load\":" + std::to_string(static_cast<long>(loaded));
    j += ",\"result\":" + std::to_string(static_cast<long>(result));
    j += ",\"subtype\":" + (subtypeName ? qm::tool::JsonString(subtypeName) : std::string("null"));
    j += ",\"total_length\":" + std::to_string(length);
    j += ",\"accepted\":" + std::to_string(accepted);
    j += ",\"list_problem\":" + std::to_string(problem);
    // The stream's facts, in the units info gives them.
    LONGLONG duration = -1, frameCount = -1;
    ULONG width = 0, height = 0, rateNumerator = 0, rateDenominator = 0;
    if (FAILED(info->GetReportSummary(QM_REPORT_LAST_ATTEMPT, nullptr, nullptr, nullptr, &duration, nullptr, nullptr,
                                      nullptr)) ||
        FAILED(info->GetReportPictures(QM_REPORT_LAST_ATTEMPT, &width, &height, &rateNumerator, &rateDenominator,
                                       &frameCount)))
        return 1;
    char number[64];
    // Duration counts 100-nanosecond units, 1e7 to the second, so 25000000 prints as 2.5. A
    // negative duration is formatted too, but the next line discards that text.
    std::snprintf(number, sizeof number, "%.9g", duration / 1e7);
    j += ",\"duration\":" + (duration < 0 ? std::string("null") : std::string(number));
    // The buffer can be reused because the duration was already copied into j. A zero denominator
    // is kept out of the division and prints as null; 30000 over 1001 prints as 29.97003.
    std::snprintf(number, sizeof number, "%.9g", rateDenominator ? double(rateNumerator) / rateDenominator : 0.0);
    j += ",\"frame_rate\":" + (rateDenominator ? std::string(number) : std::string("null"));
    j += ",\"frame_width\":" + (width ? std::to_string(width) : std::string("null"));
    j += ",\"frame_height\":" + (height ? std::to_string(height) : std::string("null"));
    j += ",\"frame_count\":" + Number(frameCount);
    j += ",\"entries\":[";
    // One entry that cannot be read abandons the whole report instead of leaving a gap in the
    // array.
    for (ULONG i = 0; i < entries; ++i) {
        ULONG state = 0, reason = 0, check = 0, cause = 0, code = 0;
        LONGLONG size = 0, start = 0, frames = 0;
        if (FAILED(info->GetEntry(i, &state, &reason, &check, &cause, &code, &size, &start, &frames))) return 1;
        LPWSTR path = nullptr, text = nullptr;
        // The call stands in its own statement because the order in which arguments are evaluated
        // is unspecified: nested inside TaskText, path could be read while still null.
        const HRESULT pathResult = info->GetEntryPath(i, &path);
        const std::string pathText = TaskText(pathResult, path);
        const HRESULT textResult = info->GetEntryReasonText(i, &text);
        const std::string reasonText = TaskText(textResult, text);
        if (i) j += ",";
        j += "{\"path\":" + qm::tool::JsonString(pathText);
        j += ",\"state\":" + qm::tool::JsonString(qm::EntryStateText(static_cast<qm::EntryState>(state)));
        j += ",\"reason\":" + qm::tool::JsonString(qm::EntryReasonKey(static_cast<qm::EntryReason>(reason)));
        j += ",\"reason_text\":" + qm::tool::JsonString(reasonText);
        // A cause of 0 means there is none and prints as null, so FileCauseKey is asked only about
        // nonzero values.
        j += ",\"cause\":" +
             (cause ? qm::tool::JsonString(qm::FileCauseKey(static_cast<qm::FileCause>(cause))) : std::string("null"));
        j += ",\"size\":" + Number(size) + ",\"start\":" + Number(start) + ",\"frames\":" + Number(frames) + "}";
    }
    // Past the last entry the interface refuses.
    ULONG state = 0;
    // Valid indexes end at entries - 1, so with no entries index 0 must already be refused.
    // Success or a different error code also ends the run with 1.
    if (info->GetEntry(entries, &state, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != E_INVALIDARG)
        return 1;
    j += "]}\n";
    std::fputs(j.c_str(), stdout);
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    // The argument array and its strings are one allocation, held here until main returns, so
    // args[1] stays valid throughout Run.
    const qm::LocalMemory<LPWSTR> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    LPWSTR* args = arguments.Get();
    // The count includes the program name, so 2 means exactly one NAME. Wrong usage exits with 2,
    // apart from the 1 that Run returns.
    if (args == nullptr || count != 2) {
        std::fprintf(stderr, "usage: qm_source_info NAME\n");
        return 2;
    }
    const int code = Run(args[1]);
    std::fflush(stdout);
    return code;
}
