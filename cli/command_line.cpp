#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "messages.h"

namespace tempiro::cli {
namespace {

constexpr bool kVideoRates = TEMPIRO_VIDEO_RATES;

enum class Action { Store, Help, Version };

// One option: how it is spelled, what it takes, what --help says of it and
// where its value goes. The table below is the only list of options; the
// reading, the help and the bash completion (which reads the help) follow it.
struct OptionSpec {
    std::string_view name = {};       // the long name, without "--"
    char letter = 0;                  // the short name, if any
    std::string_view valueName = {};  // empty: a flag
    std::string_view help = {};       // one paragraph, wrapped by HelpText
    std::string_view videoHelp = {};  // appended to it in a build with videos
    bool videoOnly = false;           // exists only in a build with videos
    Action action = Action::Store;
    void (*store)(CommandLine&, std::string value) = nullptr;
};

// How most options are stored: a flag sets its member, a value is kept as
// the member's text.
template <auto member>
void Sets(CommandLine& line, std::string) {
    line.*member = true;
}

template <auto member>
void Takes(CommandLine& line, std::string value) {
    line.*member = std::move(value);
}

constexpr OptionSpec kOptions[] = {
    {.name = "help", .letter = 'h', .help = "Show this help and exit.", .action = Action::Help},
    {.name = "version", .help = "Show the program's version and exit.", .action = Action::Version},
    {.name = "from",
     .valueName = "FPS",
     .help = "Frame rate the source was timed for, as a decimal number or an exact fraction "
             "(default 29.97). Common: 23.976, 24 (film), 25 (PAL), 29.97, 30 (NTSC), and "
             "exactly 24000/1001, 30000/1001.",
     .videoHelp = " Or guess, with --to-video: found from where the last subtitle ends in the "
                  "video.",
     .store = Takes<&CommandLine::from>},
    {.name = "to",
     .valueName = "FPS",
     .help = "Frame rate to retime to, in the same forms (default 23.976).",
     .store =
         [](CommandLine& line, std::string value) {
             line.to = std::move(value);
             line.toGiven = true;
         }},
    {.name = "offset",
     .valueName = "FRAMES",
     .help = "Whole number of destination frames added to every frame (default 0).",
     .store =
         [](CommandLine& line, std::string value) {
             line.offset = std::move(value);
             line.offsetGiven = true;
         }},
    {.name = "map",
     .valueName = "A=B",
     .help = "Two-point sync, given twice: source frame A lands on B, a destination frame or a "
             "time [H:]MM:SS[.fff] in the video; every frame follows the line through the two "
             "pairs (instead of --from and --offset).",
     .store = [](CommandLine& line, std::string value) { line.maps.push_back(std::move(value)); }},
    {.name = "encoding",
     .valueName = "NAME",
     .help = "Character set of the subtitle text (default: the locale's): UTF-8, latin1, "
             "CP1252, Shift_JIS, GBK, EUC-KR, Big5, 932, or any other of 'iconv -l' in which "
             "braces, digits, signs, space and line ends are their ASCII bytes.",
     .store = Takes<&CommandLine::encoding>},
    {.name = "round",
     .help = "Round scaled frames to the nearest frame, halves away from zero (default: cut "
             "the fraction off toward zero).",
     .store = Sets<&CommandLine::round>},
    {.name = "fps-header",
     .help = "Take the source rate from the file's rate line ({1}{1}RATE among its first "
             "three non-empty lines) unless --from is given. A rate line is always rewritten "
             "to declare the destination rate.",
     .store = Sets<&CommandLine::fpsHeader>},
    {.name = "write-fps-header",
     .help = "Give a file that has no rate line one, {1}{1}RATE with the destination rate, as "
             "its first line.",
     .store = Sets<&CommandLine::writeFpsHeader>},
    {.name = "from-video",
     .valueName = "FILE",
     .help = "Take the source rate from the first video stream of this media file, as the "
             "exact fraction the file stores (instead of --from).",
     .videoOnly = true,
     .store = Takes<&CommandLine::fromVideo>},
    {.name = "to-video",
     .valueName = "FILE",
     .help = "Take the destination rate from the first video stream of this media file, as "
             "the exact fraction the file stores (instead of --to).",
     .videoOnly = true,
     .store = Takes<&CommandLine::toVideo>},
    {.name = "check",
     .help = "Convert nothing: say for each SOURCE where its subtitles would lie after the "
             "conversion, against the length of the --to-video file, and whether they fit.",
     .videoOnly = true,
     .store = Sets<&CommandLine::check>},
    {.name = "verbose",
     .letter = 'v',
     .help = "Report every converted file on standard error: lines read and retimed, the "
             "rates and the offset.",
     .store = Sets<&CommandLine::verbose>},
    {.name = "threads",
     .valueName = "N",
     .help = "Threads that convert a large file, from 1 to 64 (default: one per processor "
             "core, at most 4); the output is the same.",
     .store = Takes<&CommandLine::threads>},
    {.name = "output-dir",
     .valueName = "DIR",
     .help = "Convert every SOURCE into this folder under its own file name.",
     .store = Takes<&CommandLine::outputDir>},
};

bool Exists(const OptionSpec& option) { return kVideoRates || !option.videoOnly; }

constexpr std::string_view kUsage =
    "Usage: tempiro-cli [OPTIONS] SOURCE DEST\n"
    "       tempiro-cli [OPTIONS] --output-dir DIR SOURCE...\n";
constexpr std::string_view kVideoUsage =
    "       tempiro-cli [OPTIONS] --check --to-video FILE SOURCE...\n";
constexpr std::string_view kAbout =
    "Retime MicroDVD subtitle files from one frame rate to another: the two frame numbers "
    "at the head of every {start}{end} line are scaled, everything else is copied as it is. "
    "SOURCE and DEST may be - for standard input and standard output.";
constexpr std::string_view kReading =
    "A long option may be shortened to any beginning that no other option shares (--verb). "
    "An option given twice counts as given last, except --map.";
constexpr std::string_view kExitStatus =
    "Exit status: 0 when every file was converted, 1 when one was not, 2 when the command "
    "line was wrong.";

constexpr std::size_t kWidth = 80;  // the help's lines are shorter than this
constexpr std::size_t kHelpColumn = 26;

// Appends `text` in lines shorter than kWidth, the first continuing `out`'s
// last line at `column`, the others indented to it.
void AppendWrapped(std::string& out, std::string_view text, std::size_t column) {
    std::size_t lineStart = out.rfind('\n') + 1;  // npos + 1 is 0
    out.append(column > out.size() - lineStart ? column - (out.size() - lineStart) : 0, ' ');
    while (!text.empty()) {
        const std::size_t room = kWidth - 1 - (out.size() - lineStart);
        std::size_t cut = text.size() <= room ? text.size() : text.rfind(' ', room);
        if (cut == std::string_view::npos || cut == 0) cut = text.find(' ');  // a long word
        if (cut == std::string_view::npos) cut = text.size();
        out.append(text.substr(0, cut));
        text.remove_prefix(cut);
        while (text.starts_with(' ')) text.remove_prefix(1);
        if (!text.empty()) {
            out += '\n';
            lineStart = out.size();
            out.append(column, ' ');
        }
    }
    out += '\n';
}

std::string HelpText() {
    std::string out{kUsage};
    if (kVideoRates) out += kVideoUsage;
    AppendWrapped(out, kAbout, 0);
    out += "\nOptions:\n";
    for (const OptionSpec& option : kOptions) {
        if (!Exists(option)) continue;
        out += option.letter != 0 ? std::string{"  -"} + option.letter + ", " : "      ";
        out += "--";
        out += option.name;
        if (!option.valueName.empty()) (out += ' ') += option.valueName;
        if (out.size() - (out.rfind('\n') + 1) + 2 > kHelpColumn) out += '\n';
        std::string paragraph{option.help};
        if (kVideoRates) paragraph += option.videoHelp;
        AppendWrapped(out, paragraph, kHelpColumn);
    }
    out += '\n';
    AppendWrapped(out, kReading, 0);
    AppendWrapped(out, kExitStatus, 0);
    return out;
}

// --help and --version end the run here. Output that cannot be written (a
// closed or full standard output) fails the run, as it would for a file.
int Print(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return kExitConverted;
    ReportFailure("cannot write to standard output: " + Reason(errno));
    return kExitFailed;
}

// "--a, --b or --c"
std::string Alternatives(std::span<const OptionSpec* const> options) {
    std::string text;
    for (std::size_t at = 0; at < options.size(); ++at) {
        if (at > 0) text += at + 1 == options.size() ? " or " : ", ";
        (text += "--") += options[at]->name;
    }
    return text;
}

// The option that a long option (`word`: after "--", with any "=value")
// stands for: its own, or the only one its name begins. Reports the error
// when there is none.
const OptionSpec* FindLong(std::string_view word) {
    const std::string_view name = word.substr(0, word.find('='));
    std::vector<const OptionSpec*> begun;
    for (const OptionSpec& option : kOptions) {
        if (!Exists(option)) continue;
        if (option.name == name) return &option;
        if (!name.empty() && option.name.starts_with(name)) begun.push_back(&option);
    }
    if (begun.size() == 1) return begun.front();
    if (begun.empty())
        ReportUsageError("--" + std::string{word} + ": unknown option");
    else
        ReportUsageError("--" + std::string{name} + ": ambiguous option; it could be " +
                         Alternatives(begun));
    return nullptr;
}

const OptionSpec* FindShort(char letter) {
    for (const OptionSpec& option : kOptions)
        if (Exists(option) && option.letter == letter) return &option;
    ReportUsageError(std::string{"-"} + letter + ": unknown option");
    return nullptr;
}

// Reads the arguments one after the other; an option's value may be the next
// one, which `next` hands out.
class ArgumentReader {
public:
    ArgumentReader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

