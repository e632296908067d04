// Worksheet throughput and memory, on a generated worksheet of 1,000 macros
// with 1,000 events each (about 19 MB).
//
//   worksheet_bench --generate FILE [MACROS EVENTS]   writes the worksheet
//   worksheet_bench [FILE] [benchmark flags]          measures it
//
// Without FILE the worksheet is generated into a temporary folder first.
// After the benchmarks a plain summary gives the figures: load and save
// throughput in MB/s (10^6 bytes) and the heap bytes held per event.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "engine/macro_engine.h"
#include "platform/headless/headless_services.h"
#include "worksheet/worksheet.h"

// --- heap accounting ---------------------------------------------------------------
// Every allocation through operator new is counted with the size that malloc
// really reserves for it, plus its chunk header, so "held" means what the
// process holds, slack included.

namespace {

// Stands for the size word glibc's malloc keeps in front of each block, 8 bytes on a 64-bit
// system. A block with 24 usable bytes therefore counts as 32.
constexpr std::size_t kChunkHeader = sizeof(std::size_t);
// Both counters start from constants, so they are ready before any static constructor allocates.
// They are updated without synchronisation, so the figures need allocation to stay on one thread.
std::size_t g_liveBytes = 0;
std::size_t g_peakBytes = 0;

void* Allocate(std::size_t size) {
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // give a non-null pointer even for size 0.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    g_liveBytes += malloc_usable_size(p) + kChunkHeader;
    g_peakBytes = std::max(g_peakBytes, g_liveBytes);
    return p;
}

void Free(void* p) noexcept {
    if (p == nullptr)
        return;
    // The size must be read while the block still exists, hence before free. It is the same sum
    // that Allocate added, so a block's whole life nets to zero.
    g_liveBytes -= malloc_usable_size(p) + kChunkHeader;
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Callers of this form test for null, so the bad_alloc from Allocate is turned into one here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
// The size passed in is ignored: Free asks malloc, which keeps both sides of the count in the same
// measure.
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }

namespace {

namespace fs = std::filesystem;
namespace ws = loopdeck::worksheet;
using loopdeck::CMacroEngine;
using loopdeck::HeadlessServices;
using Clock = std::chrono::steady_clock;

fs::path g_sheet;
fs::path g_scratch;
double g_sheetBytes = 0;

// Results outlive the benchmark functions because the library may enter each one several times
// with different iteration counts. The 1e9 starting times lose to any real run; a benchmark
// filtered out on the command line leaves its 1e9, which the summary shows as 0.0 MB/s.
struct Figures {
    double bestLoadSeconds = 1e9;
    double bestSaveSeconds = 1e9;
    double bestFormatSeconds = 1e9;
    double heldPerEvent = 0;
    double peakPerEvent = 0;
    std::size_t events = 0;
} g_figures;

// A worksheet as a person would record it: short triggers, key and button
// events at screen positions, delays of up to a second.
bool Generate(const fs::path& file, int macros, int events) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr)
        return false;
    // A fixed start makes one build generate the same worksheet every time, so runs can be
    // compared.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat after short cycles, so the lowest eight
        // are dropped before the remainder is taken.
        return (seed >> 8) % below;
    };
    std::fputs("*144\r\n**145\r\n", out);
    for (int m = 0; m < macros; ++m) {
        std::fprintf(out, "***%u,%u\r\n", 16 + next(3), 112 + next(12));
        for (int e = 0; e < events; ++e) {
            // Events 0, 4, 8 and so on use codes 1 or 2, the others 65 to 90. The next field
            // alternates 1 and 0, starting with 1.
            const unsigned key = e % 4 == 0 ? 1 + next(2) : 65 + next(26);
            std::fprintf(out, "%u,%u,%u,%u,%u\r\n", key, e % 2 == 0 ? 1u : 0u, next(1920),
                         next(1080), next(1000));
        }
    }
    // Closing writes out what is still buffered, so a failure there makes the generation fail too.
    return std::fclose(out) == 0;
}

std::size_t CountEvents(const CMacroEngine& engine) {
    std::size_t events = 0;
    for (const auto& macro : engine.Macros())
        events += macro->m_events.size();
    return events;
}

