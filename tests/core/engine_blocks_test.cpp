// The conversion engine gives the same bytes however its input is cut: every
// block size (down to one byte), every thread count, reads and writes cut
// short, interrupted or not ready. Lines, heads and CR LF pairs that a block
// edge cuts, and lines longer than a block, are converted exactly like the
// others; the reference model says what the bytes must be.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>  // setenv
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "convert_engine.h"
#include "memory_streams.h"
#include "reference_model.h"
#include "temp_dir.h"
#include "worker_pool.h"

namespace tempiro {
namespace {

using test_support::Delivery;
using test_support::MemorySink;
using test_support::MemorySource;

// Records the progress batches, checks they come in order and on the thread
// that started the run.
class BatchHost : public ConvertHost {
public:
    void ShowProgress(std::int32_t lineNumber) override {
        ShowProgressUpTo(lineNumber, lineNumber);
    }
    void ShowProgressUpTo(std::int32_t firstLine, std::int32_t lastLine) override {
        if (std::this_thread::get_id() != owner_) offThread = true;
        if (firstLine > lastLine) badBatch = true;
        for (std::int64_t n = firstLine; n <= lastLine; ++n)
            progress.push_back(static_cast<std::int32_t>(n));
    }
    void BeginBusy() override {}
    void EndBusy() override {}

    std::vector<std::int32_t> progress;
    bool offThread = false;
    bool badBatch = false;

private:
    std::thread::id owner_ = std::this_thread::get_id();
};

constexpr std::size_t kBlockSizes[] = {1, 2, 3, 5, 16, 64, 4096, 65536, std::size_t{1} << 20};
constexpr unsigned kThreadCounts[] = {1, 2, 3, 4};

struct Fixture {
    const char* name;
    std::string bytes;
    reference::Charset charset = reference::Charset::SingleByte;
};

std::string ManyLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "{" + std::to_string(i * 37) + "}{" + std::to_string(i * 37 + 50) + "}Line ";
        text += std::to_string(i);
        text += i % 3 == 0 ? "\r\n" : "\n";
        if (i % 17 == 0) text += "\n";  // empty lines too
        if (i % 29 == 0) text += "no frames here\r\n";
    }
    return text;
}

std::vector<Fixture> Fixtures() {
    const std::string longText(70 * 1024, 'x');
    return {
        {"Empty", ""},
        {"Typical", "{1234}{2997}Hello|World\r\n{100}{200}{y:i}Text\n{-1}{5}x\r\n"},
        {"ByteOrderMarkOnly", "\xEF\xBB\xBF"},
        {"ByteOrderMarkThenHead", "\xEF\xBB\xBF{1000}{2000}Hi\r\n{10}{20}x\n"},
        {"LoneCrAtTheEnd", "{10}{20}x\r"},
        {"CrBeforeTheMark", "{10}{20}x\r\x1A{30}{40}y\n"},
        {"CrCrLf", "a\r\r\n\r\r\r\n{1}{2}\r\r\n"},
        {"EmptyLines", "\n\r\n\n{100}{200}x\n\n"},
        {"FieldsWithoutDigits",
         "{DEFAULT}{}{F:Comic}\n{4800}{}open\n{}{}\n{{100}{200}x\n{ -}{7}y\n"},
        {"NoMatchLayouts", "{100}Text\n{100\nText{1}{2}\n {1}{2}x\n{100}}{200}x\n"},
        {"MarkEndsTheInput", "{100}{200}a\n{300}{400}b\x1A{500}{600}c\n"},
        {"ZeroBytes", std::string("{1\0}{2}\0x\n\0\n", 12)},
        {"LongLineWithHead", "{100}{200}" + longText + "\r\n{300}{400}after\n"},
        {"LongLineWithoutHead", longText + "\r\n{300}{400}after"},
        {"LongFields", "{" + std::string(5000, ' ') + "12}{" + std::string(3000, '7') +
                           "}rest\r\n{" + std::string(4000, ' ') + "}{" + std::string(4000, '-') +
                           "}\n"},
        {"LongFieldNeverClosed", "{" + std::string(9000, '1') + "\r\n{1}{2}x\n"},
        // The CR of a CR LF refuses a long head: it still ends the line
        // (below the top lines, which are held whole).
        {"LongHeadRefusedByItsLineEnd", "a\nb\nc\n{" + std::string(300, '5') + "x}\r\n{" +
                                            std::string(300, ' ') + "}\r\r\n{1}{2}x\n"},
        {"ManyLines", ManyLines(3000)},
        {"ShiftJisTrailBraces", "{8812}{8890}\x83\x7D\x83\x7D|x\r\n{\x83\x7D}{5}y\n{1\x83}{2}z\n",
         reference::Charset::ShiftJis},
    };
}

