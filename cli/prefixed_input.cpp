#include "prefixed_input.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace tempiro::cli {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

PrefixedInput::PrefixedInput(int sourceFd, std::string head, int headError)
    : sourceFd_(sourceFd), head_(std::move(head)), readError_(headError) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        pipeError_ = errno;
        return;
    }
    readFd_ = ends[0];
    writeFd_ = ends[1];
    feeder_ = std::thread([this] { Feed(); });
}

PrefixedInput::~PrefixedInput() { Finish(); }

int PrefixedInput::Finish() {
    // With the reading end closed, a feeder blocked on a full pipe gets EPIPE
    // and stops; a conversion that ended early needs no more input.
    if (readFd_ >= 0) close(readFd_);
    readFd_ = -1;
    if (feeder_.joinable()) feeder_.join();
    return readError_.load();
}

void PrefixedInput::Feed() {
    // Writing to a pipe whose reader has gone must fail with EPIPE in this
    // thread, not end the whole program with SIGPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    if (WriteAll(writeFd_, head_) && readError_.load() == 0) {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = read(sourceFd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) readError_.store(errno);
            if (got <= 0) break;
            if (!WriteAll(writeFd_, {buffer, static_cast<std::size_t>(got)})) break;
        }
    }
    close(writeFd_);
}

}  // namespace tempiro::cli
