// The encodings that editors give worksheets.
//
// Worksheets are 8-bit text, but editors add a UTF-8 byte order mark, and
// Windows editors save "Unicode" as UTF-16 with its own mark. Both are
// recognised from the first bytes: the UTF-8 mark is skipped, and UTF-16 is
// read as UTF-8, so that the names of macros keep their characters. Every
// other part of a line takes ASCII only, so there any other character is
// just as unusable as in an 8-bit file. A surrogate without its partner
// reads as "?".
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
    // One UTF-16 code unit as UTF-8, or nothing for the first half of a
    // surrogate pair; at most four bytes, with a lone first half before it.
    void Unit(unsigned unit, char*& out);
    // Output room that ReadUtf16 needs: what the code units of its reads
    // can give, and what pends from the reads before.
    static constexpr std::size_t kLeastUtf16Room = 7;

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
    unsigned m_high = 0; // the pending high surrogate
    bool m_rawEnded = false;
    // UTF-16 read into a buffer too small for ReadUtf16: what did not fit.
    char m_spill[8] = {};
    std::size_t m_spillPos = 0;
    std::size_t m_spillLen = 0;
    char m_raw16[16 * 1024] = {};
};

} // namespace loopdeck::worksheet
