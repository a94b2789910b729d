// Cost of retiming subtitle lines, on the kinds of line real files hold.
//
// BM_EngineBlock and BM_EngineLines time what a run does with most of a
// file: a block of whole lines converted where they lie by
// line_loop::ConvertLines, a realistic mix of lines or one line repeated. Each
// of their iterations is a block of 1 MiB; ns_per_line is the time per line.
//
// In the others each iteration is one line, so the reported time is the time
// per line. line_loop::EmitLine is how the run's streaming converter writes a
// line it held (the top of a file, a line cut by a block's edge), into an
// output buffer that is reused, so no allocation is timed there.
// AppendRetimedLine is the same field code (line_head.h) behind the
// line-by-line interface of retime.h, appending into a reused string;
// RetimeLine returns a new string per line and therefore also pays for the
// allocation of anything longer than the small-string buffer.

#include <benchmark/benchmark.h>

#include <algorithm>  // count
#include <iterator>   // size
#include <string>
#include <string_view>

#include "code_page.h"
#include "line_loop.h"
#include "output_buffer.h"
#include "retime.h"
#include "retime_params.h"

namespace {

using tempiro::CodePage;
using tempiro::RetimeParams;

// A typical subtitle: two frame fields and a short sentence, 40 bytes.
constexpr std::string_view kSubtitle = "{104312}{104398}I never said I would go.";
static_assert(kSubtitle.size() == 40);

// Formatting tags after the frames and a line break.
constexpr std::string_view kTagged = "{52310}{52401}{y:i}Wait for me!|{c:$00FFFF}Where?";

// A line with no frame numbers: copied through as it is.
constexpr std::string_view kNoMatch = "This line has no frame numbers at all...";

// Shift-JIS text whose second bytes include 0x7D ("}"): "マ" is 83 7D.
constexpr std::string_view kShiftJis =
    "{8812}{8890}\x83\x7D\x83\x7D\x82\xB3\x82\xF1\x81\x41\x82\xA8\x82\xCD\x82\xE6"
    "\x82\xA4\x81\x49|\x83\x7D\x83\x7D\x81\x48";

std::string LongLine() {
    std::string line = "{98765}{98890}";
    const std::string_view sentence = "And then the rain came down over the harbour, ";
    while (line.size() + sentence.size() < 300) line += sentence;
    line.append(300 - line.size(), '.');
    return line;
}

const RetimeParams kParams{29.97, 23.976, 0};

void BM_AppendRetimedLine(benchmark::State& state, std::string line, CodePage codePage) {
    std::string out;
    out.reserve(4 * line.size() + 64);
    for (auto _ : state) {
        out.clear();
        tempiro::AppendRetimedLine(out, line, kParams, codePage);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
    state.SetLabel(std::to_string(line.size()) + " bytes");
}

void BM_EmitLine(benchmark::State& state, std::string line, CodePage codePage) {
    tempiro::OutputBuffer out;
    tempiro::line_loop::LineCounts counts;
    for (auto _ : state) {
        out.Clear();
        tempiro::line_loop::EmitLine(line.data(), line.data() + line.size(), kParams, codePage,
                                     tempiro::Rounding::Truncate, out, counts);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
    state.SetLabel(std::to_string(line.size()) + " bytes");
}

void BM_RetimeLine(benchmark::State& state, std::string line, CodePage codePage) {
    for (auto _ : state) {
        std::string out = tempiro::RetimeLine(line, kParams, codePage);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
    state.SetLabel(std::to_string(line.size()) + " bytes");
}

// A block of 1 MiB of lines as a real file holds them: frame numbers that
// rise and grow from one digit to six, texts of every length, some tags, a
// few lines without frames and a few empty ones. Unlike a block of one line
// repeated, the processor cannot learn where each line's branches go.
std::string MixedBlock() {
    constexpr std::string_view kTexts[] = {
        "Yes.",
        "I never said I would go.",
        "{y:i}Wait for me!|Where?",
        "What doctor a here.|Told right the.",
        "Don't don't they told again!",
        "{c:$00FFFF}Again can't please can't...|Letter it always.",
        "And then the rain came down over the harbour, and nobody came back home."};
    std::uint64_t random = 0x9E3779B97F4A7C15u;
    const auto next = [&random] {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        return random;
    };
    std::string block;
    std::int64_t frame = 1;
    while (block.size() < (std::size_t{1} << 20)) {
        const std::uint64_t pick = next();
        if (pick % 97 == 0) {
            block += "\r\n";
            continue;
        }
        if (pick % 89 == 0) {
            block += "Just a note without frames.\r\n";
            continue;
        }
        frame += static_cast<std::int64_t>(pick % 90) + 2;
        const std::int64_t end = frame + static_cast<std::int64_t>(pick / 90 % 126) + 24;
        block += "{" + std::to_string(frame) + "}{" + std::to_string(end) + "}";
        block += kTexts[pick / 11340 % std::size(kTexts)];
        block += "\r\n";
        frame = end;
        if (frame > 200000) frame = pick % 2000;  // the next episode of a joined file
    }
    return block;
}

// The engine's inner loop: a block of lines converted where they lie into
// one output buffer, as a worker converts a chunk. Time per line.
void BM_EngineBlock(benchmark::State& state, const std::string& block) {
    const auto lines = static_cast<std::int64_t>(std::count(block.begin(), block.end(), '\n'));
    tempiro::OutputBuffer out;
    for (auto _ : state) {
        out.Clear();
        tempiro::line_loop::ConvertLines(block.data(), block.data() + block.size(), kParams, {},
                                         tempiro::Rounding::Truncate, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["ns_per_line"] =
        benchmark::Counter(static_cast<double>(state.iterations() * lines),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A block of one line repeated.
void BM_EngineLines(benchmark::State& state, std::string line) {
    std::string block;
    while (block.size() < (std::size_t{1} << 20)) block.append(line).append("\r\n");
    BM_EngineBlock(state, block);
    state.SetLabel(std::to_string(line.size()) + " bytes");
}

BENCHMARK_CAPTURE(BM_EngineBlock, mixed, MixedBlock());
BENCHMARK_CAPTURE(BM_EngineLines, subtitle, std::string(kSubtitle));
BENCHMARK_CAPTURE(BM_EngineLines, tagged, std::string(kTagged));
BENCHMARK_CAPTURE(BM_EngineLines, nomatch, std::string(kNoMatch));
BENCHMARK_CAPTURE(BM_EngineLines, long300, LongLine());

constexpr CodePage kSingleByte{};
constexpr CodePage kShiftJisPage{CodePage::Kind::ShiftJis};

BENCHMARK_CAPTURE(BM_EmitLine, subtitle, std::string(kSubtitle), kSingleByte);
BENCHMARK_CAPTURE(BM_EmitLine, tagged, std::string(kTagged), kSingleByte);
BENCHMARK_CAPTURE(BM_EmitLine, nomatch, std::string(kNoMatch), kSingleByte);
BENCHMARK_CAPTURE(BM_EmitLine, long300, LongLine(), kSingleByte);
BENCHMARK_CAPTURE(BM_EmitLine, shiftjis, std::string(kShiftJis), kShiftJisPage);

BENCHMARK_CAPTURE(BM_AppendRetimedLine, subtitle, std::string(kSubtitle), kSingleByte);
BENCHMARK_CAPTURE(BM_AppendRetimedLine, tagged, std::string(kTagged), kSingleByte);
BENCHMARK_CAPTURE(BM_AppendRetimedLine, nomatch, std::string(kNoMatch), kSingleByte);
BENCHMARK_CAPTURE(BM_AppendRetimedLine, long300, LongLine(), kSingleByte);
BENCHMARK_CAPTURE(BM_AppendRetimedLine, shiftjis, std::string(kShiftJis), kShiftJisPage);

BENCHMARK_CAPTURE(BM_RetimeLine, subtitle, std::string(kSubtitle), kSingleByte);
BENCHMARK_CAPTURE(BM_RetimeLine, tagged, std::string(kTagged), kSingleByte);
BENCHMARK_CAPTURE(BM_RetimeLine, nomatch, std::string(kNoMatch), kSingleByte);
BENCHMARK_CAPTURE(BM_RetimeLine, long300, LongLine(), kSingleByte);
BENCHMARK_CAPTURE(BM_RetimeLine, shiftjis, std::string(kShiftJis), kShiftJisPage);

}  // namespace

BENCHMARK_MAIN();
