// Splits a worksheet into lines, reading its bytes in large blocks.
//
// A line ends at CR LF or LF CR (one line end each), and also at a CR or an LF
// alone, so that a worksheet edited with a Unix editor (LF) or an old Mac one
// (CR) reads line by line. The last line needs no line end.
//
// Memory stays bounded whatever the input: a line longer than the reader's
// limit is not held but handed to a sink piece by piece as it is read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "worksheet/byte_source.h"

namespace loopdeck::worksheet {

// Receives the bytes of a line that is too long to hold, as they are read.
class ILineSink {
public:
    virtual ~ILineSink() = default;
    virtual void Piece(std::string_view bytes) = 0;
};

struct LineView {
    // The whole line; for a streamed line only its first kHeadBytes.
    std::string_view text;
    std::size_t length = 0; // the whole line's length in bytes
    bool streamed = false;  // the line went to the sink piece by piece
    bool cut = false;       // a failed read cut the line short: it is not a line
};

class CLineReader {
public:
    static constexpr std::size_t kDefaultBlockSize = 256 * 1024;
    // Lines up to this length are held whole; every line a person writes is
    // far shorter, and the holder of a longer one gets it as it streams.
    static constexpr std::size_t kDefaultLineLimit = 64 * 1024;
    // What a streamed line keeps of its start, for messages.
    static constexpr std::size_t kHeadBytes = 200;

    explicit CLineReader(IByteSource& source, std::size_t blockSize = kDefaultBlockSize,
                         std::size_t lineLimit = kDefaultLineLimit);

    // True while there is more to read: not at the end, and no read failed.
    bool More();
    // The next line without its line end. Lines longer than the limit go to
    // `sink` as they are read; without a sink every line is held whole. The
    // view stays valid until the next call of More or NextLine.
    LineView NextLine(ILineSink* sink);
    std::string_view NextLine() { return NextLine(nullptr).text; }

    // The bytes read but not yet taken, for a caller that takes whole lines
    // itself. Empty between blocks.
    std::string_view Pending() const { return {m_block.get() + m_pos, m_len - m_pos}; }
    // Takes the first `count` bytes of Pending(): whole lines, line ends included.
    void Consume(std::size_t count) { m_pos += count; }

    // A read failed: the reading ends there, since the bytes after the
    // failure would otherwise be read as the rest of the line before it.
    bool Failed() const { return m_failed; }
    const std::string& Error() const { return m_error; }

private:
    bool Fill();
    // Consumes the partner of a line end (LF after CR, CR after LF), if it is next.
    void SkipPartner(char partner);
    // Adds bytes of a line that does not lie whole within one block.
    void Add(std::string_view piece, ILineSink* sink, LineView& line);

    IByteSource& m_source;
    std::unique_ptr<char[]> m_block;
    std::size_t m_blockSize;
    std::size_t m_lineLimit;
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    bool m_atEnd = false;
    bool m_failed = false;
    std::string m_error;
    std::string m_line; // a line that spans two blocks, or a streamed line's head
};

// Reads the next line into `line`, without its line end; returns its length.
// Lets no failure escape: a failed read leaves the line empty.
int ReadLine(CLineReader& reader, std::string& line);

} // namespace loopdeck::worksheet