CodePage PageOf(reference::Charset charset) {
    return charset == reference::Charset::ShiftJis ? CodePage(CodePage::Kind::ShiftJis)
                                                   : CodePage();
}

struct Outcome {
    EngineResult result;
    std::string bytes;
    BatchHost host;
    bool readAfterMark = false;
};

Outcome RunEngine(std::string_view input, const RetimeParams& params, ConvertOptions options,
                  std::size_t blockSize, unsigned threads, Delivery reads = {},
                  Delivery writes = {}, bool readableByOffset = false) {
    Outcome outcome;
    MemorySource source(input, std::move(reads));
    if (readableByOffset) source.AllowReadsByOffset();
    MemorySink sink(std::move(writes));
    options.threads = threads;
    outcome.result = ConvertBytes(source, sink, params, outcome.host, options, blockSize);
    outcome.bytes = std::move(sink.written);
    outcome.readAfterMark = source.readAfterMark();
    return outcome;
}

TEST(EngineBlocks, EveryBlockSizeAndThreadCountGivesTheModelsBytes) {
    const RetimeParams params{29.97, 23.976, 10};
    reference::Params model;
    model.offset = 10;
    for (const Fixture& fixture : Fixtures()) {
        model.charset = fixture.charset;
        const reference::FileResult expected = reference::File(fixture.bytes, model);
        ConvertOptions options;
        options.codePage = PageOf(fixture.charset);
        for (const std::size_t blockSize : kBlockSizes) {
            for (const unsigned threads : kThreadCounts) {
                // A long head's bytes are read again from a source that
                // allows it, and stored otherwise.
                const bool byOffset = threads % 2 == 0;
                SCOPED_TRACE(std::string(fixture.name) + ", block " + std::to_string(blockSize) +
                             ", threads " + std::to_string(threads) +
                             (byOffset ? ", read again by offset" : ", stored"));
                const Outcome run =
                    RunEngine(fixture.bytes, params, options, blockSize, threads, {}, {}, byOffset);
                ASSERT_EQ(run.result.status, ConvertStatus::Converted);
                ASSERT_EQ(run.bytes, expected.bytes);
                ASSERT_EQ(run.host.progress, expected.progress);
                EXPECT_EQ(run.result.statistics.linesRead,
                          static_cast<std::int64_t>(expected.progress.size()));
                EXPECT_FALSE(run.host.offThread);
                EXPECT_FALSE(run.host.badBatch);
                EXPECT_FALSE(run.readAfterMark);
            }
        }
    }
}

// Reads and writes cut into odd pieces, interrupted and not ready, on top of
// small blocks and several threads.
TEST(EngineBlocks, ShortInterruptedAndNotReadyCallsChangeNothing) {
    const RetimeParams params{25, 24, -3};
    reference::Params model;
    model.sourceFps = 25;
    model.destFps = 24;
    model.offset = -3;
    const Delivery reads{{1, 3, 7, 0, 2}, 5, 7};
    const Delivery writes{{1, 5, 4096, 2}, 3, 4};
    for (const Fixture& fixture : Fixtures()) {
        model.charset = fixture.charset;
        const std::string expected = reference::File(fixture.bytes, model).bytes;
        ConvertOptions options;
        options.codePage = PageOf(fixture.charset);
        for (const std::size_t blockSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            for (const unsigned threads : {1u, 3u}) {
                SCOPED_TRACE(std::string(fixture.name) + ", block " + std::to_string(blockSize) +
                             ", threads " + std::to_string(threads));
                const Outcome run =
                    RunEngine(fixture.bytes, params, options, blockSize, threads, reads, writes);
                ASSERT_EQ(run.result.status, ConvertStatus::Converted);
                ASSERT_EQ(run.bytes, expected);
            }
        }
    }
}

