#pragma once

// How the harnesses turn the first bytes of a fuzz input into the parameters
// of a run, so the fuzzer explores rates, offsets, code pages and rounding as
// well as the text. The layout is fixed so seed files stay readable:
//   byte 0  code page (bits 0 to 2, modulo the rows of kCodePages) and rounding
//           (bit 3)
//   byte 1  source rate, byte 2 destination rate: an index into kRates, or
//           kRawRate and eight more bytes holding any finite double
//   byte 3  offset: an index into kOffsets, or kRawOffset and four more bytes
// Missing bytes read as 0, which gives 29.97 -> 29.97 with offset 0.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "code_page.h"
#include "code_pages.h"
#include "reference_model.h"
#include "retime_params.h"

namespace tempiro::fuzz {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size)
        : text_(reinterpret_cast<const char*>(data), size) {}

    std::uint8_t Byte() {
        if (text_.empty()) return 0;
        auto b = static_cast<std::uint8_t>(text_.front());
        text_.remove_prefix(1);
        return b;
    }

    template <typename T>
    T Raw() {
        unsigned char bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = Byte();
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    std::string_view Rest() const { return text_; }

private:
    std::string_view text_;
};

// The values stay in the rows they are grouped in.
// clang-format off
inline constexpr double kRates[] = {
    29.97, 23.976, 25.0, 24.0, 30.0, 50.0, 59.94, 30000.0 / 1001.0, 24000.0 / 1001.0,
    1.0, 1000.0, 0.001, 1e-300, 1e300, 0.0, -25.0, 4.9e-324, 3.0, 7.0,
};
inline constexpr std::uint8_t kRawRate = 0xFF;
inline constexpr std::int32_t kOffsets[] = {0, 10, -10, 1, -1, 2147483647, -2147483647 - 1,
                                            1000000};
// clang-format on
inline constexpr std::uint8_t kRawOffset = 0xFF;

// Every kind of code page is reached by the three bits that choose it.
static_assert(std::size(test_support::kCodePages) <= 8,
              "byte 0 chooses the code page with three bits: give it more");

struct RunSetup {
    RetimeParams params;
    CodePage codePage;
    Rounding rounding = Rounding::Truncate;
    bool rateFromRateLine = false;  // whole files only
    bool insertRateLine = false;
    reference::Params model;
};

inline double DecodeRate(ByteReader& in) {
    const std::uint8_t choice = in.Byte();
    if (choice == kRawRate) {
        const double raw = in.Raw<double>();
        return std::isfinite(raw) ? raw : 1.0;
    }
    return kRates[choice % std::size(kRates)];
}

inline RunSetup DecodeSetup(ByteReader& in) {
    RunSetup setup;
    const std::uint8_t flags = in.Byte();
    const test_support::CodePageRow& page =
        test_support::kCodePages[(flags & 7u) % std::size(test_support::kCodePages)];
    setup.codePage = CodePage(page.kind);
    setup.model.charset = page.charset;
    const bool nearest = (flags & 8u) != 0;
    setup.rounding = nearest ? Rounding::Nearest : Rounding::Truncate;
    setup.model.round = nearest ? reference::Round::Nearest : reference::Round::Truncate;
    setup.rateFromRateLine = setup.model.rateFromRateLine = (flags & 16u) != 0;
    setup.insertRateLine = setup.model.insertRateLine = (flags & 32u) != 0;

    setup.params.sourceFps = setup.model.sourceFps = DecodeRate(in);
    setup.params.destFps = setup.model.destFps = DecodeRate(in);
    const std::uint8_t offset = in.Byte();
    setup.params.frameOffset = setup.model.offset =
        offset == kRawOffset ? in.Raw<std::int32_t>() : kOffsets[offset % std::size(kOffsets)];
    return setup;
}

}  // namespace tempiro::fuzz