void BM_Load(benchmark::State& state) {
    HeadlessServices services;
    for (auto _ : state) {
        CMacroEngine engine(services);
        // Taken after the engine is built, so its own footprint stays out of the per-event
        // figures. Resetting the peak to this level drops the peaks of earlier iterations.
        const std::size_t before = g_liveBytes;
        g_peakBytes = before;
        const auto start = Clock::now();
        const ws::Result result = ws::Load(g_sheet, engine);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!result.ok) {
            state.SkipWithError(result.error.c_str());
            return;
        }
        g_figures.bestLoadSeconds = std::min(g_figures.bestLoadSeconds, seconds);
        g_figures.events = CountEvents(engine);
        // Overwritten on each iteration, so the summary shows the last load, unlike the times,
        // which keep the minimum. 40,000,000 bytes held for 1,000,000 events would give 40.
        g_figures.heldPerEvent = double(g_liveBytes - before) / double(g_figures.events);
        g_figures.peakPerEvent = double(g_peakBytes - before) / double(g_figures.events);
        state.PauseTiming(); // freeing the macros is not part of the load
        engine.m_macros.clear();
        state.ResumeTiming();
    }
    // The library multiplies this by the iterations and divides by the elapsed time, CPU time by
    // default. The summary uses the steady clock instead, so time spent waiting for the disk shows
    // only there.
    state.counters["MB/s"] = benchmark::Counter(g_sheetBytes / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["held B/event"] = g_figures.heldPerEvent;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prepares the engine for the save and format benchmarks, outside their timed loops. Without a
// loaded sheet they have nothing to measure, so a failure ends the program.
void LoadOnce(CMacroEngine& engine) {
    const ws::Result result = ws::Load(g_sheet, engine);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        std::exit(2);
    }
}

void BM_Save(benchmark::State& state) {
    HeadlessServices services;
    CMacroEngine engine(services);
    LoadOnce(engine);
    // Each iteration saves to this same path, so from the second on a file is already there.
    const fs::path out = g_scratch / "saved.ws";
    for (auto _ : state) {
        const auto start = Clock::now();
        const ws::Result result = ws::Save(out, engine);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!result.ok) {
            state.SkipWithError(result.error.c_str());
            return;
        }
        g_figures.bestSaveSeconds = std::min(g_figures.bestSaveSeconds, seconds);
    }
    state.counters["MB/s"] = benchmark::Counter(g_sheetBytes / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Formatting alone, without the disk: what Save costs before the flush.
void BM_Format(benchmark::State& state) {
    HeadlessServices services;
    CMacroEngine engine(services);
    LoadOnce(engine);
    for (auto _ : state) {
        const auto start = Clock::now();
        std::string bytes = ws::FormatWorksheet(engine);
        // Makes the result count as used, so the optimiser cannot drop the formatting. The string
        // is freed only after the clock has been read.
        benchmark::DoNotOptimize(bytes.data());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        g_figures.bestFormatSeconds = std::min(g_figures.bestFormatSeconds, seconds);
    }
    state.counters["MB/s"] = benchmark::Counter(g_sheetBytes / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Format)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--generate") {
        // Both counts must be given to take effect; with MACROS alone the sheet is still 1,000 by
        // 1,000.
        const int macros = argc >= 5 ? std::atoi(argv[3]) : 1000;
        const int events = argc >= 5 ? std::atoi(argv[4]) : 1000;
        if (!Generate(argv[2], macros, events)) {
            std::perror(argv[2]);
            return 2;
        }
        return 0;
    }
    std::error_code error;
    // The process id keeps runs that overlap in separate folders.
    g_scratch = fs::temp_directory_path() / ("loopdeck-bench-" + std::to_string(getpid()));
    fs::create_directories(g_scratch);
    if (argc >= 2 && argv[1][0] != '-') {
        // FILE is copied before its slot is overwritten, then the program name moves up one place
        // so the benchmark library never sees the path: {bench, FILE, --flag} becomes {bench,
        // --flag}.
        g_sheet = argv[1];
        argv[1] = argv[0];
        ++argv;
        --argc;
    } else {
        g_sheet = g_scratch / "generated.ws";
        if (!Generate(g_sheet, 1000, 1000)) {
            std::perror(g_sheet.c_str());
            return 2;
        }
    }
    // Must be set before the benchmarks run, since their counters and the summary all divide this
    // size by time.
    g_sheetBytes = static_cast<double>(fs::file_size(g_sheet, error));

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The error_code form does not throw on a failed removal, so the summary still prints.
    fs::remove_all(g_scratch, error);

    std::printf("\nfigures for %s (%.1f MB, %zu events), best run of each:\n",
                g_sheet.c_str(), g_sheetBytes / 1e6, g_figures.events);
    // 19 MB with a best time of 0.1 s prints 190.0 MB/s.
    std::printf("  load:   %7.1f MB/s\n", g_sheetBytes / 1e6 / g_figures.bestLoadSeconds);
    std::printf("  save:   %7.1f MB/s (to disk, flushed)\n",
                g_sheetBytes / 1e6 / g_figures.bestSaveSeconds);
    std::printf("  format: %7.1f MB/s (to memory)\n",
                g_sheetBytes / 1e6 / g_figures.bestFormatSeconds);
    std::printf("  held per event after Load: %.2f bytes (peak during Load %.2f)\n",
                g_figures.heldPerEvent, g_figures.peakPerEvent);
    return 0;
}
