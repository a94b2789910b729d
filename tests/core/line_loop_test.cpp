// The hot loop converts whole lines where they lie: it finds the line feeds
// 16 bytes at a time, reads both fields, retimes and writes the frames, and
// copies a short rest 16 bytes at a time when the source may be read that
// far. Each of those steps has edges of its own (a line feed at either end
// of a 16-byte window, frames at every digit count, results that clamp or
// wrap, a rest just shorter or longer than a wide copy, a block that ends
// just after a line); whatever the cut, every line must come out as the
// reference model says.

#include "line_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output_buffer.h"
#include "reference_model.h"

namespace tempiro {
namespace {

struct SourceLine {
    std::string text;  // without its line end
    bool head;         // of the "{start}{end}" layout
};

// Frames at each change of digit count, with both signs.
std::vector<std::int64_t> BoundaryFrames() {
    std::vector<std::int64_t> frames = {0, 2147483647, -2147483648LL};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
        for (const std::int64_t value : {power - 1, power, power + 1}) {
            frames.push_back(value);
            frames.push_back(-value);
        }
    }
    return frames;
}

// Every kind of line the field rule tells apart, rests on either side of
// what is copied 16 bytes at a time, and lines of every length in a range,
// so that the windows of the line-feed search fall at every place in a line.
std::vector<SourceLine> Lines() {
    std::vector<SourceLine> lines;
    const std::vector<std::int64_t> frames = BoundaryFrames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string start = std::to_string(frames[i]);
        const std::string end = std::to_string(frames[(i * 7 + 3) % frames.size()]);
        lines.push_back({"{" + start + "}{" + end + "}text " + std::to_string(i), true});
    }
    const std::string rest64(64, 'r');
    for (const std::size_t length : {0, 1, 15, 16, 17, 47, 48, 63, 64, 65, 100, 300, 20000})
        lines.push_back({"{1200}{1300}" + std::string(length, 'x'), true});
    // Every even length from 100 on: the 16-byte windows fall everywhere.
    for (std::size_t length = 100; length < 230; length += 2)
        lines.push_back({"{" + std::to_string(length) + "}{9}" + std::string(length, 'w'), true});
    for (const std::size_t length : {0, 1, 63, 64, 65})
        lines.push_back({std::string(length, 'y'), false});
    const SourceLine others[] = {
        {"{DEFAULT}{1500}kept start", true},
        {"{1500}{}open end", true},
        {"{}{}", true},
        {"{ -}{7}sign without a digit", true},
        {"{00012}{+000034}leading zeros and a plus", true},
        {"{ \t12}{  -13}white space before the digits", true},
        {"{12 }{13x}after the digits", true},
        {"{123456789012}{1}more than 32 bits", true},
        {"{1}{2}", true},
        {"{1}{2}}", true},
        {"{{1}{2}x", true},  // a start field "{1" without a digit
        {"{100}Text", false},
        {"{100}", false},
        {"{100}{200", false},
        {"{100", false},
        {"{", false},
        {"Text{1}{2}", false},
        {" {1}{2}x", false},
        {std::string("{1\0}{2}\0x", 9), true},
    };
    lines.insert(lines.end(), std::begin(others), std::end(others));
    return lines;
}

// The block the loop reads: each line with its end, the ends taken in turn
// from LF, CR LF and a CR before CR LF; sometimes an empty line between.
struct Block {
    std::string bytes;
    std::vector<std::size_t> lineStarts;  // and the block's end last
    std::string expected;                 // for the lines from a start on
    std::vector<std::size_t> expectedStarts;
    std::vector<std::int64_t> headsBefore;  // heads among the lines before each start
};

Block MakeBlock(const std::vector<SourceLine>& lines, int copies, const reference::Params& model) {
    static const char* const kEnds[] = {"\n", "\r\n", "\r\r\n"};
    Block block;
    std::int64_t heads = 0;
    std::size_t n = 0;
    const auto add = [&](const std::string& text, bool head, const char* lineEnd) {
        block.lineStarts.push_back(block.bytes.size());
        block.expectedStarts.push_back(block.expected.size());
        block.headsBefore.push_back(heads);
        block.bytes += text;
        block.bytes += lineEnd;
        // A CR before the CR LF belongs to the line.
        const std::string line = std::string(lineEnd) == "\r\r\n" ? text + "\r" : text;
        block.expected += reference::Line(line, model) + "\r\n";
        heads += head ? 1 : 0;
    };
    for (int copy = 0; copy < copies; ++copy) {
        for (const SourceLine& line : lines) {
            add(line.text, line.head, kEnds[n % 3]);
            if (n % 11 == 0) add("", false, kEnds[(n / 11) % 3]);
            ++n;
        }
    }
    block.lineStarts.push_back(block.bytes.size());
    block.expectedStarts.push_back(block.expected.size());
    block.headsBefore.push_back(heads);
    return block;
}

// [from, to) of `bytes` in memory of exactly that size, so that a read past
// either end is a fault the address sanitizer reports.
std::unique_ptr<char[]> ExactCopy(const std::string& bytes, std::size_t from, std::size_t to) {
    auto copy = std::make_unique<char[]>(to - from);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from),
              bytes.begin() + static_cast<std::ptrdiff_t>(to), copy.get());
    return copy;
}

struct ParamsCase {
    const char* name;
    RetimeParams params;
    Rounding rounding;
    reference::Params model;
};

