// Writes the input files of the whole-file benchmarks. The same arguments give
// the same bytes on every machine (a fixed seed and our own generator, not the
// standard library's distributions), so figures from two machines compare.
//
//   tempiro-bench-data subtitles LINES PATH   a realistic subtitle file
//   tempiro-bench-data short LINES PATH       many very short subtitle lines
//   tempiro-bench-data line BYTES PATH        one subtitle line of BYTES bytes
//
// The file is written under PATH.partial and renamed when complete, so a file
// found at PATH is always whole and can be reused.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// splitmix64: small, fast and fully specified.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // A number in [low, high].
    int Between(int low, int high) {
        return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1));
    }

private:
    std::uint64_t state_;
};

constexpr std::string_view kWords[] = {
    "I",      "you",   "we",     "they",    "it",       "what",   "where",  "never", "always",
    "know",   "think", "said",   "told",    "want",     "need",   "come",   "go",    "back",
    "home",   "here",  "there",  "now",     "tonight",  "again",  "maybe",  "sure",  "the",
    "a",      "door",  "car",    "money",   "ship",     "river",  "letter", "dad",   "Anna",
    "doctor", "all",   "right",  "wrong",   "late",     "enough", "please", "just",  "don't",
    "can't",  "won't", "really", "believe", "happened", "before", "after",  "with",  "without",
};
constexpr std::string_view kEndings[] = {".", ".", ".", "?", "!", "...", ","};
constexpr std::string_view kTags[] = {"{y:i}", "{y:i}", "{y:b}", "{c:$00FFFF}", "{y:u}"};
constexpr std::string_view kShortWords[] = {"Yes.", "No.", "Go!",  "Ok.", "Why?",
                                            "Run!", "Hi.", "Sir?", "Oh.", "Now!"};

template <std::size_t N>
std::string_view Pick(Random& random, const std::string_view (&items)[N]) {
    return items[random.Next() % N];
}

void AppendSentence(std::string& out, Random& random, int minWords, int maxWords) {
    const int words = random.Between(minWords, maxWords);
    for (int i = 0; i < words; ++i) {
        if (i > 0) out += ' ';
        std::string_view word = Pick(random, kWords);
        if (i == 0 && word[0] >= 'a' && word[0] <= 'z') {
            out += static_cast<char>(word[0] - 'a' + 'A');
            word.remove_prefix(1);
        }
        out += word;
    }
    out += Pick(random, kEndings);
}

