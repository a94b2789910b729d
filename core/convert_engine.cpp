#include "convert_engine.h"

#include <cerrno>
#include <cstdlib>  // aligned_alloc, free
#include <cstring>  // memcpy, memrchr
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "block_reader.h"
#include "block_writer.h"
#include "line_loop.h"
#include "stream_converter.h"
#include "worker_pool.h"

namespace tempiro {
namespace {

// More threads than this gain nothing on a disk-bound run and cost memory.
constexpr unsigned kMostThreads = 4;
constexpr std::size_t kPageSize = 4096;

// Room before a block for the start of a line the block before left
// unfinished; a longer line start is streamed instead of carried.
std::size_t CarryRoom(std::size_t blockSize) {
    constexpr std::size_t kMost = 64 * 1024;
    const std::size_t room = blockSize / 4 < kMost ? blockSize / 4 : kMost;
    return room == 0 ? 1 : room;
}

struct FreeBytes {
    void operator()(char* bytes) const { std::free(bytes); }
};
using PageBytes = std::unique_ptr<char, FreeBytes>;

PageBytes AllocatePages(std::size_t size) {
    const std::size_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
    void* bytes = std::aligned_alloc(kPageSize, rounded);
    if (bytes == nullptr) throw std::bad_alloc();
    return PageBytes(static_cast<char*>(bytes));
}

int ErrorOf(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::system_error& error) {
        if (error.code().value() != 0) return error.code().value();
    } catch (...) {
    }
    return ENOMEM;
}

// One piece of the input that starts at a line start and ends just after an
// LF, with the room it was read into and its converted bytes.
struct Chunk : PoolTask {
    PageBytes memory;  // room for a carried line start, then one block
    const char* begin = nullptr;
    const char* end = nullptr;
    RetimeParams params;
    OutputBuffer output;
    std::int64_t lines = 0;
    std::int64_t retimed = 0;
    int error = 0;  // the errno of a failed conversion
};

// One run. The calling thread reads blocks, cuts them at the last LF and
// hands each whole-line chunk to a worker (or converts it itself); it writes
// the chunks' output strictly in input order and reports progress. A line
// that does not fit a chunk, and the file's first line, go through its own
// streaming converter, after every chunk before them is written.
class Run {
public:
    Run(ByteSource& source, ByteSink& sink, const RetimeParams& params, ConvertHost& host,
        const ConvertOptions& options, std::size_t blockSize)
        : reader_(source),
          writer_(sink),
          host_(host),
          options_(options),
          blockSize_(blockSize == 0 ? 1 : blockSize),
          carryRoom_(CarryRoom(blockSize_)),
          workersWanted_(ConvertingThreads(options.threads) > 1 ? ConvertingThreads(options.threads)
                                                                : 0),
          chunks_(workersWanted_ + (workersWanted_ > 0 ? 2 : 1)),
          store_(source),
          stream_(params, options, /*fileStart=*/true, &store_, carryRoom_) {
        stream_.SetDrain([this](OutputBuffer& out) {
            writer_.Write(out.data(), out.size());
            out.Clear();
        });
    }

    ~Run() { pool_.Stop(); }

    EngineResult Go();

private:
    void ReadAndDispatch();
    Chunk& AcquireChunk();
    void Dispatch(Chunk& chunk, const char* begin, const char* end);
    void ConvertChunk(Chunk& chunk);
    bool WriteOldest(bool wait);
    void WriteFinished(bool wait);
    void WriteStream();
    void Announce(std::int64_t lines);
    void Fail(ConvertStatus status, int error);
    // A failure that is no one file's fault: memory ran out, or the store of
    // a long line failed.
    void FailFor(int error) {
        Fail(error == ENOMEM ? ConvertStatus::OutOfMemory : ConvertStatus::ReadFailed, error);
    }
    bool failed() const { return status_ != ConvertStatus::Converted; }
    void StartWorkers();
    static void ConvertOnWorker(void* run, PoolTask& chunk);
    void AbandonChunks();

    BlockReader reader_;
    BlockWriter writer_;
    ConvertHost& host_;
    const ConvertOptions& options_;
    const std::size_t blockSize_;
    const std::size_t carryRoom_;  // the longest line start carried into the next chunk
    const unsigned workersWanted_;

    std::vector<Chunk> chunks_;          // a ring: chunk n lives in chunks_[n % ring_]
    std::size_t ring_ = chunks_.size();  // fewer when memory for more could not be had
    std::uint64_t dispatched_ = 0;       // chunks handed out so far
    std::uint64_t written_ = 0;          // of those, written (or dropped after a failure)
    std::unique_ptr<char[]> carry_;
    std::size_t carrySize_ = 0;
    LineStore store_;
    StreamConverter stream_;
    OutputBuffer streamOutput_;
    std::int64_t streamLinesAnnounced_ = 0;