std::vector<ParamsCase> ParamsCases() {
    const auto model = [](double from, double to, std::int32_t offset, reference::Round round) {
        reference::Params p;
        p.sourceFps = from;
        p.destFps = to;
        p.offset = offset;
        p.round = round;
        return p;
    };
    using reference::Round;
    return {
        {"ntscToFilm",
         {29.97, 23.976, 0},
         Rounding::Truncate,
         model(29.97, 23.976, 0, Round::Truncate)},
        // Frames stand as they are: every digit count is written.
        {"same", {1, 1, 0}, Rounding::Truncate, model(1, 1, 0, Round::Truncate)},
        {"palWithOffset", {25, 24, -3}, Rounding::Truncate, model(25, 24, -3, Round::Truncate)},
        // Results beyond 32 bits clamp, or wrap when the offset takes them there.
        {"clamps", {0.001, 1000, 0}, Rounding::Truncate, model(0.001, 1000, 0, Round::Truncate)},
        {"wraps", {1, 1, 2147483647}, Rounding::Truncate, model(1, 1, 2147483647, Round::Truncate)},
        // 0 / 0 is NaN, which reads 0; the others are infinite and clamp.
        {"noSourceRate", {0, 25, 0}, Rounding::Truncate, model(0, 25, 0, Round::Truncate)},
        {"nearest", {29.97, 23.976, 5}, Rounding::Nearest, model(29.97, 23.976, 5, Round::Nearest)},
    };
}

// Every start line and several ends: the 16-byte windows fall at every
// place in the lines, and the last lines of a range end it at every
// distance from its end, where a wide copy may not read on.
TEST(LineLoop, EveryCutOfABlockGivesTheModelsBytes) {
    const std::vector<SourceLine> lines = Lines();
    for (const ParamsCase& c : ParamsCases()) {
        // Three copies: long ranges from every start.
        const Block block = MakeBlock(lines, 3, c.model);
        const std::size_t total = block.lineStarts.size() - 1;
        for (std::size_t first = 0; first < 80; ++first) {
            for (const std::size_t last : {total, total - 1, total - 7, first + 1, first + 130}) {
                if (last <= first || last > total) continue;
                SCOPED_TRACE(std::string(c.name) + ", lines " + std::to_string(first) + " to " +
                             std::to_string(last));
                const std::size_t from = block.lineStarts[first];
                const std::size_t to = block.lineStarts[last];
                const auto bytes = ExactCopy(block.bytes, from, to);
                OutputBuffer out;
                const line_loop::LineCounts counts = line_loop::ConvertLines(
                    bytes.get(), bytes.get() + (to - from), c.params, CodePage(), c.rounding, out);
                const std::string expected =
                    block.expected.substr(block.expectedStarts[first],
                                          block.expectedStarts[last] - block.expectedStarts[first]);
                ASSERT_EQ(std::string(out.data(), out.size()), expected);
                EXPECT_EQ(counts.lines, static_cast<std::int64_t>(last - first));
                EXPECT_EQ(counts.retimed, block.headsBefore[last] - block.headsBefore[first]);
            }
        }
    }
}

// A block of whole lines that ends without its last line feed leaves that
// line to the caller; an empty range or one without a line feed is no line.
TEST(LineLoop, BytesAfterTheLastLineFeedAreNotALine) {
    const reference::Params model;
    const RetimeParams params{29.97, 23.976, 0};
    const std::vector<std::vector<std::string>> blocks = {
        {}, {"{1000}{2000}a"}, {std::string(200, 'q'), "{5}{6}"}};
    for (const std::string& tail :
         {std::string(), std::string("{10}{20}no end"), std::string(70, 'z'), std::string("\r")}) {
        for (const std::vector<std::string>& lines : blocks) {
            std::string bytes;
            std::string expected;
            for (const std::string& line : lines) {
                bytes += line + "\n";
                expected += reference::Line(line, model) + "\r\n";
            }
            SCOPED_TRACE(std::to_string(lines.size()) + " lines, tail " +
                         std::to_string(tail.size()));
            bytes += tail;
            const auto copy = ExactCopy(bytes, 0, bytes.size());
            OutputBuffer out;
            const line_loop::LineCounts counts = line_loop::ConvertLines(
                copy.get(), copy.get() + bytes.size(), params, CodePage(), Rounding::Truncate, out);
            EXPECT_EQ(std::string(out.data(), out.size()), expected);
            EXPECT_EQ(counts.lines, static_cast<std::int64_t>(lines.size()));
        }
    }
}

// The streaming converter's way: one line at a time, read up to its end.
TEST(LineLoop, OneLineAtATimeGivesTheModelsBytes) {
    for (const ParamsCase& c : ParamsCases()) {
        for (const SourceLine& line : Lines()) {
            SCOPED_TRACE(std::string(c.name) + ": " + line.text);
            const auto bytes = ExactCopy(line.text, 0, line.text.size());
            OutputBuffer out;
            line_loop::LineCounts counts;
            line_loop::EmitLine(bytes.get(), bytes.get() + line.text.size(), c.params, CodePage(),
                                c.rounding, out, counts);
            ASSERT_EQ(std::string(out.data(), out.size()),
                      reference::Line(line.text, c.model) + "\r\n");
            EXPECT_EQ(counts.lines, 1);
            EXPECT_EQ(counts.retimed, line.head ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace tempiro
