// Hostile inputs: files a careless or malicious producer can hand us. Each is
// converted twice through ConvertFile and twice through tempiro-cli; every run
// must finish as Converted with the same, exact bytes: written out by hand for
// the cases that pin the rules down, from the reference model otherwise (the
// hand-written ones also hold the model to account). The big ones are made
// here at test time rather than stored.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "code_pages.h"
#include "convert_file.h"
#include "number_rules.h"
#include "reference_model.h"
#include "reliability_support.h"

namespace tempiro {
namespace {

using namespace test_support;

using reference::Charset;

struct HostileInput {
    std::string name;
    std::function<std::string()> source;
    // The destination written out by hand; empty for the model's answer.
    std::function<std::string()> expected;
    reference::Params params{};
    bool viaCli = true;  // tempiro-cli refuses some rates the core accepts
};

void PrintTo(const HostileInput& row, std::ostream* out) { *out << row.name; }

std::function<std::string()> Bytes(std::string bytes) {
    return [bytes = std::move(bytes)] { return bytes; };
}

std::string Repeat(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text.append(piece);
    return text;
}

// The same pseudo-random bytes on every machine.
std::string Binary(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

using namespace std::string_literals;  // "\0" inside literals

const reference::Params kDoubleRate{1.0, 1000.0, 10};
const reference::Params kZeroRates{0.0, 0.0, 5};
const reference::Params kShiftJis{29.97, 23.976, 0, Charset::ShiftJis};

// One input a row, its byte strings split where they read best.
// clang-format off
const HostileInput kInputs[] = {
    {"EmptyFile", Bytes(""), Bytes("")},
    {"OnlyCtrlZ", Bytes("\x1A"), Bytes("")},
    {"CtrlZMidLine", Bytes("{10}{1000}ab\x1A" "cd\r\n{1}{2}x\r\n"), Bytes("{8}{800}ab\r\n")},
    // One line of a mebibyte: it must come through whole (and in linear time,
    // or the test's time limit ends it).
    {"MebibyteOfCrWithoutLf", [] { return std::string(1 << 20, '\r'); },
     [] { return std::string(1 << 20, '\r') + "\r\n"; }},
    {"CrCrLfEndings", Bytes("{100}{200}a\r\r\n{145}{275}b\r\r\n"),
     Bytes("{80}{160}a\r\r\n{115}{219}b\r\r\n")},
    {"MixedEndingsAndEmptyLines",
     Bytes("{100}{200}a\r\n{1000}{10}b\n{1}{145}c\rd\n\r\n\n{-1}{5}e"),
     Bytes("{80}{160}a\r\n{800}{8}b\r\n{0}{115}c\rd\r\n\r\n\r\n{0}{4}e\r\n")},
    {"NoFinalLineEnd", Bytes("{1234}{2997}Hello|World"), Bytes("{987}{2397}Hello|World\r\n")},
    {"ByteOrderMarkBeforeFirstBrace",
     Bytes("\xEF\xBB\xBF{100}{200}first\r\n\xEF\xBB\xBF{100}{200}second\n"),
     Bytes("\xEF\xBB\xBF{80}{160}first\r\n\xEF\xBB\xBF{100}{200}second\r\n")},
    {"OnlyAByteOrderMark", Bytes("\xEF\xBB\xBF"), Bytes("\xEF\xBB\xBF\r\n")},
    // UTF-16: no line starts with a "{" byte, and every LF byte still ends a
    // line, so the bytes come through cut at the LFs but otherwise unchanged.
    {"Utf16File", Bytes("\xFF\xFE{\0" "1\0" "0\0" "0\0" "}\0" "{\0" "2\0" "}\0" "H\0" "i\0"
                        "\r\0" "\n\0" "{\0" "3\0" "}\0" "{\0" "4\0" "}\0" "\r\0" "\n\0"s),
     Bytes("\xFF\xFE{\0" "1\0" "0\0" "0\0" "}\0" "{\0" "2\0" "}\0" "H\0" "i\0" "\r\0" "\r\n"
           "\0{\0" "3\0" "}\0" "{\0" "4\0" "}\0" "\r\0" "\r\n"
           "\0\r\n"s)},
    {"ZeroBytesInText", Bytes("{100}{200}a\0b\n\0\n{100\0" "5}{200}x\n"s),
     Bytes("{80}{160}a\0b\r\n\0\r\n{80}{160}x\r\n"s)},
    {"InvalidUtf8", Bytes("{100}{200}\xC3\x28\xA0\xFF\xFE\n\xC0\xAF{1}{2}\n"),
     Bytes("{80}{160}\xC3\x28\xA0\xFF\xFE\r\n\xC0\xAF{1}{2}\r\n")},
    {"Windows1250Text", Bytes("{1000}{2997}P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2\n"),
     Bytes("{800}{2397}P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2\r\n")},
    // Both clamp to the 32-bit range before they are scaled.
    {"FramesBeyond32And64Bits",
     Bytes("{4294967296}{99999999999999999999999}x\n{-4294967296}{-99999999999999999999999}y\n"),
     Bytes("{1717986917}{1717986917}x\r\n{-1717986918}{-1717986918}y\r\n")},
    // Scaled beyond the 32-bit range: clamped, then the offset wraps around.
    {"ScaledFrameOverflows", Bytes("{3000000}{-3000000}x\n{2147483647}{0}y\n"),
     Bytes("{-2147483639}{-2147483638}x\r\n{-2147483639}{10}y\r\n"), kDoubleRate},
    // 0 / 0 and 1 / 0 * 0 are not numbers: they count as frame 0.
    {"NotANumberScaledFrame", Bytes("{0}{1}x\n"), Bytes("{5}{5}x\r\n"), kZeroRates, false},
    {"HexadecimalField", Bytes("{0x10}{2}"), Bytes("{0}{1}\r\n")},
    // A field without a digit is no frame number: it stays as it stands.
    {"EmptyFields", Bytes("{}{}x\n{100}{}x\n{DEFAULT}{}{F:Arial}\n{ -}{ 12 }c\n"),
     Bytes("{}{}x\r\n{80}{}x\r\n{DEFAULT}{}{F:Arial}\r\n{ -}{9}c\r\n")},
    {"UnbalancedBraces", Bytes("{100\n{100}{200\n}{\n{{{{\n{{100}{200}x\n"),
     Bytes("{100\r\n{100}{200\r\n}{\r\n{{{{\r\n{{100}{160}x\r\n")},
    {"FormattingTags", Bytes("{100}{200}{y:i}{c:$0000FF}Text|{y:b}more\n"),
     Bytes("{80}{160}{y:i}{c:$0000FF}Text|{y:b}more\r\n")},
    {"FullwidthDigitsAreNoDigits", Bytes("{\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90}{2}x\n"),
     Bytes("{\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90}{1}x\r\n")},
    {"LeadingZeros", Bytes("{0000000000000000000001}{2}x"), Bytes("{0}{1}x\r\n")},
    // In Shift-JIS 0x95 0x7D is one character: its second byte is no brace.
    {"ShiftJisTrailByteIsNoBrace", Bytes("{1\x95\x7D" "0}{200}x\n{\x95\x7D}{100}y\n"),
     Bytes("{0}{160}x\r\n{\x95\x7D}{80}y\r\n"), kShiftJis},
    {"SameBytesInASingleByteCodePage", Bytes("{1\x95\x7D" "0}{200}x\n{\x95\x7D}{100}y\n"),
     Bytes("{1\x95\x7D" "0}{200}x\r\n{\x95\x7D}{100}y\r\n")},
    {"SixtyFourMebibyteLine", [] { return "{1000}{1234}" + std::string(64 << 20, 'x'); },
     [] { return "{800}{987}" + std::string(64 << 20, 'x') + "\r\n"; }},
    {"MillionMinimalLines", [] { return Repeat("{1}{1}\n", 1000000); },
     [] { return Repeat("{0}{0}\r\n", 1000000); }},
    {"MillionEmptyLines", [] { return std::string(1000000, '\n'); },
     [] { return Repeat("\r\n", 1000000); }},
    {"BinaryFile", [] { return Binary(1 << 20); }, nullptr},
};

// clang-format on

// Counts instead of recording: a million lines make a million calls.
class CountingHost : public ConvertHost {
public:
    void ShowProgress(std::int32_t lineNumber) override {
        if (begun != 1 || ended != 0) outOfBracket = true;
        if (lineNumber != last + 1) outOfOrder = true;
        last = lineNumber;
        ++calls;
    }
    void BeginBusy() override { ++begun; }
    void EndBusy() override { ++ended; }

    std::int64_t calls = 0;
    std::int32_t last = 1;
    int begun = 0;
    int ended = 0;
    bool outOfBracket = false;
    bool outOfOrder = false;
};

class HostileInputTest : public testing::TestWithParam<HostileInput> {
protected:
    TempDir dir_;
};

TEST_P(HostileInputTest, ConvertsToTheExactBytesEveryTime) {
    const HostileInput& row = GetParam();
    const std::string sourcePath = dir_ / "hostile.sub";
    WriteFile(sourcePath, row.source());
    const FileState before = FileState::Of(sourcePath);
    const reference::Params& p = row.params;

    std::string expected;
    if (row.expected) {
        expected = row.expected();
        // The model must agree with every case written out by hand.
        if (before.bytes.size() < (16u << 20)) {
            EXPECT_EQ(reference::File(before.bytes, p).bytes, expected) << "the model is wrong";
        }
    } else {
        expected = reference::File(before.bytes, p).bytes;
    }
    const std::vector<std::int32_t> progress = reference::File(before.bytes, p).progress;

    const RetimeParams params{p.sourceFps, p.destFps, p.offset};
    ConvertOptions options;
    options.codePage = CodePage(test_support::RowOf(p.charset).kind);
    options.rounding =
        p.round == reference::Round::Nearest ? Rounding::Nearest : Rounding::Truncate;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("ConvertFile, run " + std::to_string(run));
        const std::string destPath = dir_ / ("core" + std::to_string(run) + ".sub");
        CountingHost host;
        const ConvertOutcome outcome = ConvertFile(sourcePath, destPath, params, host, options);
        EXPECT_EQ(outcome.status, ConvertStatus::Converted) << outcome.systemError;
        EXPECT_TRUE(Contents(destPath) == expected) << "the destination differs";
        EXPECT_EQ(host.begun, 1);
        EXPECT_EQ(host.ended, 1);
        EXPECT_FALSE(host.outOfBracket);
        EXPECT_FALSE(host.outOfOrder);
        EXPECT_EQ(host.calls, static_cast<std::int64_t>(progress.size()));
        EXPECT_EQ(FileState::Of(sourcePath), before);
    }

    if (!row.viaCli) return;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("tempiro-cli, run " + std::to_string(run));
        const std::string destPath = dir_ / ("cli" + std::to_string(run) + ".sub");
        const ProcessResult cli = RunProcess(
            {TEMPIRO_CLI_PATH, "--from=" + FormatShortest15(p.sourceFps),
             "--to=" + FormatShortest15(p.destFps), "--offset=" + std::to_string(p.offset),
             "--encoding", std::string(test_support::RowOf(p.charset).name), sourcePath, destPath});
        EXPECT_EQ(cli.exitCode, 0) << cli.err;
        EXPECT_TRUE(Contents(destPath) == expected) << "the destination differs";
        EXPECT_EQ(FileState::Of(sourcePath), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInputTest, testing::ValuesIn(kInputs), RowName{});

}  // namespace
}  // namespace tempiro