    std::int64_t linesDone_ = 0;
    std::int64_t retimed_ = 0;
    ConvertStatus status_ = ConvertStatus::Converted;
    int error_ = 0;

    WorkerPool pool_{&Run::ConvertOnWorker, this};
    bool workersStarted_ = false;
};

EngineResult Run::Go() {
    try {
        ReadAndDispatch();
        if (!failed()) {
            WriteFinished(/*wait=*/true);
            if (!failed() && reader_.error() != 0) Fail(ConvertStatus::ReadFailed, reader_.error());
        }
        if (!failed()) {
            stream_.Finish(streamOutput_);
            WriteStream();
        }
        if (!writer_.Flush() && !failed()) Fail(ConvertStatus::WriteFailed, writer_.error());
    } catch (...) {
        FailFor(ErrorOf(std::current_exception()));
    }
    AbandonChunks();
    pool_.Stop();

    EngineResult result;
    result.status = status_;
    result.error = error_;
    result.statistics.linesRead = linesDone_;
    result.statistics.linesRetimed = retimed_ + stream_.retimed();
    result.statistics.sourceFps = stream_.params().sourceFps;
    result.statistics.rateFromHeader = stream_.rateFromHeader();
    result.statistics.declaredFps = stream_.declaredFps();
    result.statistics.rateLineNumber = stream_.rateLineNumber();
    return result;
}

void Run::ReadAndDispatch() {
    bool streaming = true;  // the stream converter holds the current line
    while (!reader_.atEnd() && !failed()) {
        Chunk& chunk = AcquireChunk();
        if (failed()) return;
        char* const area = chunk.memory.get() + carryRoom_;
        const std::uint64_t offset = reader_.position();  // of area[0] in the source
        const char* const end = area + reader_.Fill(area, blockSize_);
        const auto at = [&](const char* p) {
            return offset + static_cast<std::uint64_t>(p - area);
        };
        if (reader_.error() != 0) return;  // written up to here, then reported
        const char* p = area;
        if (streaming) {
            WriteFinished(/*wait=*/true);  // its output follows every chunk before it
            if (failed()) return;
            while (p != end && !stream_.AtLineStart())
                p = stream_.ContinueLine(p, end, at(p), streamOutput_);
            WriteStream();
            if (!stream_.AtLineStart()) continue;
            streaming = false;
        }
        if (carrySize_ > 0) {  // only ever after a block the stream did not touch
            p = area - carrySize_;
            std::memcpy(area - carrySize_, carry_.get(), carrySize_);
            carrySize_ = 0;
        }
        const void* lastFeed =
            p == end ? nullptr : memrchr(p, '\n', static_cast<std::size_t>(end - p));
        const char* const cut = lastFeed ? static_cast<const char*>(lastFeed) + 1 : p;
        if (cut != p) Dispatch(chunk, p, cut);
        if (cut == end) continue;
        const auto tail = static_cast<std::size_t>(end - cut);
        if (!reader_.atEnd() && tail <= carryRoom_) {
            if (!carry_) carry_.reset(new char[carryRoom_]);
            std::memcpy(carry_.get(), cut, tail);
            carrySize_ = tail;
            continue;
        }
        // The last line of the input, or one too long to carry: it is streamed.
        WriteFinished(/*wait=*/true);
        if (failed()) return;
        stream_.ContinueLine(cut, end, at(cut), streamOutput_);
        WriteStream();
        streaming = true;
    }
}

// The chunk the next block is read into; waits for (and writes) the oldest
// when every one is in use. When the memory for another chunk cannot be had,
// the run goes on with the chunks it has (fewer at a time on the workers,
// down to one converted on this thread); without even one it fails.
Chunk& Run::AcquireChunk() {
    for (;;) {
        while (dispatched_ - written_ >= ring_ && !failed()) WriteOldest(/*wait=*/true);
        Chunk& chunk = chunks_[dispatched_ % ring_];
        if (chunk.memory) return chunk;
        try {
            chunk.memory = AllocatePages(carryRoom_ + blockSize_);
            // Room for the usual output here, so a worker seldom grows it (and
            // memory a worker's allocator took stays with it).
            chunk.output.Reserve(blockSize_ + blockSize_ / 8);
            return chunk;
        } catch (const std::bad_alloc&) {
            chunk.memory.reset();
            // Chunks are first used in order, so the ones before this hold memory.
            const std::size_t have = dispatched_ % ring_;
            if (have == 0) throw;
            ring_ = have;
        }
    }
}

void Run::Dispatch(Chunk& chunk, const char* begin, const char* end) {
    chunk.begin = begin;
    chunk.end = end;
    chunk.params = stream_.params();
    // A small input pays for no thread: one that ends within its first block
    // is converted here.
    if (workersWanted_ > 0 && !workersStarted_ && !reader_.atEnd()) StartWorkers();
    if (pool_.size() == 0) {
        ConvertChunk(chunk);
        chunk.done = true;
    } else {
        pool_.Submit(chunk);
    }
    ++dispatched_;
    WriteFinished(/*wait=*/false);
}

// Runs on a worker (or the calling thread); a failure stays in the chunk
// and is reported when the chunk's turn to be written comes.
void Run::ConvertChunk(Chunk& chunk) {
    try {
        chunk.output.Clear();
        chunk.error = 0;
        const line_loop::LineCounts counts =
            line_loop::ConvertLines(chunk.begin, chunk.end, chunk.params, options_.codePage,
                                    options_.rounding, chunk.output);
        chunk.lines = counts.lines;
        chunk.retimed = counts.retimed;
    } catch (...) {
        chunk.error = ErrorOf(std::current_exception());
    }
}

// Writes the oldest chunk not yet written, waiting for it if asked; false
// when it is not done yet (or nothing is left).
bool Run::WriteOldest(bool wait) {
    if (written_ == dispatched_) return false;
    Chunk& chunk = chunks_[written_ % ring_];
    if (!pool_.Done(chunk, wait)) return false;
    ++written_;
    // A worker that ran out of memory leaves its chunk to this thread, which
    // fails only when it cannot convert it either.
    if (chunk.error == ENOMEM && pool_.size() > 0) ConvertChunk(chunk);
    if (chunk.error != 0) {
        FailFor(chunk.error);
        return false;
    }
    writer_.Write(chunk.output.data(), chunk.output.size());
    retimed_ += chunk.retimed;
    Announce(chunk.lines);
    if (writer_.failed()) Fail(ConvertStatus::WriteFailed, writer_.error());
    return !failed();
}

void Run::WriteFinished(bool wait) {
    while (!failed() && WriteOldest(wait)) {
    }
}

void Run::WriteStream() {
    writer_.Write(streamOutput_.data(), streamOutput_.size());
    streamOutput_.Clear();
    Announce(stream_.lines() - streamLinesAnnounced_);
    streamLinesAnnounced_ = stream_.lines();
    if (writer_.failed()) Fail(ConvertStatus::WriteFailed, writer_.error());
}

// The next `lines` lines are done. The Nth line of the file is announced as
// N + 1, and the number stops at the 32-bit maximum.
void Run::Announce(std::int64_t lines) {
    if (lines <= 0) return;
    constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
    const std::int64_t first = linesDone_ + 2;
    linesDone_ += lines;
    const std::int64_t last = linesDone_ + 1;
    if (first < kMost)
        host_.ShowProgressUpTo(static_cast<std::int32_t>(first),
                               static_cast<std::int32_t>(last < kMost ? last : kMost - 1));
    for (std::int64_t n = first > kMost ? first : kMost; n <= last; ++n)
        host_.ShowProgressUpTo(static_cast<std::int32_t>(kMost), static_cast<std::int32_t>(kMost));
}

// The first failure in input order decides: a failed chunk is met only when
// every chunk before it was written, and nothing is read or written after.
void Run::Fail(ConvertStatus status, int error) {
    if (failed()) return;
    status_ = status;
    error_ = error;
}

void Run::StartWorkers() {
    workersStarted_ = true;
    try {
        pool_.Start(workersWanted_);
    } catch (...) {
        // No room to keep track of threads: this thread does the work alone.
    }
}

void Run::ConvertOnWorker(void* run, PoolTask& chunk) {
    static_cast<Run*>(run)->ConvertChunk(static_cast<Chunk&>(chunk));
}

// After a failure: chunks not started are dropped, the ones being converted
// are waited for, so no worker touches memory the run is about to free.
void Run::AbandonChunks() {
    pool_.CancelQueued();
    for (; written_ < dispatched_; ++written_) pool_.Done(chunks_[written_ % ring_], true);
}

}  // namespace

unsigned ConvertingThreads(unsigned requested) {
    if (requested != 0) return requested;
    // Read once per process: asking the system costs three calls, and a run
    // of many small files asks for each.
    static const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < kMostThreads ? cores : kMostThreads;
}

EngineResult ConvertBytes(ByteSource& source, ByteSink& sink, const RetimeParams& params,
                          ConvertHost& host, const ConvertOptions& options, std::size_t blockSize) {
    try {
        Run run(source, sink, params, host, options, blockSize);
        return run.Go();
    } catch (...) {  // the run's own memory could not be had
        EngineResult failed;
        failed.status = ConvertStatus::OutOfMemory;
        failed.error = ENOMEM;
        failed.statistics.sourceFps = params.sourceFps;
        return failed;
    }
}

EngineResult ConvertBytes(int sourceFd, int destFd, const RetimeParams& params, ConvertHost& host,
                          const ConvertOptions& options) {
    FdSource source(sourceFd);
    FdSink sink(destFd);
    return ConvertBytes(source, sink, params, host, options);
}

}  // namespace tempiro
