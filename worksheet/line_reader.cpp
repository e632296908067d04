#include "worksheet/line_reader.h"

namespace loopdeck::worksheet {

CLineReader::CLineReader(IByteSource& source, std::size_t blockSize)
    : m_source(source), m_block(new char[blockSize]), m_blockSize(blockSize) {}

bool CLineReader::Fill() {
    m_pos = m_len = 0;
    m_failed = false;
    if (m_atEnd || GaveUp())
        return false;
    const std::ptrdiff_t got = m_source.Read(m_block.get(), m_blockSize);
    if (got > 0) {
        m_len = static_cast<std::size_t>(got);
        m_failedReads = 0;
        return true;
    }
    if (got == 0) {
        m_atEnd = true;
    } else {
        m_failed = true;
        ++m_failedReads;
        m_error = m_source.Error();
    }
    return false;
}

bool CLineReader::More() {
    if (m_pos < m_len)
        return true;
    if (m_atEnd || GaveUp())
        return false;
    // A failed read still counts as more to read, up to the limit: the next
    // attempt may succeed.
    return Fill() || (!m_atEnd && !GaveUp());
}

void CLineReader::SkipPartner(char partner) {
    if (m_pos == m_len && !Fill())
        return; // the end (or a failure) right after the line end
    if (m_block[m_pos] == partner)
        ++m_pos;
}

std::string_view CLineReader::NextLine() {
    m_line.clear();
    bool spanning = false;
    for (;;) {
        if (m_pos == m_len && !Fill()) {
            if (m_failed) {
                m_line.clear();
                return {};
            }
            return m_line; // the last line, without a line end
        }
        const char* block = m_block.get();
        std::size_t i = m_pos;
        // Line ends are the only bytes of interest, and both lie below '\r'+1:
        // one comparison per byte passes over everything else.
        while (i < m_len && (static_cast<unsigned char>(block[i]) > '\r' ||
                             (block[i] != '\r' && block[i] != '\n')))
            ++i;
        if (i == m_len) {
            m_line.append(block + m_pos, m_len - m_pos);
            m_pos = m_len;
            spanning = true;
            continue;
        }
        const char partner = block[i] == '\r' ? '\n' : '\r';
        if (!spanning && i + 1 < m_len) {
            // The common case: line and line end lie within the block.
            const std::string_view line(block + m_pos, i - m_pos);
            m_pos = i + 1;
            if (block[m_pos] == partner)
                ++m_pos;
            return line;
        }
        m_line.append(block + m_pos, i - m_pos);
        m_pos = i + 1;
        SkipPartner(partner);
        return m_line;
    }
}

int ReadLine(CLineReader& reader, std::string& line) {
    line.assign(reader.NextLine());
    return static_cast<int>(line.size());
}

} // namespace loopdeck::worksheet
