/*
 * Writes the probe's one-line answer and reads it back strictly: ProbeAnswer turns a VideoRate
 * into "rate" or "error" text, and ParseProbeAnswer splits that text with Split and checks each
 * number with Positive through ParseFraction, refusing anything not in the exact form.
 */
#include "video_probe_answer.h"

#include <charconv>  // locale-independent numbers
#include <utility>
#include <vector>

namespace tempiro::cli {
namespace {

std::string FractionText(std::int64_t numerator, std::int64_t denominator) {
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

// The parts of `text` between the `separator`s; an empty one where two meet
// or one stands at either end.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    // E.g. "a//b" with '/' gives "a", "" and "b"; text without the separator gives one part.
    for (std::size_t at; (at = text.find(separator)) != std::string_view::npos;) {
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.push_back(text);
    return parts;
}

template <typename Integer>
std::optional<Integer> Positive(std::string_view digits) {
    // A leading '0' refuses both "0" and zero-padded numbers; checking the digits here also
    // refuses the '-' that from_chars would take for a signed type.
    if (digits.empty() || digits.front() == '0') return std::nullopt;
    for (const char digit : digits)
        if (digit < '0' || digit > '9') return std::nullopt;
    Integer value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars fails on a value beyond the type, e.g. a rate numerator above the int range.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

template <typename Integer>
std::optional<std::pair<Integer, Integer>> ParseFraction(std::string_view text) {
    const auto parts = Split(text, '/');
    if (parts.size() != 2) return std::nullopt;
    const auto top = Positive<Integer>(parts[0]);
    const auto bottom = Positive<Integer>(parts[1]);
    if (!top || !bottom) return std::nullopt;
    return std::pair{*top, *bottom};
}

}  // namespace

std::string ProbeAnswer(const VideoRate& rate) {
    if (!rate.error.empty()) return "error " + rate.error + "\n";
    std::string line = "rate " + FractionText(rate.numerator, rate.denominator);
    if (rate.length) line += " " + FractionText(rate.length->numerator, rate.length->denominator);
    return line + "\n";
}

std::optional<VideoRate> ParseProbeAnswer(std::string_view line) {
    if (!line.ends_with('\n')) return std::nullopt;
    line.remove_suffix(1);
    // Exactly one line feed, and only at the end.
    if (line.find('\n') != std::string_view::npos) return std::nullopt;
    VideoRate rate;
    constexpr std::string_view kError = "error ";
    if (line.starts_with(kError)) {
        rate.error = line.substr(kError.size());
        if (rate.error.empty()) return std::nullopt;
        return rate;
    }
    const auto words = Split(line, ' ');
    // Two spaces in a row give an empty word, which Positive refuses; e.g. "rate 25/1\n" gives 25
    // and 1 with no length.
    if (words.size() < 2 || words.size() > 3 || words[0] != "rate") return std::nullopt;
    const auto found = ParseFraction<int>(words[1]);
    if (!found) return std::nullopt;
    rate.numerator = found->first;
    rate.denominator = found->second;
    if (words.size() == 2) return rate;
    // The length is read as 64-bit and the rate as int, matching VideoRate's fields.
    const auto length = ParseFraction<std::int64_t>(words[2]);
    if (!length) return std::nullopt;
    rate.length = Fraction{length->first, length->second};
    return rate;
}

}  // namespace tempiro::cli