// Random text from the bytes that matter, against the model.
TEST(EngineBlocks, RandomTextMatchesTheModel) {
    static constexpr const char* kPieces[] = {"{",
                                              "}",
                                              "{1}",
                                              "{2997}",
                                              "}{",
                                              "-",
                                              "+",
                                              " ",
                                              "7",
                                              "12345678901",
                                              "\r",
                                              "\n",
                                              "\r\n",
                                              "x",
                                              "\xEF\xBB\xBF",
                                              "\x1A",
                                              "\x83",
                                              "\x7D",
                                              std::string_view("\0", 1).data(),
                                              "{DEFAULT}",
                                              "{}"};
    std::mt19937 random(20261216);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int pieces = static_cast<int>(random() % 200);
        for (int i = 0; i < pieces; ++i) {
            const std::size_t which = random() % std::size(kPieces);
            text += which == 18 ? std::string(1, '\0') : std::string(kPieces[which]);
        }
        const bool shiftJis = random() % 4 == 0;
        reference::Params model;
        model.charset = shiftJis ? reference::Charset::ShiftJis : reference::Charset::SingleByte;
        ConvertOptions options;
        options.codePage = PageOf(model.charset);
        const std::size_t blockSize = 1 + random() % 40;
        const unsigned threads = 1 + static_cast<unsigned>(random() % 4);
        SCOPED_TRACE("round " + std::to_string(round) + ", block " + std::to_string(blockSize) +
                     ", threads " + std::to_string(threads));
        const Outcome run = RunEngine(text, RetimeParams{}, options, blockSize, threads);
        const reference::FileResult expected = reference::File(text, model);
        ASSERT_EQ(run.bytes, expected.bytes);
        ASSERT_EQ(run.host.progress, expected.progress);
    }
}

// A rate line under a subtitle and an empty line is read and rewritten alike
// for every block size and thread count, and its rate is the one every other
// line uses, the one above it included.
TEST(EngineBlocks, RateLineIsTheSameForEveryBlockSize) {
    const std::string input =
        "\xEF\xBB\xBF{100}{200}x\n\r\n{1}{1}25.000 movie info\r\n{100}{200}y\n" + ManyLines(500);
    ConvertOptions options;
    options.sourceRateFromHeader = true;
    const RetimeParams params{29.97, 23.976, 0};
    const Outcome whole = RunEngine(input, params, options, std::size_t{1} << 20, 1);
    ASSERT_EQ(whole.result.status, ConvertStatus::Converted);
    EXPECT_TRUE(whole.bytes.starts_with(
        "\xEF\xBB\xBF{95}{191}x\r\n\r\n{1}{1}23.976 movie info\r\n{95}{191}y\r\n"))
        << whole.bytes.substr(0, 60);
    EXPECT_EQ(whole.result.statistics.rateLineNumber, 3);
    EXPECT_TRUE(whole.result.statistics.rateFromHeader);
    EXPECT_EQ(whole.result.statistics.sourceFps, 25.0);
    for (const std::size_t blockSize : kBlockSizes) {
        for (const unsigned threads : kThreadCounts) {
            SCOPED_TRACE("block " + std::to_string(blockSize) + ", threads " +
                         std::to_string(threads));
            const Outcome run = RunEngine(input, params, options, blockSize, threads);
            ASSERT_EQ(run.bytes, whole.bytes);
            EXPECT_EQ(run.result.statistics.linesRetimed, whole.result.statistics.linesRetimed);
        }
    }
}

// Inputs for the failures below: short lines, and lines far longer than the
// block, which are streamed on through many blocks in one turn (below the
// top lines, which are held while they may hold a rate line).
std::vector<Fixture> FailureInputs() {
    const std::string longLine = "{100}{5}" + std::string(100000, 'x') + "\r\n";
    return {{"ShortLines", ManyLines(4000)},
            {"LongLines", "{1}{2}a\n{3}{4}b\n{5}{6}c\n" + longLine + longLine}};
}

// The default conversion of `source` into `sink` on `threads` threads, for
// a source or a sink set up to fail.
EngineResult ConvertOnThreads(MemorySource& source, MemorySink& sink, unsigned threads,
                              std::size_t blockSize) {
    BatchHost host;
    ConvertOptions options;
    options.threads = threads;
    return ConvertBytes(source, sink, RetimeParams{}, host, options, blockSize);
}

