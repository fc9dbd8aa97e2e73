// What a call on a file gave: its value, or the cause it failed for. The one
// way a failure travels inside the portable core, from the platform's reads
// up to the joiners; HRESULTs begin where an interface names them.
#pragma once

#include "platform/FileError.h"

namespace qm {

template <class T>
class [[nodiscard]] FileResult {
public:
    // A value: no failure.
    FileResult(T got) : value(got) {}  // NOLINT: implicit, as a return value
    // A failure with its cause; the value is T{}.
    static FileResult Failure(const FileError& cause) {
        FileResult result{T{}};
        result.error = cause;
        return result;
    }

    bool Ok() const { return !error.Failed(); }
    explicit operator bool() const { return Ok(); }
    // T{} after a failure.
    const T& Value() const { return value; }
    // No cause while all went well.
    const FileError& Error() const { return error; }

private:
    T value{};
    FileError error;
};

}  // namespace qm
