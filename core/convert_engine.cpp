#include "convert_engine.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>  // aligned_alloc, free
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>  // bad_alloc
#include <optional>
#include <thread>
#include <utility>  // move

#include "block_writer.h"
#include "chunk_reader.h"
#include "error_of.h"
#include "line_loop.h"
#include "line_store.h"
#include "ordered_turns.h"
#include "output_buffer.h"
#include "stream_converter.h"
#include "worker_pool.h"

namespace tempiro {
namespace {

// More threads than this gain nothing on a disk-bound run and cost memory.
constexpr unsigned kMostDefaultThreads = 4;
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

// What one thread converts with: the room it reads its blocks into, the
// output of the chunk it converts and, on the calling thread, the memory of
// the run's stream part. The calling thread keeps its own from one run to
// the next (Kept), so a process that converts many inputs has them once; a
// buffer that grew past kKeptMost in a run is given back at its end. A
// helper has its own for the run: a pool thread that kept memory would leave
// it unreachable in a forked child, which has none of the pool's threads.
class ThreadRoom {
public:
    static ThreadRoom& Kept() {
        thread_local ThreadRoom kept;
        return kept;
    }

    // The most a kept buffer holds on to between runs; the default blocks'
    // buffers stay well within it.
    static constexpr std::size_t kKeptMost = std::size_t{1} << 20;

    // Ready for blocks of `blockSize` in rooms of `roomSize` bytes; a room
    // grows when a run reads larger blocks than any before. Throws when the
    // memory cannot be had.
    void Prepare(std::size_t roomSize, std::size_t blockSize) {
        if (roomSize_ < roomSize) {
            room_.reset();
            roomSize_ = 0;
            room_ = AllocatePages(roomSize);
            roomSize_ = roomSize;
        }
        output_.Clear();
        output_.Reserve(blockSize + blockSize / 8);  // seldom grown while converting
    }
    // The run is over for this thread: what grew past kKeptMost goes.
    void Trim() {
        if (roomSize_ > kKeptMost) {
            room_.reset();
            roomSize_ = 0;
        }
        if (output_.capacity() > kKeptMost) output_.Release();
    }

    char* room() const { return room_.get(); }
    OutputBuffer& output() { return output_; }
    StreamConverter::Memory& streamMemory() { return streamMemory_; }
    OutputBuffer& streamOutput() { return streamOutput_; }

private:
    PageBytes room_;
    std::size_t roomSize_ = 0;
    OutputBuffer output_;
    StreamConverter::Memory streamMemory_;
    OutputBuffer streamOutput_;
};

// The failure that ends a run: the first one recorded stands. Recorded in a
// write turn, so the first in input order wins, or once every thread is
// done; `failed` may be asked on any thread.
class RunFailure {
public:
    // False when a failure was recorded already (this one is dropped).
    bool Record(ConvertStatus status, int error) {
        if (failed_.exchange(true, std::memory_order_relaxed)) return false;
        status_ = status;
        error_ = error;
        return true;
    }
    // A failure that is no one file's fault: memory ran out, or keeping the
    // bytes of a long line failed.
    bool RecordError(int error) {
        return Record(error == ENOMEM ? ConvertStatus::OutOfMemory : ConvertStatus::ReadFailed,
                      error);
    }

    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    ConvertStatus status() const { return status_; }
    int error() const { return error_; }

private:
    std::atomic<bool> failed_{false};
    ConvertStatus status_ = ConvertStatus::Converted;
    int error_ = 0;
};

// Tells the host how far the run got, from the calling thread alone. The
// Nth line of the file is announced as N + 1, and the number stops at the
// 32-bit maximum.
class ProgressReport {
public:
    explicit ProgressReport(ConvertHost& host) : host_(host) {}

