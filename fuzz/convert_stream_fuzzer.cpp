// Differential fuzzing of the whole conversion on fuzzed file bytes (line
// cutting, CR LF, 0x1A, empty lines, zero bytes, the byte-order mark) against
// the reference model. The engine runs in memory through the same block
// interface the descriptors use, at a fuzz-chosen block size (one of a few,
// down to one byte) and thread count; the source arrives in fuzz-chosen
// pieces and writes are cut short the same way, with EINTR and EAGAIN thrown
// in, as pipes, slow disks and signals do. The run must still give exactly
// the model's bytes and progress, and read nothing after the 0x1A byte.
//
// Input layout: the setup bytes of fuzz_input.h, then one byte for the
// delivery (bits 0-2 read piece, bits 3-5 write piece, bit 6 EINTR on reads,
// bit 7 EINTR on writes), one for the engine (bits 0-2 block size, bit 5
// EAGAIN on reads, bit 6 EAGAIN on writes; bits 3, 4 and 7 all set, with
// EINTR on both reads and writes and bit 6 of the first setup byte, which the
// setup leaves alone: worker threads), then the file.
//
// The harness runs thousands of inputs a second, so what it needs for every
// input (the output, the progress list, the model's bytes and progress) is
// kept from one input to the next and only cleared, and the delivery patterns
// are held in place; the engine allocates what it needs.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert_engine.h"
#include "fuzz_input.h"
#include "io_block_size.h"
#include "memory_streams.h"

using namespace tempiro;

namespace {

constexpr std::size_t kPieces[] = {0, 1, 2, 3, 5, 16, 4096, 65536};
// One byte puts a block edge at every byte; 7 cuts CR LF pairs and heads at
// odd places; the larger ones hold whole lines and then a part of one.
constexpr std::size_t kBlockSizes[] = {1, 7, 64, 512, kIoBlockSize};

class RecordingHost : public ConvertHost {
public:
    void ShowProgress(std::int32_t lineNumber) override { progress.push_back(lineNumber); }
    void ShowProgressUpTo(std::int32_t firstLine, std::int32_t lastLine) override {
        if (firstLine > lastLine) std::abort();
        for (std::int64_t n = firstLine; n <= lastLine; ++n)
            progress.push_back(static_cast<std::int32_t>(n));
    }
    void BeginBusy() override { std::abort(); }  // the engine never brackets
    void EndBusy() override { std::abort(); }

    std::vector<std::int32_t> progress;
};

// Reads and writes cut short the same way: small pieces on a short input, on
// a long one pieces that still cut it into at most about 256.
test_support::Delivery Pattern(std::size_t piece, std::size_t inputSize, bool interrupt,
                               bool notReady) {
    if (piece != 0 && piece < inputSize / 256) piece = inputSize / 256;
    return {{piece, 1, piece}, interrupt ? 3u : 0u, notReady ? 4u : 0u};
}

// What every input needs, kept across inputs so its memory is had once.
struct Kept {
    RecordingHost host;
    std::string written;
    reference::FileResult expected;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader in(data, size);
    const fuzz::RunSetup setup = fuzz::DecodeSetup(in);
    const std::uint8_t delivery = in.Byte();
    const std::uint8_t engine = in.Byte();
    const std::string_view file = in.Rest();

    ConvertOptions options;
    options.codePage = setup.codePage;
    options.rounding = setup.rounding;
    options.sourceRateFromHeader = setup.rateFromRateLine;
    options.insertRateLine = setup.insertRateLine;
    // Starting worker threads costs (under the sanitizers) as much as about
    // fifty single-threaded runs, so one input in 64 uses them.
    const bool threaded = (engine & 0x98u) == 0x98u && (delivery & 0xC0u) == 0xC0u && size > 0 &&
                          (data[0] & 0x40u) != 0;
    options.threads = threaded ? 2u + (engine & 1u) : 1u;
    // Small blocks put block edges everywhere in a short input; a long input
    // gets blocks that cut it into at most about 64, so no run crawls. On
    // worker threads every block is a hand-over between threads, so there
    // the input is cut into at most about 16: enough to fill the ring of
    // chunks several times over.
    std::size_t blockSize = kBlockSizes[(engine & 7u) % std::size(kBlockSizes)];
    const std::size_t most = threaded ? 16 : 64;
    if (blockSize < file.size() / most) blockSize = file.size() / most;

    static Kept kept;
    kept.host.progress.clear();
    test_support::MemorySource source(
        file, Pattern(kPieces[delivery & 7u], file.size(), (delivery & 0x40u) != 0,
                      (engine & 0x20u) != 0));
    test_support::MemorySink sink(Pattern(kPieces[(delivery >> 3) & 7u], file.size(),
                                          (delivery & 0x80u) != 0, (engine & 0x40u) != 0));
    kept.written.clear();
    sink.written.swap(kept.written);
    const EngineResult result =
        ConvertBytes(source, sink, setup.params, kept.host, options, blockSize);
    sink.written.swap(kept.written);

    reference::File(file, setup.model, kept.expected);
    if (result.status != ConvertStatus::Converted || result.error != 0) std::abort();
    if (kept.host.progress != kept.expected.progress) std::abort();
    if (kept.written != kept.expected.bytes) std::abort();
    if (result.statistics.linesRead != static_cast<std::int64_t>(kept.expected.progress.size()))
        std::abort();
    if (source.readAfterMark()) std::abort();
    return 0;
}
