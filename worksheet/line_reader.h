// Splits a worksheet into lines, reading its bytes in large blocks.
//
// A line ends at CR LF or LF CR (one line end each), and also at a CR or an LF
// alone, so that a worksheet edited with a Unix editor (LF) or an old Mac one
// (CR) reads line by line. The last line needs no line end.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "worksheet/file_io.h"

namespace loopdeck::worksheet {

class CLineReader {
public:
    static constexpr std::size_t kDefaultBlockSize = 256 * 1024;
    // Reads that fail one after the other without a byte in between: after
    // this many the reader gives up, so a source that keeps failing cannot
    // keep Load reading forever.
    static constexpr int kMaxFailedReads = 3;

    explicit CLineReader(IByteSource& source, std::size_t blockSize = kDefaultBlockSize);

    // True while there is more to read: not at the end, not given up.
    bool More();
    // The next line without its line end. The view stays valid until the
    // next call of More or NextLine. A read that fails in the middle of a line
    // empties that line.
    std::string_view NextLine();

    bool GaveUp() const { return m_failedReads >= kMaxFailedReads; }
    // Why the last read failed.
    const std::string& Error() const { return m_error; }

private:
    bool Fill();
    // Consumes the partner of a line end (LF after CR, CR after LF), if it is next.
    void SkipPartner(char partner);

    IByteSource& m_source;
    std::unique_ptr<char[]> m_block;
    std::size_t m_blockSize;
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    bool m_atEnd = false;
    bool m_failed = false; // the last Fill failed
    int m_failedReads = 0;
    std::string m_error;
    std::string m_line; // a line that spans two blocks
};

// Reads the next line into `line`, without its line end; returns its length.
// Lets no failure escape: a failed read leaves the line empty.
int ReadLine(CLineReader& reader, std::string& line);

} // namespace loopdeck::worksheet
