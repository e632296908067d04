// Where the worksheet reader gets its bytes from: a file, bytes in memory,
// or in tests a source that fails where they want it to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace loopdeck::worksheet {

class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Reads up to `size` bytes into `buffer`: the number read, 0 at the end,
    // or -1 when the read failed (Error() then says why).
    virtual std::ptrdiff_t Read(char* buffer, std::size_t size) = 0;
    virtual std::string Error() const { return "read error"; }
};

// Bytes already in memory.
class CMemorySource final : public IByteSource {
public:
    explicit CMemorySource(std::string_view bytes) : m_bytes(bytes) {}

    std::ptrdiff_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, m_bytes.size());
        std::memcpy(buffer, m_bytes.data(), n);
        m_bytes.remove_prefix(n);
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    std::string_view m_bytes;
};

} // namespace loopdeck::worksheet
