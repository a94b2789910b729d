#include "convert_engine.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>  // aligned_alloc, free
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "block_writer.h"
#include "chunk_reader.h"
#include "line_loop.h"
#include "ordered_turns.h"
#include "stream_converter.h"
#include "worker_pool.h"

namespace tempiro {
namespace {

// More threads than this gain nothing on a disk-bound run and cost memory.
constexpr unsigned kMostThreads = 4;
constexpr std::size_t kPageSize = 4096;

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

// What one thread of the run owns: the room it reads its blocks into and
// the output of the chunk it converts.
struct Worker : PoolTask {
    PageBytes room;
    OutputBuffer output;
};

// The chunk a thread holds between its read turn and its write turn.
struct Chunk {
    std::uint64_t ticket = 0;
    const char* begin = nullptr;  // whole lines [begin, end), for the hot loop
    const char* end = nullptr;
    RetimeParams params;
    bool inTurn = false;      // the thread holds the write turn of `ticket` already
    bool written = false;     // its output went out in the read turn
    int error = 0;            // the errno of a failure, reported in the write turn
    bool readFailed = false;  // that failure was the source's
    line_loop::LineCounts counts;
};

// One run. Every thread (the calling one and a few workers) goes round the
// same loop: in the read turn (one thread at a time) it reads the next block
// and takes the next ticket; it converts the block's whole lines on its own;
// in the write turn of its ticket (tickets in input order) it writes them.
// A line that does not fit a block, and the top of the file, go through the
// one streaming converter, in the read turn and in the write turn together,
// so its output follows every block before it. Failures are taken in the
// write turn, so the first in input order decides. Progress is reported by
// the calling thread alone.
class Run {
public:
    Run(ByteSource& source, ByteSink& sink, const RetimeParams& params, ConvertHost& host,
        const ConvertOptions& options, std::size_t blockSize)
        : reader_(source, blockSize == 0 ? 1 : blockSize),
          writer_(sink),
          host_(host),
          options_(options),
          blockSize_(blockSize == 0 ? 1 : blockSize),
          helpersWanted_(ConvertingThreads(options.threads) - 1),
          helpers_(helpersWanted_),
          store_(source),
          stream_(params, options, /*fileStart=*/true, &store_, reader_.carryRoom()) {
        stream_.SetDrain([this](OutputBuffer& out) {
            writer_.Write(out.data(), out.size());
            out.Clear();
        });
    }

    ~Run() { pool_.Stop(); }

    EngineResult Go();

private:
    void Prepare(Worker& worker);
    void Loop(Worker& worker, bool caller);
    void ReadTurn(Worker& worker, Chunk& chunk, bool caller);
    bool TakeWriteTurn(Chunk& chunk);
    void ConvertChunk(Worker& worker, Chunk& chunk);
    void WriteChunk(Worker& worker, Chunk& chunk);
    void WriteStream();
    void StartHelpers();
    static void HelperMain(void* run, PoolTask& worker);
    void Announce(std::int64_t upTo);
    void Fail(ConvertStatus status, int error);
    // A failure that is no one file's fault: memory ran out, or the store of
    // a long line failed.
    void FailFor(int error) {
        Fail(error == ENOMEM ? ConvertStatus::OutOfMemory : ConvertStatus::ReadFailed, error);
    }
    bool failed() const { return failed_.load(std::memory_order_relaxed); }

    // Read turn: the reader, the streaming converter (with the write turn
    // too), the tickets.
    std::mutex readTurn_;
    ChunkReader reader_;
    std::uint64_t tickets_ = 0;
    bool streaming_ = true;  // the stream converter holds the current line
    bool stopReading_ = false;

    // Write turn: the writer, the counts, the failure.
    OrderedTurns writeTurns_;
    BlockWriter writer_;
    std::int64_t linesWritten_ = 0;
    std::int64_t retimed_ = 0;
    std::int64_t streamLinesCounted_ = 0;
    ConvertStatus status_ = ConvertStatus::Converted;
    int error_ = 0;
    std::atomic<bool> failed_{false};

