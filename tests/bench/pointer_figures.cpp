// What the pointer's path costs in a worksheet: recordings made through the
// engine on the fake platform, saved with the worksheet writer, measured.
//
//   pointer_figures [SECONDS]      (default 60)
//
// Prints, one line each:
//   - the points that thinning keeps of a circle 200 pixels across drawn in
//     2 s (the record tick's samples, as the recorder hands them on);
//   - for SECONDS of continuous drawing (the left button held, the pointer
//     never at rest), the saved worksheet's size, its event lines and its
//     move lines, with movement recording on and off (off: the drag as
//     repeated press lines, as a recording without paths keeps it).
//
// Two drawings: circles 200 pixels across at 2 s a turn, the path that
// scripts/figures-mouse draws live with xdotool, so that the two figures can
// be held side by side; and a scribble, two slow sweeps with a quick wobble
// on top and a speed that changes all the time, which leaves thinning little
// even motion to stand in for. The pointer's place is set every millisecond
// and read by the record tick every 10 ms, as on a desktop.
//
// Not a test: figures for docs/performance.md. Fails only when a recording
// or a Save does not come out.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <unistd.h>

#include "engine/path_thinner.h"
#include "tests/support/engine_harness.h"
#include "tests/support/engine_test_access.h"
#include "tests/support/fake_platform.h"
#include "worksheet/worksheet.h"

namespace loopdeck::testing {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr KeyCode kLeftButton = 1;
constexpr KeyCode kTrigger = 112; // F1

using PathAt = std::function<Point(double seconds)>;

Point Round(double x, double y) {
    return {static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y))};
}

// Circles 200 pixels across around (500, 635), one turn in 2 s, from the
// rightmost point: the live script's path (inside its probe window).
Point Circles(double t) {
    const double a = 2 * kPi * t / 2.0;
    return Round(500 + 100 * std::cos(a), 635 + 100 * std::sin(a));
}

// Two slow sweeps across the screen and a wobble of 30 pixels at about
// 1.3 turns a second, so the direction and the speed never settle.
Point Scribble(double t) {
    return Round(500 + 300 * std::sin(2 * kPi * t / 7.3) + 30 * std::cos(2 * kPi * t * 1.3),
                 380 + 200 * std::sin(2 * kPi * t / 4.1) + 30 * std::sin(2 * kPi * t * 1.7));
}

// The circle of the thinning's own table test: 200 record ticks, one turn.
std::size_t CirclePointsKept() {
    CPathThinner thinner;
    std::uint32_t tick = 0;
    thinner.Anchor(Round(300, 200), tick);
    std::size_t kept = 0;
    for (int i = 1; i <= 200; ++i) {
        const double a = 2 * kPi * i / 200;
        tick += kRecordIntervalMs;
        if (thinner.Add(Round(200 + 100 * std::cos(a), 200 + 100 * std::sin(a)), tick))
            ++kept;
    }
    if (thinner.Flush())
        ++kept;
    return kept;
}

struct Figures {
    long bytes = 0;
    long eventLines = 0;
    long moveLines = 0;
};

// A drawing of `seconds` recorded with the button held, stored with the
// setup key and saved; the file measured.
std::optional<Figures> RecordDrawing(const PathAt& path, double seconds, bool recordMoves,
                                     const std::string& file) {
    EngineHarness h;
    h.engine.SetRecordMoves(recordMoves);
    h.fake.SetCursor(path(0));
    h.EnterRecording({kTrigger});
    if (!Inside(h.engine).m_bRecording || !Inside(h.engine).m_pCurMacro) {
        std::fputs("pointer_figures: the engine did not start recording\n", stderr);
        return std::nullopt;
    }
    h.fake.Press(kLeftButton);
    const long ms = std::lround(seconds * 1000);
    for (long i = 1; i <= ms; ++i) {
        h.fake.SetCursor(path(static_cast<double>(i) / 1000));
        h.fake.Advance(1);
    }
    h.fake.Release(kLeftButton);
    h.fake.Advance(50);
    h.Combo({h.engine.SetupKey()}, TIMER_RECORD);
    if (Inside(h.engine).m_bRecording) {
        std::fputs("pointer_figures: the setup key did not end the recording\n", stderr);
        return std::nullopt;
    }
    const worksheet::Result saved = worksheet::Save(file, h.engine.ExportWorksheet());
    if (!saved.ok) {
        std::fprintf(stderr, "pointer_figures: %s\n", saved.error.c_str());
        return std::nullopt;
    }
    Figures f;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        f.bytes += static_cast<long>(line.size()) + 1;
        if (line.empty() || line[0] == '*' || line[0] == ';')
            continue;
        ++f.eventLines;
        if (line.rfind("0,0,", 0) == 0)
            ++f.moveLines;
    }
    return f;
}

int Run(double seconds) {
    std::printf("circle 200 pixels across, drawn in 2 s (200 record ticks): %zu points kept (at "
                "most 40)\n",
                CirclePointsKept());
    char folder[] = "/tmp/loopdeck-pointer-figures.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("pointer_figures: mkdtemp");
        return 1;
    }
    const std::string file = std::string(folder) + "/drawing.ws";
    struct Drawing {
        const char* name;
        PathAt path;
    };
    const Drawing drawings[] = {{"circles 200 px across, 2 s a turn", Circles},
                                {"scribble", Scribble}};
    int status = 0;
    std::printf("%.0f s of continuous drawing (left button held), recorded through the engine on "
                "the fake platform and saved:\n",
                seconds);
    for (const Drawing& d : drawings) {
        for (const bool moves : {true, false}) {
            const std::optional<Figures> f = RecordDrawing(d.path, seconds, moves, file);
            if (!f) {
                status = 1;
                continue;
            }
            std::printf("  %-34s movement %-3s  %9ld bytes  %6ld event lines  %6ld move lines\n",
                        d.name, moves ? "on" : "off", f->bytes, f->eventLines, f->moveLines);
        }
    }
    std::remove(file.c_str());
    rmdir(folder);
    return status;
}

} // namespace
} // namespace loopdeck::testing

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    if (!(seconds > 0)) {
        std::fputs("usage: pointer_figures [SECONDS]\n", stderr);
        return 2;
    }
    return loopdeck::testing::Run(seconds);
}
