/*
 * Turns two --map FRAME=TARGET pairs into a linear frame map in the retime parameters.
 * ReadFrameMap checks the command line and parses both pairs, with no rate yet in hand.
 * SettleFrameMap needs the settings with the request in settings.map and the destination rate
 * settled. It converts time targets to frames, derives the reduced scale and shift, and records
 * the map, replacing the offset.
 */
#include "frame_map_option.h"

#include <limits>

#include "clock_time.h"
#include "exact_seconds.h"
#include "messages.h"
#include "run_settings.h"
#include "strict_numbers.h"

namespace tempiro::cli {
namespace {

std::optional<MapPoint> ReadPoint(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return std::nullopt;
    const auto from = ParseOffset(std::string_view(text).substr(0, equals));
    if (!from) return std::nullopt;
    const std::string_view to = std::string_view(text).substr(equals + 1);
    MapPoint point;
    point.from = *from;
    // A target containing a colon is a clock time, otherwise a destination frame: "100=80" lands
    // on frame 80, "100=0:01:05.5" on a time.
    if (to.find(':') != std::string_view::npos) {
        point.toTime = ParseClockTime(to);
        if (!point.toTime) return std::nullopt;
    } else {
        point.toFrame = ParseOffset(to);
        if (!point.toFrame) return std::nullopt;
    }
    return point;
}

// The options a map replaces, when one of them was given.
const char* Excluded(const CommandLine& line) {
    if (line.from) return "--from";
    if (line.fromVideo) return "--from-video";
    if (line.offsetGiven) return "--offset";
    if (line.fpsHeader) return "--fps-header";
    return nullptr;
}

// Where a pair lands, in destination frames.
std::optional<std::int64_t> Target(const MapPoint& point, const RunSettings& settings) {
    // A time becomes frames only at an exact destination rate. For example, 65.5 s at 25 fps is
    // 1637.5, which truncates to 1637 or rounds to 1638. A missing exact rate or a frame outside
    // 32 bits gives nothing.
    if (point.toFrame) return *point.toFrame;
    if (!settings.destRate.exact) return std::nullopt;
    const Int128 frame =
        Whole(Times(*point.toTime, *settings.destRate.exact), settings.options.rounding);
    if (frame < std::numeric_limits<std::int32_t>::min() ||
        frame > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(frame);
}

}  // namespace

std::optional<FrameMapRequest> ReadFrameMap(const CommandLine& line) {
    if (const char* excluded = Excluded(line)) {
        ReportUsageError(std::string{"--map and "} + excluded + " cannot both be given");
        return std::nullopt;
    }
    if (line.maps.size() != 2) {
        ReportUsageError("--map takes two pairs, one --map each; got " +
                         std::to_string(line.maps.size()));
        return std::nullopt;
    }
    FrameMapRequest request;
    // A time target needs a destination rate, from --to or from the video of --to-video.
    request.destRateGiven = line.toGiven || line.toVideo.has_value();
    MapPoint* const points[] = {&request.first, &request.second};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto point = ReadPoint(line.maps[i]);
        if (!point) {
            ReportUsageError("invalid --map value '" + line.maps[i] +
                             "': a pair is a source frame, '=', and a destination frame or a "
                             "time [H:]MM:SS[.fff], such as 100=80 or 100=0:01:05.5");
            return std::nullopt;
        }
        if (point->toTime && !request.destRateGiven) {
            ReportUsageError("--map " + line.maps[i] +
                             " lands on a time: give --to or --to-video for the frames of it");
            return std::nullopt;
        }
        *points[i] = *point;
    }
    // Equal source frames would leave the scale with a zero denominator.
    if (request.first.from == request.second.from) {
        ReportUsageError("the two --map pairs start at the same frame " +
                         std::to_string(request.first.from));
        return std::nullopt;
    }
    return request;
}

bool SettleFrameMap(RunSettings& settings) {
    if (!settings.map) return true;
    const FrameMapRequest& request = *settings.map;
    const auto first = Target(request.first, settings);
    const auto second = Target(request.second, settings);
    // Both targets must resolve before the scale can be formed; one failure refuses the whole map.
    if (!first || !second) {
        ReportUsageError("a --map time lies beyond the frames this program writes");
        return false;
    }
    const std::int64_t a = request.first.from;
    const std::int64_t c = request.second.from;
    const std::string pairs = std::to_string(a) + "->" + std::to_string(*first) + ", " +
                              std::to_string(c) + "->" + std::to_string(*second);
    // The scale is (second - first)/(c - a) reduced: 100->80 and 200->160 give 80/100 = 4/5. A
    // scale that cannot be reduced, or is zero or negative, is refused, so equal or crossing
    // targets fail.
    const auto scale = Reduced(*second - *first, c - a);
    if (!scale || scale->numerator <= 0) {
        ReportUsageError("--map " + pairs + " does not move later frames later");
        return false;
    }
    RetimeParams& params = settings.params;
    // The map stores its origin frame, that frame's target and the scale. frameOffset is zeroed
    // because the map already carries the whole shift.
    params.exactMap = FrameMap{a, *first, scale->numerator, scale->denominator};
    params.frameOffset = 0;
    if (!request.destRateGiven) {  // frames on both sides: no rate to declare
        params.destFps = 0;
        params.exactDestFps.reset();
    }
    // The shift is where source frame 0 lands, first - a*scale: 100->90 and 200->170 give scale
    // 4/5 and shift 90 - 80 = 10.
    const Fraction shift = Minus(Fraction{*first, 1}, Times(Fraction{a, 1}, *scale));
    settings.mapText = "map " + pairs + " (x" + DecimalText(*scale, 6) + ", " +
                       (shift.numerator >= 0 ? "+" : "") + DecimalText(shift, 6) + ")";
    return true;
}

}  // namespace tempiro::cli
