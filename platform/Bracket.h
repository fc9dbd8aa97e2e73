// A scope guard for a pair of calls: one when the scope begins, its
// counterpart when it ends, whatever way it ends.
#pragma once

namespace qm {

template <typename Held, void (Held::*Begin)(), void (Held::*End)()>
class Bracket {
public:
    explicit Bracket(Held& target) : held(target) { (held.*Begin)(); }
    ~Bracket() { (held.*End)(); }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;

private:
    Held& held;
};

}  // namespace qm
