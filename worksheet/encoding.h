// The encodings that editors give worksheets.
//
// Worksheets are 8-bit text, but editors add a UTF-8 byte order mark, and
// Windows editors save "Unicode" as UTF-16 with its own mark. Both are
// recognised from the first bytes: the UTF-8 mark is skipped, and UTF-16 is
// read as its 8-bit twin would be, each ASCII character as its byte and any
// other character as "?", which no line kind accepts.
#pragma once

#include <cstddef>
#include <string>

#include "worksheet/byte_source.h"

namespace loopdeck::worksheet {

class CTextSource final : public IByteSource {
public:
    explicit CTextSource(IByteSource& raw) : m_raw(raw) {}

    // Reads the first bytes to recognise the encoding; false when that read
    // failed (Error() says why). Called before anything changes, so that a
    // file that cannot be read leaves everything as it was.
    bool Start();
    std::ptrdiff_t Read(char* buffer, std::size_t size) override;
    std::string Error() const override { return m_raw.Error(); }

private:
    enum class Encoding { Bytes, Utf16Le, Utf16Be };

    std::ptrdiff_t ReadUtf16(char* buffer, std::size_t size);
    // One UTF-16 code unit as the byte of its 8-bit twin, or nothing for the
    // first half of a surrogate pair.
    void Unit(unsigned unit, char*& out);

    IByteSource& m_raw;
    Encoding m_encoding = Encoding::Bytes;
    bool m_started = false;
    // Bytes read to recognise the encoding and not handed out yet.
    char m_peek[4] = {};
    std::size_t m_peekPos = 0;
    std::size_t m_peekLen = 0;
    // UTF-16: a byte whose partner has not been read, and a pending high surrogate.
    int m_oddByte = -1;
    bool m_highSurrogate = false;
    bool m_rawEnded = false;
    // UTF-16 read into a buffer of one byte: what did not fit.
    char m_spill[2] = {};
    std::size_t m_spillPos = 0;
    std::size_t m_spillLen = 0;
    char m_raw16[16 * 1024] = {};
};

} // namespace loopdeck::worksheet
