// A variable changed for the length of a scope: a flag that says a tick or a
// command runs, a depth counter. The old value comes back on every way out,
// a failure's included, so no caller needs a try block for it.
#pragma once

#include <utility>

namespace loopdeck {

template <class T>
class CScopedChange {
public:
    CScopedChange(T& variable, T value)
        : m_variable(variable), m_old(std::exchange(variable, std::move(value))) {}
    ~CScopedChange() { m_variable = std::move(m_old); }
    CScopedChange(const CScopedChange&) = delete;
    CScopedChange& operator=(const CScopedChange&) = delete;

private:
    T& m_variable;
    T m_old;
};

} // namespace loopdeck
