/*
 * Turns raw bytes into the byte stream that the worksheet reader takes, decoding UTF-16 to UTF-8
 * on the way. Start looks at up to three bytes and picks the encoding; Read then hands out 8-bit
 * text as it is, or sends UTF-16 through ReadUtf16, which calls Unit for each code unit. Bytes
 * that were peeked at, half a code unit or half a surrogate pair are kept in members between
 * calls, so the cuts between raw reads do not show in the output.
 */
#include "worksheet/encoding.h"

#include <algorithm>
#include <cstring>

namespace loopdeck::worksheet {

bool CTextSource::Start() {
    m_started = true;
    // A source may give fewer bytes than asked for, so this goes on until three are there or the
    // end comes.
    while (m_peekLen < 3) {
        const std::ptrdiff_t got = m_raw.Read(m_peek + m_peekLen, 3 - m_peekLen);
        if (got < 0)
            return false;
        if (got == 0) {
            m_rawEnded = true;
            break;
        }
        m_peekLen += static_cast<std::size_t>(got);
    }
    // Where char is signed, 0xEF would read as a negative number and match none of the marks.
    const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(m_peek[i]); };
    if (m_peekLen == 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        m_peekPos = 3;
    } else if (m_peekLen >= 2 &&
               ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        m_encoding = byte(0) == 0xFF ? Encoding::Utf16Le : Encoding::Utf16Be;
        // A third byte already read belongs to the text: after FF FE 41 the 41 stays in the peek
        // buffer as the first half of a code unit.
        m_peekPos = 2;
    }
    return true;
}

std::ptrdiff_t CTextSource::Read(char* buffer, std::size_t size) {
    if (!m_started && !Start())
        return -1;
    if (m_encoding != Encoding::Bytes) {
        // The spill must be empty before anything new is decoded, or later text would overtake it.
        if (m_spillPos == m_spillLen) {
            if (size >= kLeastUtf16Room)
                return ReadUtf16(buffer, size);
            // Too little room for one character and what may pend before it.
            const std::ptrdiff_t got = ReadUtf16(m_spill, sizeof m_spill);
            if (got <= 0)
                return got;
            m_spillLen = static_cast<std::size_t>(got);
            m_spillPos = 0;
        }
        const std::size_t n = std::min(size, m_spillLen - m_spillPos);
        std::memcpy(buffer, m_spill + m_spillPos, n);
        m_spillPos += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    // The peeked bytes go out first, even if that fills only part of the buffer; the next call
    // goes on with the raw source.
    if (m_peekPos < m_peekLen) {
        const std::size_t n = std::min(size, m_peekLen - m_peekPos);
        std::memcpy(buffer, m_peek + m_peekPos, n);
        m_peekPos += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    if (m_rawEnded)
        return 0;
    return m_raw.Read(buffer, size);
}

void CTextSource::Unit(unsigned unit, char*& out) {
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    unsigned point = unit;
    if (m_highSurrogate) {
        m_highSurrogate = false;
        // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (low)
            point = 0x10000 + ((m_high - 0xD800) << 10) + (unit - 0xDC00);
        else
            *out++ = '?'; // a high surrogate standing alone
    }
    // After a lone high surrogate this one becomes the pending half in its turn.
    if (high) {
        m_highSurrogate = true;
        m_high = unit;
        return;
    }
    // A completed pair is at least 0x10000 and so differs from its unit; equality means that no
    // high half came before.
    if (point == unit && low) {
        *out++ = '?'; // a low surrogate standing alone
        return;
    }
    const auto put = [&out](unsigned byte) { *out++ = static_cast<char>(byte); };
    // The smallest range that fits decides the length: 0x20AC takes three bytes, E2 82 AC.
    if (point < 0x80) {
        put(point);
    } else if (point < 0x800) {
        put(0xC0 | point >> 6);
        put(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        put(0xE0 | point >> 12);
        put(0x80 | (point >> 6 & 0x3F));
        put(0x80 | (point & 0x3F));
    } else {
        put(0xF0 | point >> 18);
        put(0x80 | (point >> 12 & 0x3F));
        put(0x80 | (point >> 6 & 0x3F));
        put(0x80 | (point & 0x3F));
    }
}

std::ptrdiff_t CTextSource::ReadUtf16(char* buffer, std::size_t size) {
    // Every two bytes give at most three, and a pending surrogate and odd
    // byte at most four more.
    const std::size_t room =
        std::min(sizeof m_raw16, size >= kLeastUtf16Room ? (size - 4) / 3 * 2 : 0);
    char* out = buffer;
    // A read may yield only half a character. Returning 0 then would tell the caller that the text
    // has ended, so reading goes on until there is output or the end.
    while (out == buffer) {
        std::size_t got = 0;
        if (m_peekPos < m_peekLen) {
            got = m_peekLen - m_peekPos;
            std::memcpy(m_raw16, m_peek + m_peekPos, got);
            m_peekPos = m_peekLen;
        } else if (!m_rawEnded && room > 0) {
            const std::ptrdiff_t n = m_raw.Read(m_raw16, room);
            // Nothing has been decoded in this call yet, so no output is lost with the failure.
            if (n < 0)
                return -1;
            if (n == 0)
                m_rawEnded = true;
            got = static_cast<std::size_t>(n);
        }
        if (got == 0 && (m_rawEnded || room == 0)) {
            // The end: what is left half-read still stands for a character.
            if (m_highSurrogate) {
                // Both leftovers are cleared as they are written, so the next call finds none and
                // returns 0.
                m_highSurrogate = false;
                *out++ = '?';
            }
            if (m_oddByte >= 0) {
                m_oddByte = -1;
                *out++ = '?';
            }
            return out - buffer;
        }
        std::size_t i = 0;
        while (i < got) {
            unsigned first, second;
            if (m_oddByte >= 0) {
                first = static_cast<unsigned>(m_oddByte);
                m_oddByte = -1;
            } else {
                first = static_cast<unsigned char>(m_raw16[i++]);
                if (i == got) {
                    // The last byte has no partner yet and waits for the next read, which takes it
                    // up as the first half.
                    m_oddByte = static_cast<int>(first);
                    break;
                }
            }
            second = static_cast<unsigned char>(m_raw16[i++]);
            Unit(m_encoding == Encoding::Utf16Le ? first | second << 8 : first << 8 | second, out);
        }
    }
    return out - buffer;
}

} // namespace loopdeck::worksheet