    // Lines up to `upTo` are done.
    void Announce(std::int64_t upTo) {
        if (upTo <= announced_) return;
        constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
        const std::int64_t first = announced_ + 2;
        announced_ = upTo;
        const std::int64_t last = upTo + 1;
        if (first < kMost)
            host_.ShowProgressUpTo(static_cast<std::int32_t>(first),
                                   static_cast<std::int32_t>(last < kMost ? last : kMost - 1));
        for (std::int64_t n = first > kMost ? first : kMost; n <= last; ++n)
            host_.ShowProgressUpTo(static_cast<std::int32_t>(kMost),
                                   static_cast<std::int32_t>(kMost));
    }

private:
    ConvertHost& host_;
    std::int64_t announced_ = 0;
};

// The destination side of a run, used in write turns: the writer, and the
// lines written so far.
class RunOutput {
public:
    explicit RunOutput(ByteSink& sink) : writer_(sink) {}

    // Writes `bytes`, which hold the lines `counts` counts; false when a
    // write failed.
    bool Write(const OutputBuffer& bytes, line_loop::LineCounts counts) {
        WriteBytes(bytes.data(), bytes.size());
        lines_ += counts.lines;
        retimed_ += counts.retimed;
        return !writer_.failed();
    }
    void WriteBytes(const char* bytes, std::size_t size) { writer_.Write(bytes, size); }
    bool Flush() { return writer_.Flush(); }

    int error() const { return writer_.error(); }
    std::int64_t lines() const { return lines_; }
    std::int64_t retimed() const { return retimed_; }

private:
    BlockWriter writer_;
    std::int64_t lines_ = 0;
    std::int64_t retimed_ = 0;
};

// The run's one streaming converter, for the top of the file, a line too
// long for a block and the input's last line, with the store that keeps a
// long line's bytes. It is used in the read turn and the write turn
// together, so what it writes follows every block before it.
class StreamPart {
public:
    // Works in the memory `kept` keeps, and gives it back when it goes.
    StreamPart(ByteSource& source, const RetimeParams& params, const ConvertOptions& options,
               std::size_t holdLimit, RunOutput& output, ThreadRoom& kept)
        : store_(source),
          converter_(params, options, &store_, holdLimit),
          converted_(std::move(kept.streamOutput())),
          output_(output),
          kept_(kept) {
        converter_.Borrow(kept.streamMemory());
        converted_.Clear();
        converter_.SetDrain([this](OutputBuffer& out) {
            output_.WriteBytes(out.data(), out.size());
            out.Clear();
        });
    }
    ~StreamPart() {
        converter_.GiveBack(kept_.streamMemory(), ThreadRoom::kKeptMost);
        if (converted_.capacity() > ThreadRoom::kKeptMost) converted_.Release();
        converted_.Clear();
        kept_.streamOutput() = std::move(converted_);
    }
    StreamPart(const StreamPart&) = delete;
    StreamPart& operator=(const StreamPart&) = delete;

    // Goes on with the line the converter is in over [p, block.end); returns
    // where it ended, or block.end when it goes on.
    const char* Continue(const ChunkReader::Block& block, const char* p) {
        return converter_.ContinueLine(p, block.end, block.At(p), converted_);
    }
    // The input ended.
    void Finish() { converter_.Finish(converted_); }
    // Writes what it converted so far; false when a write failed.
    bool WriteOut() {
        line_loop::LineCounts counts;
        counts.lines = converter_.lines() - linesWritten_;
        linesWritten_ = converter_.lines();
        const bool written = output_.Write(converted_, counts);
        converted_.Clear();
        return written;
    }

    const StreamConverter& converter() const { return converter_; }

private:
    LineStore store_;
    StreamConverter converter_;
    OutputBuffer converted_;
    std::int64_t linesWritten_ = 0;
    RunOutput& output_;
    ThreadRoom& kept_;
};

// One run. Every thread (the calling one and a few helpers of the pool) goes
// round the same loop: in the read turn (one thread at a time) it reads the
// next block and takes the next ticket; it converts the block's whole lines
// on its own; in the write turn of its ticket (tickets in input order) it
// writes them. A line that does not fit a block, and the top of the file, go
// through the stream part in the read turn and the write turn together.
// Failures are taken in the write turn, so the first in input order decides.
// Progress is reported by the calling thread alone.
class Run {
public:
    Run(ByteSource& source, ByteSink& sink, const RetimeParams& params, ConvertHost& host,
        const ConvertOptions& options, std::size_t blockSize)
        : reader_(source, blockSize == 0 ? 1 : blockSize),
          blockSize_(blockSize == 0 ? 1 : blockSize),
          output_(sink),
          stream_(source, params, options, reader_.carryRoom(), output_, ThreadRoom::Kept()),
          progress_(host),
          options_(options),
          helpersWanted_(HelpersFor(options.threads)) {}