// A read that fails after some chunks: the run says so with the read's
// errno, and what it wrote is the converted input before the failure.
TEST(EngineBlocks, ReadFailurePartWayIsReportedAfterTheChunksBeforeIt) {
    for (const Fixture& input : FailureInputs()) {
        const std::string expected = reference::File(input.bytes, reference::Params{}).bytes;
        for (const unsigned threads : kThreadCounts) {
            for (const std::size_t failAt :
                 {std::size_t{0}, std::size_t{5000}, input.bytes.size() - 10}) {
                SCOPED_TRACE(std::string(input.name) + ", threads " + std::to_string(threads) +
                             ", failing at " + std::to_string(failAt));
                MemorySource source(input.bytes);
                source.FailAt(failAt, EIO);
                MemorySink sink;
                const EngineResult result = ConvertOnThreads(source, sink, threads, 1024);
                EXPECT_EQ(result.status, ConvertStatus::ReadFailed);
                EXPECT_EQ(result.error, EIO);
                EXPECT_TRUE(expected.starts_with(sink.written));
                EXPECT_LT(sink.written.size(), expected.size());
            }
        }
    }
}

// A write that fails stops the run: nothing more is written, and the
// failure's errno comes back. Reading stops soon after, inside a long line
// too: by then at most a held page and a block per thread were read past
// the failed byte.
TEST(EngineBlocks, WriteFailureStopsTheRun) {
    for (const Fixture& input : FailureInputs()) {
        for (const unsigned threads : kThreadCounts) {
            for (const std::size_t failAt :
                 {std::size_t{0}, std::size_t{8192}, std::size_t{60000}}) {
                SCOPED_TRACE(std::string(input.name) + ", threads " + std::to_string(threads) +
                             ", failing at " + std::to_string(failAt));
                MemorySource source(input.bytes);
                MemorySink sink;
                sink.FailAt(failAt, ENOSPC);
                const EngineResult result = ConvertOnThreads(source, sink, threads, 2048);
                EXPECT_EQ(result.status, ConvertStatus::WriteFailed);
                EXPECT_EQ(result.error, ENOSPC);
                EXPECT_EQ(sink.written.size(), failAt);
                EXPECT_LE(source.delivered(), failAt + 32 * 1024);
            }
        }
    }
}

// The parked lifetime of the process's pool's threads, set for one test.
class ParkedLifetime {
public:
    explicit ParkedLifetime(std::chrono::nanoseconds lifetime) {
        WorkerPool::SetParkedLifetime(lifetime);
    }
    ~ParkedLifetime() { WorkerPool::SetParkedLifetime(WorkerPool::kParkedLifetime); }
    ParkedLifetime(const ParkedLifetime&) = delete;
    ParkedLifetime& operator=(const ParkedLifetime&) = delete;
};

// Long enough that no pause of a busy machine between two runs ends a thread.
constexpr std::chrono::hours kKeptThroughTheTest{24};

// The task ids of this process's threads, sorted.
std::vector<std::string> ThreadsOfTheProcess() {
    std::vector<std::string> tids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        tids.push_back(entry.path().filename().string());
    std::sort(tids.begin(), tids.end());
    return tids;
}

// A source that, once `at` bytes are delivered, runs `meanwhile` on a thread
// of its own and waits for it before it goes on: something that happens
// while the run it feeds is under way, its threads started.
class PausingSource : public MemorySource {
public:
    PausingSource(std::string_view bytes, std::size_t at, std::function<void()> meanwhile)
        : MemorySource(bytes), at_(at), meanwhile_(std::move(meanwhile)) {}

    ssize_t Read(char* into, std::size_t size) override {
        if (!paused_ && delivered_ >= at_) {
            paused_ = true;
            std::thread(meanwhile_).join();
        }
        const ssize_t count = MemorySource::Read(into, size);
        if (count > 0) delivered_ += static_cast<std::size_t>(count);
        return count;
    }
    bool paused() const { return paused_; }

private:
    std::size_t at_;
    std::function<void()> meanwhile_;
    std::size_t delivered_ = 0;
    bool paused_ = false;
};

// The threads a run starts wait for the next run: the runs that follow it go
// on the same threads and start none.
TEST(EngineThreads, TheNextRunsGoOnTheSameThreads) {
    const ParkedLifetime kept(kKeptThroughTheTest);
    const std::string input = ManyLines(4000);
    const std::string expected = reference::File(input, reference::Params{}).bytes;
    const auto convert = [&] {
        const Outcome run = RunEngine(input, RetimeParams{}, {}, 4096, 4);
        EXPECT_EQ(run.result.status, ConvertStatus::Converted);
        EXPECT_EQ(run.bytes, expected);
    };
    convert();
    const std::vector<std::string> afterFirst = ThreadsOfTheProcess();
    EXPECT_GT(afterFirst.size(), 1u);
    for (int i = 0; i < 3; ++i) convert();
    EXPECT_EQ(ThreadsOfTheProcess(), afterFirst);
}