    ParsedCommandLine Read() {
        bool onlyFiles = false;
        while (at_ < argc_) {
            const std::string_view word = argv_[at_++];
            if (onlyFiles || word == "-" || !word.starts_with('-')) {
                line_.files.emplace_back(word);
            } else if (word == "--") {
                onlyFiles = true;
            } else if (auto ended = word.starts_with("--") ? Long(word.substr(2)) : Short(word)) {
                return {std::nullopt, *ended};
            }
        }
        return {std::move(line_), kExitConverted};
    }

private:
    using Ended = std::optional<int>;  // the exit code, when the run ends here

    Ended Long(std::string_view word) {
        const OptionSpec* option = FindLong(word);
        const std::size_t equals = word.find('=');
        if (option == nullptr) return kExitUsage;
        if (equals == std::string_view::npos) return Apply(*option, {});
        const std::string_view value = word.substr(equals + 1);
        if (option->valueName.empty()) {
            ReportUsageError("--" + std::string{option->name} + ": takes no value (got '" +
                             std::string{value} + "')");
            return kExitUsage;
        }
        return Apply(*option, std::string{value});
    }

    // "-v", "-vh": flags one after the other; a letter that takes a value
    // takes the rest of the word, or the next argument.
    Ended Short(std::string_view word) {
        for (std::size_t at = 1; at < word.size(); ++at) {
            const OptionSpec* option = FindShort(word[at]);
            if (option == nullptr) return kExitUsage;
            if (!option->valueName.empty() && at + 1 < word.size())
                return Apply(*option, std::string{word.substr(at + 1)});
            if (Ended ended = Apply(*option, {})) return ended;
        }
        return std::nullopt;
    }