    ConvertHost& host_;
    const ConvertOptions& options_;
    const std::size_t blockSize_;
    const unsigned helpersWanted_;
    std::vector<Worker> helpers_;
    bool helpersStarted_ = false;
    std::int64_t linesAnnounced_ = 0;  // the calling thread's

    LineStore store_;
    StreamConverter stream_;
    OutputBuffer streamOutput_;

    WorkerPool pool_{&Run::HelperMain, this};
};

EngineResult Run::Go() {
    Worker own;
    bool prepared = false;
    try {
        Prepare(own);
        prepared = true;
    } catch (...) {  // the calling thread's own room could not be had
        FailFor(ErrorOf(std::current_exception()));
    }
    if (prepared) Loop(own, /*caller=*/true);
    for (Worker& helper : helpers_) pool_.Done(helper, /*wait=*/true);
    pool_.Stop();
    try {
        if (!failed()) {
            stream_.Finish(streamOutput_);
            WriteStream();
        }
    } catch (...) {
        FailFor(ErrorOf(std::current_exception()));
    }
    if (!writer_.Flush() && !failed()) Fail(ConvertStatus::WriteFailed, writer_.error());
    Announce(linesWritten_);

    EngineResult result;
    result.status = status_;
    result.error = error_;
    result.statistics.linesRead = linesWritten_;
    result.statistics.linesRetimed = retimed_ + stream_.retimed();
    result.statistics.sourceFps = stream_.params().sourceFps;
    result.statistics.rateFromHeader = stream_.rateFromHeader();
    result.statistics.declaredFps = stream_.declaredFps();
    result.statistics.rateLineNumber = stream_.rateLineNumber();
    return result;
}

// The room and the usual output of one thread, so that a thread seldom grows
// its output while it converts. Throws when the memory cannot be had.
void Run::Prepare(Worker& worker) {
    worker.room = AllocatePages(reader_.roomSize());
    worker.output.Reserve(blockSize_ + blockSize_ / 8);
}

void Run::Loop(Worker& worker, bool caller) {
    for (;;) {
        Chunk chunk;
        {
            const std::lock_guard lock(readTurn_);
            if (failed() || stopReading_ || reader_.atEnd()) return;
            chunk.ticket = tickets_++;
            ReadTurn(worker, chunk, caller);
        }
        if (chunk.error == 0 && !chunk.written) ConvertChunk(worker, chunk);
        if (!TakeWriteTurn(chunk)) return;
        if (chunk.error != 0) {
            if (chunk.readFailed)
                Fail(ConvertStatus::ReadFailed, chunk.error);
            else
                FailFor(chunk.error);
            return;
        }
        if (!chunk.written) WriteChunk(worker, chunk);
        const std::int64_t done = linesWritten_;
        writeTurns_.Pass();
        if (caller) Announce(done);
    }
}

// Reads the next block and settles what of it goes where: the line the
// stream converter is in is continued (in the write turn, after every block
// before), whole lines are left for the hot loop, a tail too long to carry
// is streamed after them. A failure stays in the chunk for its write turn.
void Run::ReadTurn(Worker& worker, Chunk& chunk, bool caller) {
    try {
        const ChunkReader::Block block = reader_.Read(worker.room.get());
        if (reader_.error() != 0) {  // written up to here, then reported
            chunk.error = reader_.error();
            chunk.readFailed = true;
            stopReading_ = true;
            return;
        }
        if (caller && !helpersStarted_ && !reader_.atEnd()) StartHelpers();
        const char* p = block.begin;
        if (streaming_) {
            if (!TakeWriteTurn(chunk)) return;
            while (p != block.end && !stream_.AtLineStart())
                p = stream_.ContinueLine(p, block.end, block.At(p), streamOutput_);
            WriteStream();
            if (!stream_.AtLineStart()) {
                chunk.written = true;
                return;
            }
            streaming_ = false;
        }
        const ChunkReader::Cut cut = reader_.CutLines(p, block.end);
        chunk.begin = p;
        chunk.end = cut.linesEnd;
        chunk.params = stream_.params();
        if (!cut.tail) return;
        // The last line of the input, or one too long to carry: streamed
        // after this block's lines, which go out first.
        ConvertChunk(worker, chunk);
        if (chunk.error != 0) {
            stopReading_ = true;  // the stream cannot go on without this tail
            return;
        }
        if (!TakeWriteTurn(chunk)) return;
        WriteChunk(worker, chunk);
        chunk.written = true;
        stream_.ContinueLine(cut.linesEnd, block.end, block.At(cut.linesEnd), streamOutput_);
        WriteStream();
        streaming_ = true;
    } catch (...) {
        chunk.error = ErrorOf(std::current_exception());
        stopReading_ = true;
    }
}

// Waits for the chunk's write turn, unless it holds it already; false when a
// failure before it ended the run.
bool Run::TakeWriteTurn(Chunk& chunk) {
    if (!chunk.inTurn) chunk.inTurn = writeTurns_.WaitFor(chunk.ticket);
    return chunk.inTurn && !failed();
}

// Runs on any thread, outside both turns (or inside them for a block whose
// tail is streamed).
void Run::ConvertChunk(Worker& worker, Chunk& chunk) {
    try {
        worker.output.Clear();
        chunk.counts = line_loop::ConvertLines(chunk.begin, chunk.end, chunk.params,
                                               options_.codePage, options_.rounding, worker.output);
    } catch (...) {
        chunk.error = ErrorOf(std::current_exception());
    }
}

// In the chunk's write turn.
void Run::WriteChunk(Worker& worker, Chunk& chunk) {
    writer_.Write(worker.output.data(), worker.output.size());
    linesWritten_ += chunk.counts.lines;
    retimed_ += chunk.counts.retimed;
    if (writer_.failed()) Fail(ConvertStatus::WriteFailed, writer_.error());
}

// In a write turn, or after every thread is done.
void Run::WriteStream() {
    writer_.Write(streamOutput_.data(), streamOutput_.size());
    streamOutput_.Clear();
    linesWritten_ += stream_.lines() - streamLinesCounted_;
    streamLinesCounted_ = stream_.lines();
    if (writer_.failed()) Fail(ConvertStatus::WriteFailed, writer_.error());
}

// A small input pays for no thread: helpers start only once the first block
// did not hold the whole input. A helper whose memory or thread cannot be had
// is simply not there; the run goes on with the others.
void Run::StartHelpers() {
    helpersStarted_ = true;
    if (helpersWanted_ == 0) return;
    try {
        const std::size_t started = pool_.Start(helpersWanted_);
        for (std::size_t i = 0; i < started; ++i) pool_.Submit(helpers_[i]);
    } catch (...) {
        // No room to keep track of threads: the calling thread does the work.
    }
}

void Run::HelperMain(void* run, PoolTask& task) {
    Run& self = *static_cast<Run*>(run);
    Worker& worker = static_cast<Worker&>(task);
    try {
        self.Prepare(worker);
    } catch (...) {
        return;  // no memory for one more: the others go on without it
    }
    self.Loop(worker, /*caller=*/false);
}

// Lines up to `upTo` are done. The Nth line of the file is announced as
// N + 1, and the number stops at the 32-bit maximum. Calling thread only.
void Run::Announce(std::int64_t upTo) {
    if (upTo <= linesAnnounced_) return;
    constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
    const std::int64_t first = linesAnnounced_ + 2;
    linesAnnounced_ = upTo;
    const std::int64_t last = upTo + 1;
    if (first < kMost)
        host_.ShowProgressUpTo(static_cast<std::int32_t>(first),
                               static_cast<std::int32_t>(last < kMost ? last : kMost - 1));
    for (std::int64_t n = first > kMost ? first : kMost; n <= last; ++n)
        host_.ShowProgressUpTo(static_cast<std::int32_t>(kMost), static_cast<std::int32_t>(kMost));
}

// In a write turn (or after every thread is done): the first failure in
// input order decides, and the turns after it are never taken.
void Run::Fail(ConvertStatus status, int error) {
    if (failed()) return;
    status_ = status;
    error_ = error;
    failed_.store(true, std::memory_order_relaxed);
    writeTurns_.Stop();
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
