/*
 * Guesses the frame rate a subtitle file was made for by timing its last subtitle end at each
 * candidate rate against the video's length. Candidates gives the five standard rates plus the
 * file's rate line, Fits keeps those whose end lands in the window, and GuessRate answers only
 * when every fitting candidate shares one family, letting Pick choose within it. GuessSourceRate
 * reads a job's source, runs the guess and rewrites the rates and scaling in the settings given to
 * it.
 */
#include "rate_guess.h"

#include <algorithm>
#include <vector>

#include "clock_time.h"
#include "exact_seconds.h"
#include "messages.h"

namespace tempiro::cli {
namespace {

// Alone is the family of a rate-line rate that lies within 0.1 % of no standard rate; it is then
// its family's only member.
enum class Family { Film, Pal, Ntsc, Alone };

struct Candidate {
    Fraction rate;
    std::string name;  // as people name it: "23.976"
    Family family;
    bool fromRateLine = false;
};

std::vector<Candidate> StandardRates() {
    return {{{24000, 1001}, "23.976", Family::Film},
            {{24, 1}, "24", Family::Film},
            {{25, 1}, "25", Family::Pal},
            {{30000, 1001}, "29.97", Family::Ntsc},
            {{30, 1}, "30", Family::Ntsc}};
}

// |a - b| <= b / 1000
bool WithinTenthPercent(const Fraction& a, const Fraction& b) {
    const Fraction difference = Minus(a, b);
    const Fraction magnitude{
        difference.numerator < 0 ? -difference.numerator : difference.numerator,
        difference.denominator};
    // Multiplying by 1000 instead of dividing b keeps the test exact: 23.98 against 24 differs by
    // 0.02, and 0.02 × 1000 = 20 ≤ 24.
    return Compare(Times(magnitude, Fraction{1000, 1}), b) <= 0;
}

// The standard rates and the rate line's, which is marked on its standard
// twin when it is one.
std::vector<Candidate> Candidates(const SubtitleFile& file) {
    std::vector<Candidate> candidates = StandardRates();
    if (!file.rateLine || !file.rateLine->exactRate) return candidates;
    const Fraction declared = *file.rateLine->exactRate;
    for (Candidate& candidate : candidates) {
        if (Compare(candidate.rate, declared) == 0) {
            candidate.fromRateLine = true;
            return candidates;
        }
    }
    Family family = Family::Alone;
    // A later match overwrites an earlier one; 23.98 lies within 0.1 % of both 23.976 and 24, both
    // Film, so it joins Film.
    for (const Candidate& candidate : candidates)
        if (WithinTenthPercent(declared, candidate.rate)) family = candidate.family;
    candidates.push_back(
        {declared, DeclaredRate(file.rateLine->rate, declared).value_or(""), family, true});
    return candidates;
}

bool Fits(const Fraction& end, const Fraction& length) {
    // For a 3600 s video the window runs from 3060 s to 3602 s, both ends included.
    return Compare(end, Times(length, Fraction{85, 100})) >= 0 &&
           Compare(end, Plus(length, Fraction{2, 1})) <= 0;
}

// Inside one family: the rate line's member, else the one of the video's kind.
const Candidate& Pick(const std::vector<const Candidate*>& members, const Fraction& videoRate) {
    for (const Candidate* member : members)
        if (member->fromRateLine) return *member;
    // A 25 fps video has denominator 1, so in the Film family 24 is taken over 24000/1001.
    const bool thousandAndOne = videoRate.denominator == 1001;
    for (const Candidate* member : members)
        if ((member->rate.denominator == 1001) == thousandAndOne) return *member;
    // Reached when no member matches the video's kind, as for the PAL family with a 30000/1001
    // video; the first member is then taken.
    return *members.front();
}

std::string Alternatives(const std::vector<const Candidate*>& fitting) {
    std::vector<std::string> names;
    for (const Candidate* candidate : fitting)
        if (std::find(names.begin(), names.end(), candidate->name) == names.end())
            names.push_back(candidate->name);
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " or ") + name;
    return names.size() > 1 ? text : "";
}

}  // namespace

std::optional<GuessedRate> GuessRate(const SubtitleFile& file, const std::string& source,
                                     const TargetVideo& video) {
    const Fraction length = video.length.value_or(Fraction{});
    const std::string of = " of a " + ClockText(length) + " video";
    if (file.subtitles.empty()) {
        ReportFailure("cannot tell the rate of " + SourceName(source) + ": it has no subtitles");
        return std::nullopt;
    }
    const std::int32_t lastEnd = SpanOf(file, nullptr, Rounding::Truncate).lastEnd;
    const std::vector<Candidate> candidates = Candidates(file);
    std::vector<const Candidate*> fitting;
    for (const Candidate& candidate : candidates)
        if (Fits(SecondsAt(lastEnd, candidate.rate), length)) fitting.push_back(&candidate);
    // Fitting rates from two families, or none, leave the rate untold. Example: 89,000 frames
    // against a 3600 s video end at 3708 s at 24 (too late), 3560 s at 25 (fits) and 2970 s at
    // 29.97 (too early), so only PAL fits.
    const bool oneFamily =
        !fitting.empty() && std::all_of(fitting.begin(), fitting.end(), [&](const Candidate* c) {
            return c->family == fitting.front()->family;
        });
    if (!oneFamily) {
        std::string ends;
        for (const Candidate& candidate : candidates)
            ends += (ends.empty() ? "" : ", ") + ClockText(SecondsAt(lastEnd, candidate.rate)) +
                    " (" + candidate.name + ")";
        ReportFailure("cannot tell the rate of " + SourceName(source) +
                      ": its last subtitle would end at " + ends + of + " (give --from)");
        return std::nullopt;
    }
    // Members come from all candidates, not only the fitting ones, so Pick can choose a member of
    // the family whose own end fell outside the window.
    std::vector<const Candidate*> family;
    for (const Candidate& candidate : candidates)
        if (candidate.family == fitting.front()->family) family.push_back(&candidate);
    const Candidate& chosen = Pick(family, video.rate);
    const std::string alternatives = Alternatives(fitting);
    ReportFailure(
        SourceName(source) + " looks made for " + chosen.name + " fps" +
        (alternatives.empty() ? "" : " (" + alternatives + "; took " + chosen.name + ")") +
        " (its last subtitle ends at " + ClockText(SecondsAt(lastEnd, chosen.rate)) + of + ")");
    GuessedRate guessed;
    // isFraction is set so that SettleScaling takes the exact path for the guessed rate.
    guessed.rate = Rate{chosen.rate.Value(), chosen.rate, true};
    guessed.text = chosen.fromRateLine ? chosen.name : FractionText(chosen.rate);
    return guessed;
}

bool GuessSourceRate(const Job& job, RunSettings& settings) {
    std::string text;
    int error = 0;
    if (!ReadWholeFile(job.source, text, error)) {
        ReportFailure("cannot open source " + SourceName(job.source) + ": " +
                      OpenReason(error, Opening::ForReading));
        return false;
    }
    const auto guessed = GuessRate(ReadSubtitles(text, settings.options.codePage), job.source,
                                   *settings.targetVideo);
    if (!guessed) return false;
    settings.sourceRate = guessed->rate;
    settings.sourceRateText = guessed->text;
    // params still hold the scaling of the earlier source rate; SettleScaling rebuilds it from the
    // guessed one.
    SettleScaling(settings);
    return true;
}

}  // namespace tempiro::cli