    // `value`: the value given with the option, or nothing to take the next
    // argument for an option that needs one.
    Ended Apply(const OptionSpec& option, std::optional<std::string> value) {
        if (option.action == Action::Help) return Print(HelpText());
        if (option.action == Action::Version) return Print("tempiro-cli " TEMPIRO_VERSION "\n");
        if (!option.valueName.empty() && !value) {
            if (at_ == argc_) {
                ReportUsageError("--" + std::string{option.name} + ": needs a value (--" +
                                 std::string{option.name} + " " + std::string{option.valueName} +
                                 ")");
                return kExitUsage;
            }
            value = argv_[at_++];
        }
        option.store(line_, value.value_or(std::string{}));
        return std::nullopt;
    }

    int argc_;
    const char* const* argv_;
    int at_ = 1;
    CommandLine line_;
};

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    ParsedCommandLine parsed = ArgumentReader(argc, argv).Read();
    if (!parsed.commandLine || !kVideoRates) return parsed;
    const CommandLine& line = *parsed.commandLine;
    if (line.from && line.fromVideo) {
        ReportUsageError("--from and --from-video cannot both be given");
        return {std::nullopt, kExitUsage};
    }
    if (line.toGiven && line.toVideo) {
        ReportUsageError("--to and --to-video cannot both be given");
        return {std::nullopt, kExitUsage};
    }
    return parsed;
}

}  // namespace tempiro::cli
