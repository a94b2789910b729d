// Differential fuzzing of the whole conversion on fuzzed file bytes (line
// cutting, CR LF, 0x1A, empty lines, zero bytes, the byte-order mark) against
// the reference model. The source is delivered in fuzz-chosen pieces and
// writes are cut short the same way, with EINTR thrown in, as pipes, slow
// disks and signals do; the run must still give exactly the model's bytes.
//
// Input layout: the setup bytes of fuzz_input.h, then one byte for the
// delivery (bits 0-2 read piece, bits 3-5 write piece, bit 6 EINTR on reads,
// bit 7 EINTR on writes), then the file.

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert_file.h"
#include "fuzz_input.h"

using namespace tempiro;

namespace {

// What the read and write below do to the two descriptors of the run.
struct Delivery {
    int sourceFd = -1;
    int destFd = -1;
    std::size_t readPiece = 0;  // 0: as much as asked for
    std::size_t writePiece = 0;
    bool interruptReads = false;
    bool interruptWrites = false;
    unsigned long reads = 0;
    unsigned long writes = 0;
};
Delivery g_delivery;

constexpr std::size_t kPieces[] = {0, 1, 2, 3, 5, 16, 4096, 65536};

std::size_t Piece(std::size_t count, std::size_t piece) {
    return piece == 0 || count < piece ? count : piece;
}

}  // namespace

// Interposed for this process only: every other descriptor goes straight to
// the system.
extern "C" ssize_t read(int fd, void* buf, std::size_t count) {
    if (fd == g_delivery.sourceFd) {
        ++g_delivery.reads;
        if (g_delivery.interruptReads && g_delivery.reads % 3 == 1) {
            errno = EINTR;
            return -1;
        }
        count = Piece(count, g_delivery.readPiece);
    }
    return syscall(SYS_read, fd, buf, count);
}

extern "C" ssize_t write(int fd, const void* buf, std::size_t count) {
    if (fd == g_delivery.destFd) {
        ++g_delivery.writes;
        if (g_delivery.interruptWrites && g_delivery.writes % 3 == 1) {
            errno = EINTR;
            return -1;
        }
        count = Piece(count, g_delivery.writePiece);
    }
    return syscall(SYS_write, fd, buf, count);
}

namespace {

class RecordingHost : public ConvertHost {
public:
    void ShowProgress(std::int32_t lineNumber) override {
        if (begun != 1 || ended != 0) std::abort();
        progress.push_back(lineNumber);
    }
    void BeginBusy() override { ++begun; }
    void EndBusy() override { ++ended; }

    std::vector<std::int32_t> progress;
    int begun = 0;
    int ended = 0;
};

int MemoryFile(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

void Fill(int fd, std::string_view bytes) {
    if (ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
}

std::string Contents(int fd) {
    std::string bytes;
    char block[65536];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, block, sizeof block, at);
        if (n < 0) std::abort();
        if (n == 0) return bytes;
        bytes.append(block, static_cast<std::size_t>(n));
        at += n;
    }
}

int LowestFreeDescriptor() {
    const int fd = dup(0);
    if (fd < 0) std::abort();
    close(fd);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two memory files for the whole fuzzing session: emptied and refilled for
    // each input, so no descriptor is ever left behind.
    static const int source = MemoryFile("source");
    static const int dest = MemoryFile("dest");

    fuzz::ByteReader in(data, size);
    const fuzz::RunSetup setup = fuzz::DecodeSetup(in);
    const std::uint8_t delivery = in.Byte();
    const std::string_view file = in.Rest();

    Fill(source, file);
    Fill(dest, {});

    ConvertOptions options;
    options.codePage = setup.codePage;
    options.rounding = setup.rounding;
    RecordingHost host;
    const int freeBefore = LowestFreeDescriptor();
    g_delivery = Delivery{source,
                          dest,
                          kPieces[delivery & 7u],
                          kPieces[(delivery >> 3) & 7u],
                          (delivery & 0x40u) != 0,
                          (delivery & 0x80u) != 0};
    const ConvertOutcome outcome =
        ConvertStream(source, dest, "source", "dest", setup.params, host, options);
    const Delivery seen = g_delivery;
    g_delivery = Delivery{};

    const reference::FileResult expected = reference::File(file, setup.model);
    if (outcome.status != ConvertStatus::Converted || outcome.systemError != 0) std::abort();
    if (host.begun != 1 || host.ended != 1) std::abort();
    if (host.progress != expected.progress) std::abort();
    if (Contents(dest) != expected.bytes) std::abort();
    // The run must really have gone through the read and write above, or the
    // pieces and interruptions tested nothing.
    if (seen.reads == 0 || (!expected.bytes.empty() && seen.writes == 0)) std::abort();
    // No descriptor left open by the run.
    if (LowestFreeDescriptor() != freeBefore) std::abort();
    return 0;
}