void AppendNumber(std::string& out, std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Frame numbers rise through a film-length stretch of lines, then start again,
// as in a file of joined episodes; they stay the 4 to 6 digits real files have.
class Frames {
public:
    explicit Frames(int linesPerFilm) : linesPerFilm_(linesPerFilm) {}
    void AppendHead(std::string& out, Random& random) {
        if (++line_ == linesPerFilm_) {
            line_ = 0;
            next_ = random.Between(200, 2000);
        }
        const std::int64_t start = next_ + random.Between(2, 90);
        const std::int64_t end = start + random.Between(24, 150);
        next_ = end;
        out += '{';
        AppendNumber(out, start);
        out += "}{";
        AppendNumber(out, end);
        out += '}';
    }

private:
    int linesPerFilm_;
    int line_ = 0;
    std::int64_t next_ = 300;
};

// A realistic mix: mostly one or two short sentences, some with formatting
// tags or a dialogue dash, a few long lines, all ending in CR LF.
void AppendSubtitleLine(std::string& out, Random& random, Frames& frames) {
    frames.AppendHead(out, random);
    const int kind = random.Between(0, 99);
    if (kind < 60) {
        AppendSentence(out, random, 1, 6);
    } else if (kind < 82) {
        AppendSentence(out, random, 1, 4);
        out += '|';
        AppendSentence(out, random, 1, 3);
    } else if (kind < 92) {
        out += Pick(random, kTags);
        AppendSentence(out, random, 1, 4);
        if (kind % 2 == 0) {
            out += '|';
            AppendSentence(out, random, 1, 3);
        }
    } else if (kind < 98) {
        out += '-';
        AppendSentence(out, random, 1, 3);
        out += "|-";
        AppendSentence(out, random, 1, 3);
    } else {
        const std::size_t target = out.size() + static_cast<std::size_t>(random.Between(120, 270));
        while (out.size() < target) {
            AppendSentence(out, random, 3, 9);
            out += random.Between(0, 4) == 0 ? '|' : ' ';
        }
    }
    out += "\r\n";
}

void AppendShortLine(std::string& out, Random& random, Frames& frames) {
    frames.AppendHead(out, random);
    out += Pick(random, kShortWords);
    out += "\r\n";
}

class Output {
public:
    explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(kFlushAt + 4096); }
    std::string& buffer() { return buffer_; }
    bool FlushIfFull() { return buffer_.size() < kFlushAt || Flush(); }
    bool Flush() {
        const bool ok = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
        buffer_.clear();
        return ok;
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 20;
    std::FILE* file_;
    std::string buffer_;
};

bool WriteSubtitles(Output& output, std::int64_t lines) {
    Random random(20240601);
    Frames frames(1500);
    output.buffer() += "{1}{1}29.97\r\n";
    for (std::int64_t i = 1; i < lines; ++i) {
        AppendSubtitleLine(output.buffer(), random, frames);
        if (!output.FlushIfFull()) return false;
    }
    return true;
}

bool WriteShortLines(Output& output, std::int64_t lines) {
    Random random(19991231);
    Frames frames(1500);
    for (std::int64_t i = 0; i < lines; ++i) {
        AppendShortLine(output.buffer(), random, frames);
        if (!output.FlushIfFull()) return false;
    }
    return true;
}

// One line of exactly `bytes` bytes before its CR LF: frame fields, then text
// with the odd line break, and no line feed anywhere inside.
bool WriteLongLine(Output& output, std::int64_t bytes) {
    Random random(4242);
    std::string& out = output.buffer();
    out += "{1000}{1100}";
    std::int64_t written = 0;
    for (;;) {
        const std::int64_t have = written + static_cast<std::int64_t>(out.size());
        if (have >= bytes) {
            out.resize(out.size() - static_cast<std::size_t>(have - bytes));
            break;
        }
        AppendSentence(out, random, 3, 9);
        out += random.Between(0, 4) == 0 ? '|' : ' ';
        if (out.size() >= (1 << 20)) {
            written += static_cast<std::int64_t>(out.size());
            if (!output.Flush()) return false;
        }
    }
    out += "\r\n";
    return true;
}

int Usage() {
    std::fputs(
        "usage: tempiro-bench-data subtitles LINES PATH\n"
        "       tempiro-bench-data short LINES PATH\n"
        "       tempiro-bench-data line BYTES PATH\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    const std::string_view kind = argv[1];
    const std::string_view countText = argv[2];
    std::int64_t count = 0;
    const auto parsed =
        std::from_chars(countText.data(), countText.data() + countText.size(), count);
    if (parsed.ec != std::errc{} || parsed.ptr != countText.data() + countText.size() || count < 1)
        return Usage();
    if (kind != "subtitles" && kind != "short" && kind != "line") return Usage();

    const std::string path = argv[3];
    const std::string partial = path + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "tempiro-bench-data: cannot create '%s': %s\n", partial.c_str(),
                     std::strerror(errno));
        return 1;
    }
    Output output(file);
    bool ok = kind == "subtitles" ? WriteSubtitles(output, count)
              : kind == "short"   ? WriteShortLines(output, count)
                                  : WriteLongLine(output, count);
    ok = output.Flush() && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "tempiro-bench-data: cannot write '%s': %s\n", path.c_str(),
                     std::strerror(errno));
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