// An input that one block holds is converted on the calling thread alone,
// however many threads are asked for: no thread is started or woken for it.
// A forked child starts with no threads, so what it has after the run is
// what the run started; a larger input then does start them.
TEST(EngineThreads, AnInputThatFitsOneBlockStartsNoThread) {
    const std::string small = ManyLines(40);
    const std::string large = ManyLines(4000);
    ASSERT_LT(small.size(), 4096u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WorkerPool::SetParkedLifetime(kKeptThroughTheTest);
        bool good = ThreadsOfTheProcess().size() == 1;
        for (const unsigned threads : {2u, 4u}) {
            good = good && RunEngine(small, RetimeParams{}, {}, 4096, threads).bytes ==
                               reference::File(small, reference::Params{}).bytes;
            good = good && ThreadsOfTheProcess().size() == 1;
        }
        good = good && RunEngine(large, RetimeParams{}, {}, 4096, 4).bytes ==
                           reference::File(large, reference::Params{}).bytes;
        good = good && ThreadsOfTheProcess().size() > 1;
        std::_Exit(good ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A task of the pool that waits until it is let go, and says when it started
// and when it ended.
class HeldTask : public PoolTask {
public:
    void Perform() noexcept override {
        std::unique_lock lock(mutex_);
        started_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        ended_ = true;
    }
    void WaitUntilStarted() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_; });
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool started() {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    bool ended() {
        const std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool released_ = false;
    bool ended_ = false;
};

// Starts `count` threads of the process's pool and has each run one task, all
// at once, so that each task is on a thread of its own. `started` is asked
// once the threads are started and before any task is handed in; when it
// says no, none is. True when it said yes and every thread ran its task.
bool EveryThreadRunsATask(std::size_t count, const std::function<bool()>& started) {
    PoolLease threads;
    std::vector<HeldTask> tasks(count);
    if (threads.pool().Start(count) != count || !started()) return false;
    for (HeldTask& task : tasks) threads.pool().Submit(task);
    for (HeldTask& task : tasks) task.WaitUntilStarted();
    for (HeldTask& task : tasks) task.Release();
    for (HeldTask& task : tasks) threads.pool().Recall(task);
    return true;
}

// A run takes back the helpers no thread has taken yet instead of waiting
// for them: a task still queued behind a busy thread comes back at once and
// never runs. One a thread has taken is waited for until it is done.
TEST(EngineThreads, ATaskNoThreadTookIsTakenBackAndATakenOneWaitedFor) {
    WorkerPool pool;
    ASSERT_EQ(pool.Start(1), 1u);
    HeldTask busy;
    HeldTask queued;
    pool.Submit(busy);
    busy.WaitUntilStarted();
    pool.Submit(queued);
    pool.Recall(queued);  // the one thread is held by `busy`: waiting here would never end
    std::thread release([&] { busy.Release(); });
    pool.Recall(busy);
    EXPECT_TRUE(busy.ended());
    release.join();
    HeldTask later;  // the pool goes on with the next task as before
    pool.Submit(later);
    later.WaitUntilStarted();
    later.Release();
    pool.Recall(later);  // taken by the thread already: waited for
    EXPECT_TRUE(later.ended());
    EXPECT_FALSE(queued.started());
}

// Waits until the process has only the thread that asks.
void WaitUntilOneThreadIsLeft() {
    while (ThreadsOfTheProcess().size() > 1) std::this_thread::yield();
}

// Whether every thread of the process but the one that asks is asleep (the
// state after the name in /proc/self/task/N/stat is S).
bool OtherThreadsAsleep() {
    const std::string self = std::to_string(syscall(SYS_gettid));
    for (const std::string& tid : ThreadsOfTheProcess()) {
        if (tid == self) continue;
        std::ifstream stat("/proc/self/task/" + tid + "/stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), {});
        const std::size_t nameEnd = line.rfind(')');
        // A thread that ended while we looked is not asleep.
        if (nameEnd == std::string::npos || line.compare(nameEnd, 3, ") S") != 0) return false;
    }
    return true;
}

// A thread of the process's pool that is parked while no run holds the pool
// ends once its time is up, and the next run starts threads anew. While a
// run holds the pool, none ends, however short the time: a task handed in
// after the threads were started is taken. In a forked child, which starts
// with one thread, with the parked time set to nothing.
TEST(EngineThreads, AParkedThreadEndsWhenNoRunHoldsThePool) {
    const std::string input = ManyLines(4000);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WorkerPool::SetParkedLifetime(std::chrono::nanoseconds(0));
        bool good = true;
        for (int lease = 0; lease < 2; ++lease) {
            WaitUntilOneThreadIsLeft();  // the second time, the first lease's threads end
            good = good && EveryThreadRunsATask(3, [] {
                       // The threads park with no task; held by the lease, they stay.
                       while (!OtherThreadsAsleep() && ThreadsOfTheProcess().size() == 4)
                           std::this_thread::yield();
                       return ThreadsOfTheProcess().size() == 4;
                   });
        }
        WaitUntilOneThreadIsLeft();
        good = good && RunEngine(input, RetimeParams{}, {}, 4096, 4).bytes ==
                           reference::File(input, reference::Params{}).bytes;
        WaitUntilOneThreadIsLeft();
        std::_Exit(good ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Two runs at once on different threads (the dialog converts on a thread of
// its own): the second runs while the first holds the process's threads, and
// both give the model's bytes.
TEST(EngineThreads, TwoRunsAtOnceBothGiveTheModelsBytes) {
    const std::string first = ManyLines(4000);
    const std::string second = ManyLines(3000);
    Outcome during;
    PausingSource source(first, 3 * 4096,
                         [&] { during = RunEngine(second, RetimeParams{}, {}, 4096, 3); });
    MemorySink sink;
    BatchHost host;
    ConvertOptions options;
    options.threads = 3;
    const EngineResult result = ConvertBytes(source, sink, RetimeParams{}, host, options, 4096);
    EXPECT_TRUE(source.paused());
    EXPECT_EQ(result.status, ConvertStatus::Converted);
    EXPECT_EQ(sink.written, reference::File(first, reference::Params{}).bytes);
    EXPECT_EQ(host.progress, reference::File(first, reference::Params{}).progress);
    EXPECT_EQ(during.result.status, ConvertStatus::Converted);
    EXPECT_EQ(during.bytes, reference::File(second, reference::Params{}).bytes);
}

// A child forked once the threads were started has none of them: its runs
// still convert on several threads, and it ends through exit() with its own
// threads waiting, as a program does.
TEST(EngineThreads, AForkedChildConvertsOnThreadsOfItsOwnAndExits) {
    const ParkedLifetime kept(kKeptThroughTheTest);
    const std::string input = ManyLines(4000);
    const std::string expected = reference::File(input, reference::Params{}).bytes;
    ASSERT_EQ(RunEngine(input, RetimeParams{}, {}, 4096, 4).bytes, expected);
    // No thread may be starting or ending when the process forks: the
    // allocator of AddressSanitizer, which a thread uses then, would be left
    // locked in the child. So each thread runs a task first, and stays.
    ASSERT_TRUE(EveryThreadRunsATask(3, [] { return true; }));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Outcome run = RunEngine(input, RetimeParams{}, {}, 4096, 4);
        const bool threaded = ThreadsOfTheProcess().size() > 1;
        std::exit(run.bytes == expected && threaded ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Fields of 64 MiB, on a regular file (whose bytes are read again by offset)
// and on a pipe (whose bytes go to an unnamed file in $TMPDIR): a field that
// matches is retimed, one that does not match or holds no digit is written
// back byte for byte, and nothing is left in $TMPDIR afterwards.
TEST(EngineDescriptors, SixtyFourMebibyteFieldsFromAFileAndAPipe) {
    const std::string field(64 << 20, '7');
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"MatchingStartField", "{1" + field + "}{1}a\r\n{100}{200}b\n"},
        {"FieldWithoutADigit",
         "{" + std::string(64 << 20, 'x') + "}{" + field + "}a\n{100}{200}b\n"},
        {"NotMatching", "{100}{" + field + "\r\n{100}{200}b"},
    };
    test_support::TempDir dir;
    const std::string spill = dir / "tmp";
    std::filesystem::create_directory(spill);
    ASSERT_EQ(setenv("TMPDIR", spill.c_str(), 1), 0);
    for (const auto& row : rows) {
        const std::string expected = reference::File(row.bytes, reference::Params{}).bytes;
        for (const bool pipeSource : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (pipeSource ? ", pipe" : ", file"));
            int sourceFd = -1;
            std::thread writer;
            if (pipeSource) {
                int pipeFds[2];
                ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
                sourceFd = pipeFds[0];
                writer = std::thread([fd = pipeFds[1], &bytes = row.bytes] {
                    for (std::size_t at = 0; at < bytes.size();) {
                        const ssize_t count = write(fd, bytes.data() + at, bytes.size() - at);
                        if (count <= 0) break;
                        at += static_cast<std::size_t>(count);
                    }
                    close(fd);
                });
            } else {
                test_support::WriteFile(dir / "source.sub", row.bytes);
                sourceFd = open((dir / "source.sub").c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(sourceFd, 0);
            }
            const int dest =
                open((dir / "dest.sub").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(dest, 0);
            BatchHost host;
            const EngineResult result =
                ConvertBytes(sourceFd, dest, RetimeParams{}, host, ConvertOptions{});
            if (writer.joinable()) writer.join();
            close(sourceFd);
            std::string written(expected.size() + 1, '\0');  // one more: a longer output shows
            const ssize_t size = pread(dest, written.data(), written.size(), 0);
            close(dest);
            written.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
            EXPECT_EQ(result.status, ConvertStatus::Converted);
            EXPECT_TRUE(written == expected) << "the output differs from the model's";
            EXPECT_TRUE(std::filesystem::is_empty(spill));
        }
    }
    unsetenv("TMPDIR");
}

// Whether thread `tid` of this process is blocked in poll, by what the kernel
// shows of its system call.
bool WaitsInPoll(pid_t tid) {
    std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(syscall >> number)) return false;  // "running"
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

std::size_t UnreadBytes(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

template <typename Happened>
void AwaitEvent(Happened happened) {
    while (!happened()) std::this_thread::yield();
}

// The descriptor reader: a non-blocking pipe that is empty is waited on, not
// a failure; and after the 0x1A byte nothing more is read, so a writer that
// keeps its end open does not keep the run waiting. Each piece is written
// only once the reader waits in poll on the empty pipe, and the next only
// once it took the one before; after the mark the run must end without
// waiting again.
TEST(EngineDescriptors, NonBlockingPipeIsWaitedOnAndTheMarkEndsTheRead) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(pipeFds[0], F_SETFL, O_NONBLOCK), 0);
    char destName[] = "/tmp/tempiro-engine-XXXXXX";
    const int dest = mkstemp(destName);
    ASSERT_GE(dest, 0);
    unlink(destName);

    BatchHost host;
    EngineResult result;
    std::atomic<pid_t> readerTid{0};
    std::atomic<bool> finished{false};
    std::thread run([&] {
        readerTid = gettid();
        result = ConvertBytes(pipeFds[0], dest, RetimeParams{}, host, ConvertOptions{});
        finished = true;
    });
    AwaitEvent([&] { return readerTid != 0; });
    const pid_t tid = readerTid;
    const auto waitingOrFinished = [&] { return finished || WaitsInPoll(tid); };
    for (const std::string piece : {"{100}{200}a\r\n{30", "0}{400}b\n", "c\x1A"}) {
        AwaitEvent(waitingOrFinished);
        ASSERT_EQ(write(pipeFds[1], piece.data(), piece.size()),
                  static_cast<ssize_t>(piece.size()));
        AwaitEvent([&] { return finished || UnreadBytes(pipeFds[0]) == 0; });
    }
    // The mark was taken: the run ends, or it waits for more.
    AwaitEvent(waitingOrFinished);
    const bool endedAtTheMark = finished;
    const std::string after = "{500}{600}d\n";
    EXPECT_EQ(write(pipeFds[1], after.data(), after.size()), static_cast<ssize_t>(after.size()));
    close(pipeFds[1]);  // lets a run that waited for more come back
    run.join();
    EXPECT_TRUE(endedAtTheMark) << "the run went on reading after the 0x1A byte";
    EXPECT_EQ(result.status, ConvertStatus::Converted);
    EXPECT_EQ(result.error, 0);

    std::string written(4096, '\0');
    const ssize_t size = pread(dest, written.data(), written.size(), 0);
    ASSERT_GE(size, 0);
    written.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(written, "{80}{160}a\r\n{240}{320}b\r\nc\r\n");
    close(pipeFds[0]);
    close(dest);
}

}  // namespace
}  // namespace tempiro
