#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tempiro::cli {

// Standard input after its head has been read to look for a rate declaration:
// a pipe that gives out the head and then the rest of the input, fed by a
// thread, so that the conversion still sees the input from its first byte.
// A pipe cannot be rewound, so this is the only way to look before converting.
class PrefixedInput {
public:
    // `headError` is the errno with which reading the head failed, or 0.
    PrefixedInput(int sourceFd, std::string head, int headError);
    ~PrefixedInput();
    PrefixedInput(const PrefixedInput&) = delete;
    PrefixedInput& operator=(const PrefixedInput&) = delete;

    // The descriptor to convert from; -1 when no pipe could be made, and then
    // pipeError() says why.
    int fd() const { return readFd_; }
    int pipeError() const { return pipeError_; }

    // Stops the feeding and waits for the thread. Returns the errno of a failed
    // read of the source, 0 when the source was read without failure.
    int Finish();

private:
    void Feed();

    int sourceFd_;
    std::string head_;
    int readFd_ = -1;
    int writeFd_ = -1;
    int pipeError_ = 0;
    std::atomic<int> readError_;
    std::thread feeder_;
};

}  // namespace tempiro::cli
