#include "line_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>  // getenv
#include <string>
#include <system_error>
#include <utility>  // move

namespace tempiro {
namespace {

[[noreturn]] void Throw(int error) {
    throw std::system_error(error != 0 ? error : EIO, std::generic_category());
}

// An unnamed file for reading and writing in $TMPDIR (or /tmp); where the
// file system cannot make one, a named one that is unlinked at once.
UniqueFd OpenUnnamedFile() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
    UniqueFd fd(open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd) return fd;
    std::string name = std::string(folder) + "/.tempiro-line-XXXXXX";
    fd = UniqueFd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd) Throw(errno);
    unlink(name.c_str());
    return fd;
}

}  // namespace

void LineStore::Keep(const char* bytes, std::size_t size, std::uint64_t offset) {
    if (size == 0) return;
    if (size_ == 0) {
        reread_ = source_.CanReadAt();
        start_ = offset;
    }
    size_ += size;
    if (reread_) return;  // the source has them
    // Bytes that do not fill the piece go in at once.
    if (size < kPiece - buffer_.size()) {
        buffer_.append(bytes, size);
        return;
    }
    while (size > 0) {
        const std::size_t room = kPiece - buffer_.size();
        const std::size_t take = size < room ? size : room;
        buffer_.append(bytes, take);
        bytes += take;
        size -= take;
        if (buffer_.size() == kPiece) Spill();
    }
}

void LineStore::Spill() {
    if (!file_) file_ = OpenUnnamedFile();
    for (std::size_t done = 0; done < buffer_.size();) {
        const ssize_t count = pwrite(file_.get(), buffer_.data() + done, buffer_.size() - done,
                                     static_cast<off_t>(inFile_ + done));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) Throw(count < 0 ? errno : EIO);
        done += static_cast<std::size_t>(count);
    }
    inFile_ += buffer_.size();
    buffer_.clear();
}

std::size_t LineStore::ReadPiece(std::uint64_t from, std::uint64_t count, const char*& bytes) {
    const std::size_t want = count < kPiece ? static_cast<std::size_t>(count) : kPiece;
    if (!reread_ && from >= inFile_) {  // still in the buffer
        const auto at = static_cast<std::size_t>(from - inFile_);
        bytes = buffer_.data() + at;
        return want < buffer_.size() - at ? want : buffer_.size() - at;
    }
    if (!piece_) piece_.reset(new char[kPiece]);
    bytes = piece_.get();
    const std::uint64_t left = reread_ ? count : inFile_ - from;
    const std::size_t ask = want < left ? want : static_cast<std::size_t>(left);
    for (;;) {
        const ssize_t got = reread_
                                ? source_.ReadAt(piece_.get(), ask, start_ + from)
                                : pread(file_.get(), piece_.get(), ask, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) continue;
        // The source is locked for the run, so it cannot have shrunk; a
        // short answer is an input/output error all the same.
        if (got <= 0) Throw(got < 0 ? errno : EIO);
        return static_cast<std::size_t>(got);
    }
}

void LineStore::Borrow(Memory& memory) {
    buffer_ = std::move(memory.buffer);
    buffer_.clear();
    piece_ = std::move(memory.piece);
}

void LineStore::GiveBack(Memory& memory) {
    Clear();
    memory.buffer = std::move(buffer_);
    memory.piece = std::move(piece_);
}

void LineStore::Clear() {
    if (inFile_ > 0 && ftruncate(file_.get(), 0) != 0) file_.Close();  // a new one next time
    size_ = 0;
    buffer_.clear();
    inFile_ = 0;
    reread_ = false;
}

}  // namespace tempiro
