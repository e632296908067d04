#include "worksheet/line_reader.h"

#include <algorithm>

namespace loopdeck::worksheet {

CLineReader::CLineReader(IByteSource& source, std::size_t blockSize, std::size_t lineLimit)
    : m_source(source), m_block(new char[blockSize]), m_blockSize(blockSize),
      m_lineLimit(lineLimit) {}

bool CLineReader::Fill() {
    m_pos = m_len = 0;
    if (m_atEnd || m_failed)
        return false;
    const std::ptrdiff_t got = m_source.Read(m_block.get(), m_blockSize);
    if (got > 0) {
        m_len = static_cast<std::size_t>(got);
        return true;
    }
    if (got == 0) {
        m_atEnd = true;
    } else {
        m_failed = true;
        m_error = m_source.Error();
    }
    return false;
}

bool CLineReader::More() {
    return m_pos < m_len || Fill();
}

void CLineReader::SkipPartner(char partner) {
    if (m_pos == m_len && !Fill())
        return; // the end (or a failure) right after the line end
    if (m_block[m_pos] == partner)
        ++m_pos;
}

void CLineReader::Add(std::string_view piece, ILineSink* sink, LineView& line) {
    line.length += piece.size();
    if (line.streamed) {
        if (m_line.size() < kHeadBytes)
            m_line.append(piece.substr(0, kHeadBytes - m_line.size()));
        sink->Piece(piece);
        return;
    }
    if (sink == nullptr || line.length <= m_lineLimit) {
        m_line.append(piece);
        return;
    }
    // From here on the line streams: what was held goes first.
    line.streamed = true;
    sink->Piece(m_line);
    sink->Piece(piece);
    if (m_line.size() < kHeadBytes)
        m_line.append(piece.substr(0, kHeadBytes - m_line.size()));
    m_line.resize(std::min(m_line.size(), kHeadBytes));
}

LineView CLineReader::NextLine(ILineSink* sink) {
    m_line.clear();
    LineView line;
    bool spanning = false;
    for (;;) {
        if (m_pos == m_len && !Fill()) {
            if (m_failed) {
                m_line.clear();
                return {{}, line.length, line.streamed, true};
            }
            line.text = m_line; // the last line, without a line end
            return line;
        }
        const char* block = m_block.get();
        std::size_t i = m_pos;
        // Line ends are the only bytes of interest, and both lie below '\r'+1:
        // one comparison per byte passes over everything else.
        while (i < m_len && (static_cast<unsigned char>(block[i]) > '\r' ||
                             (block[i] != '\r' && block[i] != '\n')))
            ++i;
        const std::string_view piece(block + m_pos, i - m_pos);
        if (i == m_len) {
            Add(piece, sink, line);
            m_pos = m_len;
            spanning = true;
            continue;
        }
        const char partner = block[i] == '\r' ? '\n' : '\r';
        if (!spanning && i + 1 < m_len && (sink == nullptr || piece.size() <= m_lineLimit)) {
            // The common case: line and line end lie within the block.
            m_pos = i + 1;
            if (block[m_pos] == partner)
                ++m_pos;
            return {piece, piece.size(), false, false};
        }
        Add(piece, sink, line);
        m_pos = i + 1;
        SkipPartner(partner);
        line.text = m_line;
        return line;
    }
}

int ReadLine(CLineReader& reader, std::string& line) {
    line.assign(reader.NextLine());
    return static_cast<int>(line.size());
}

} // namespace loopdeck::worksheet