    ~Run() { WaitForHelpers(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // The whole run; throws only when the end of the stream does.
    EngineResult Go();
    // The run after an exception out of Go.
    EngineResult Failed(int error);

private:
    // The block a thread holds between its read turn and its write turn.
    struct Chunk {
        std::uint64_t ticket = 0;
        bool holdsTicket = false;     // its write turn is still to be passed
        const char* begin = nullptr;  // whole lines [begin, end), for the hot loop
        const char* end = nullptr;
        // The stream part's: settled with the top of the file, before the
        // first chunk is cut, and never changed after.
        const RetimeParams* params = nullptr;
        bool inTurn = false;         // the thread holds the write turn of `ticket` already
        bool written = false;        // its output went out in the read turn
        bool startsHelpers = false;  // the calling thread's first block did not hold the input
        int readError = 0;           // the source failed: reported in the write turn
        line_loop::LineCounts counts;
    };

    // Which thread does its part of the run: the calling one, which reports
    // progress and starts the helpers, or a helper of the pool.
    enum class Thread { Calling, Helper };

    // A helper thread's task: its part of the run.
    class Helper : public PoolTask {
    public:
        Run* run = nullptr;
        void Perform() noexcept override { run->Work(Thread::Helper); }
    };

    static std::size_t HelpersFor(unsigned threads) {
        const std::size_t helpers = ConvertingThreads(threads) - 1;
        return helpers < WorkerPool::kMostThreads ? helpers : WorkerPool::kMostThreads;
    }

    void Work(Thread thread) noexcept;
    void Loop(ThreadRoom& own, Chunk& chunk, Thread thread);
    bool ReadTurn(ThreadRoom& own, Chunk& chunk, Thread thread);
    bool ReadBlock(ThreadRoom& own, Chunk& chunk, ChunkReader::Block& block);
    bool TakeWriteTurn(Chunk& chunk);
    void ConvertChunk(ThreadRoom& own, Chunk& chunk);
    void WriteChunk(ThreadRoom& own, Chunk& chunk);
    void WriteStream();
    void StartHelpers();
    void WaitForHelpers();
    EngineResult End();
    void Fail(ConvertStatus status, int error) {
        if (failure_.Record(status, error)) writeTurns_.Stop();
    }
    void FailFor(int error) {
        if (failure_.RecordError(error)) writeTurns_.Stop();
    }
    bool failed() const { return failure_.failed(); }

    // Read turn: the reader, the stream part (with the write turn too), the
    // tickets.
    std::mutex readTurn_;
    ChunkReader reader_;
    const std::size_t blockSize_;
    std::uint64_t tickets_ = 0;
    bool streaming_ = true;  // the stream part holds the current line
    bool stopReading_ = false;

    // Write turn: the output, the stream part, the failure.
    OrderedTurns writeTurns_;
    RunOutput output_;
    StreamPart stream_;
    RunFailure failure_;

    ProgressReport progress_;  // the calling thread's
    const ConvertOptions& options_;
    const std::size_t helpersWanted_;
    bool helpersStarted_ = false;
    std::size_t helpersSubmitted_ = 0;
    std::unique_ptr<Helper[]> helpers_;  // had when they start: most runs need none
    PoolLease threads_;
};

EngineResult Run::Go() {
    Work(Thread::Calling);
    WaitForHelpers();
    if (!failed()) {
        stream_.Finish();
        WriteStream();
    }
    return End();
}

EngineResult Run::Failed(int error) {
    FailFor(error);
    return End();
}

EngineResult Run::End() {
    if (!output_.Flush()) Fail(ConvertStatus::WriteFailed, output_.error());
    progress_.Announce(output_.lines());

    const StreamConverter& stream = stream_.converter();
    EngineResult result;
    result.status = failure_.status();
    result.error = failure_.error();
    result.statistics.linesRead = output_.lines();
    result.statistics.linesRetimed = output_.retimed() + stream.retimed();
    result.statistics.sourceFps = stream.params().sourceFps;
    result.statistics.rateFromHeader = stream.rateFromHeader();
    result.statistics.declaredFps = stream.declaredFps();
    result.statistics.rateLineNumber = stream.rateLineNumber();
    return result;
}

// One thread's part of the run, and the one place where an exception on that
// thread ends. One that comes while the thread holds a chunk is that chunk's
// failure, taken in its write turn like any other. Outside a chunk: a helper
// that cannot have its memory is simply not there; the calling thread
// without its own fails the run.
void Run::Work(Thread thread) noexcept {
    std::optional<ThreadRoom> helperRoom;
    ThreadRoom& own = thread == Thread::Calling ? ThreadRoom::Kept() : helperRoom.emplace();
    Chunk chunk;
    try {
        own.Prepare(reader_.roomSize(), blockSize_);
        Loop(own, chunk, thread);
    } catch (...) {
        const int error = ErrorOf(std::current_exception());
        if (chunk.holdsTicket) {
            if (TakeWriteTurn(chunk)) FailFor(error);
        } else if (thread == Thread::Calling) {
            FailFor(error);
        }
    }
    own.Trim();
}

void Run::Loop(ThreadRoom& own, Chunk& chunk, Thread thread) {
    for (;;) {
        chunk = Chunk{};
        {
            const std::lock_guard lock(readTurn_);
            if (failed() || stopReading_ || reader_.atEnd()) return;
            chunk.ticket = tickets_++;
            chunk.holdsTicket = true;
            // Stopped until the turn is over: a throw in it leaves the
            // reader and the stream part where nobody may go on.
            stopReading_ = true;
            stopReading_ = !ReadTurn(own, chunk, thread);
        }
        if (chunk.startsHelpers) StartHelpers();
        if (chunk.readError == 0 && !chunk.written) ConvertChunk(own, chunk);
        if (!TakeWriteTurn(chunk)) return;
        if (chunk.readError != 0) {
            Fail(ConvertStatus::ReadFailed, chunk.readError);
            return;
        }
        if (!chunk.written) WriteChunk(own, chunk);
        const std::int64_t done = output_.lines();
        writeTurns_.Pass();
        chunk.holdsTicket = false;
        if (thread == Thread::Calling) progress_.Announce(done);
    }
}

// Reads the next block and settles what of it goes where: the line the
// stream part is in is continued (in the write turn, after every block
// before), whole lines are left for the hot loop, a tail too long to carry
// is streamed after them. While the stream part holds the line, the blocks
// after it are read and streamed in this same turn, also past a line end
// that leaves only such a tail: no other thread could take a block before
// a line ends. A read failure stays in the chunk for its write turn. False
// when nothing more is to be read.
// In the read turn: the next block into `block`. False when the source
// failed: what came before is written, then the failure is reported in the
// chunk's write turn.
bool Run::ReadBlock(ThreadRoom& own, Chunk& chunk, ChunkReader::Block& block) {
    block = reader_.Read(own.room());
    chunk.readError = reader_.error();
    return chunk.readError == 0;
}

bool Run::ReadTurn(ThreadRoom& own, Chunk& chunk, Thread thread) {
    ChunkReader::Block block;
    if (!ReadBlock(own, chunk, block)) return false;
    // Started once the read turn is over, so a helper that gets a core at
    // once finds the turn free.
    if (thread == Thread::Calling && !helpersStarted_ && !reader_.atEnd())
        chunk.startsHelpers = true;
    const char* p = block.begin;
    ChunkReader::Cut cut;
    if (streaming_) {
        if (!TakeWriteTurn(chunk)) return true;
        for (;;) {
            while (p != block.end && !stream_.converter().AtLineStart())
                p = stream_.Continue(block, p);
            if (stream_.converter().AtLineStart()) {
                cut = reader_.CutLines(p, block.end);
                if (cut.linesEnd != p || !cut.tail) break;
                p = stream_.Continue(block, p);  // a tail and nothing before it
            }
            WriteStream();
            if (failed() || reader_.atEnd()) {
                chunk.written = true;
                return true;
            }
            // As after any block: the top of the file may have let lines out.
            if (thread == Thread::Calling) progress_.Announce(output_.lines());
            if (!ReadBlock(own, chunk, block)) return false;
            p = block.begin;
        }
        WriteStream();
        streaming_ = false;
    } else {
        cut = reader_.CutLines(p, block.end);
    }
    chunk.begin = p;
    chunk.end = cut.linesEnd;
    chunk.params = &stream_.converter().params();
    if (!cut.tail) return true;
    // The last line of the input, or one too long to carry: streamed after
    // this block's lines, which go out first.
    ConvertChunk(own, chunk);
    if (!TakeWriteTurn(chunk)) return true;
    WriteChunk(own, chunk);
    chunk.written = true;
    stream_.Continue(block, cut.linesEnd);
    WriteStream();
    streaming_ = true;
    return true;
}

// Waits for the chunk's write turn, unless it holds it already; false when a
// failure before it ended the run.
bool Run::TakeWriteTurn(Chunk& chunk) {
    if (!chunk.inTurn) chunk.inTurn = writeTurns_.WaitFor(chunk.ticket);
    return chunk.inTurn && !failed();
}

// Runs on any thread, outside both turns (or inside them for a block whose
// tail is streamed).
void Run::ConvertChunk(ThreadRoom& own, Chunk& chunk) {
    own.output().Clear();
    if (chunk.begin == chunk.end) return;  // a block that ended a line and held no more
    chunk.counts = line_loop::ConvertLines(chunk.begin, chunk.end, *chunk.params, options_.codePage,
                                           options_.rounding, own.output());
}

// In the chunk's write turn.
void Run::WriteChunk(ThreadRoom& own, Chunk& chunk) {
    if (!output_.Write(own.output(), chunk.counts))
        Fail(ConvertStatus::WriteFailed, output_.error());
}

// In a write turn, or after every thread is done.
void Run::WriteStream() {
    if (!stream_.WriteOut()) Fail(ConvertStatus::WriteFailed, output_.error());
}

// A small input pays for no thread: helpers start only once the first block
// did not hold the whole input. A helper whose thread (or memory) cannot be
// had is simply not there; the run goes on with the others.
void Run::StartHelpers() {
    helpersStarted_ = true;
    if (helpersWanted_ == 0) return;
    WorkerPool& pool = threads_.pool();
    const std::size_t started = pool.Start(helpersWanted_);
    const std::size_t count = started < helpersWanted_ ? started : helpersWanted_;
    if (count == 0) return;
    helpers_.reset(new (std::nothrow) Helper[count]);
    if (!helpers_) return;
    helpersSubmitted_ = count;
    for (std::size_t i = 0; i < helpersSubmitted_; ++i) {
        helpers_[i].run = this;
        pool.Submit(helpers_[i]);
    }
}

// Once the calling thread is out of its loop, no more blocks are handed out:
// a helper that has not started by then would find nothing to do, so it is
// taken back rather than waited for (on a busy machine it may not get a core
// for a while). One that started is waited for.
void Run::WaitForHelpers() {
    for (std::size_t i = 0; i < helpersSubmitted_; ++i) threads_.pool().Recall(helpers_[i]);
    helpersSubmitted_ = 0;
}

}  // namespace

unsigned ConvertingThreads(unsigned requested) {
    if (requested != 0) return requested;
    // Read once per process: asking the system costs three calls, and a run
    // of many small files asks for each.
    static const unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < kMostDefaultThreads ? cores : kMostDefaultThreads;
}

EngineResult ConvertBytes(ByteSource& source, ByteSink& sink, const RetimeParams& params,
                          ConvertHost& host, const ConvertOptions& options, std::size_t blockSize) {
    Run run(source, sink, params, host, options, blockSize);
    try {
        return run.Go();
    } catch (...) {
        return run.Failed(ErrorOf(std::current_exception()));
    }
}

EngineResult ConvertBytes(int sourceFd, int destFd, const RetimeParams& params, ConvertHost& host,
                          const ConvertOptions& options) {
    FdSource source(sourceFd);
    FdSink sink(destFd);
    return ConvertBytes(source, sink, params, host, options);
}

}  // namespace tempiro
