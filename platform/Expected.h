// A value, or the cause it could not be had for: the one way a failure
// travels inside the portable core, from the platform's reads up to the
// joiners. HRESULTs begin where an interface names them.
#pragma once

#include <utility>

namespace qm {

// The value of a call that gives nothing but success.
struct Nothing {};

template <class T, class E>
class [[nodiscard]] Expected {
public:
    // A value: no failure.
    Expected(T got) : value(std::move(got)) {}  // NOLINT: implicit, as a return value
    // A failure with its cause; the value is T{}.
    static Expected Failure(E cause) {
        Expected result{T{}};
        result.error = std::move(cause);
        result.failed = true;
        return result;
    }

    bool Ok() const { return !failed; }
    explicit operator bool() const { return Ok(); }
    // T{} after a failure.
    const T& Value() const { return value; }
    // E{} while all went well.
    const E& Error() const { return error; }

private:
    T value{};
    E error{};
    bool failed = false;
};

}  // namespace qm
