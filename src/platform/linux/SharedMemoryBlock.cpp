/*
 * Opens, reads and publishes named POSIX shared-memory blocks. A reader opens the name read-only,
 * records its size once, and copies small ranges with pread, so a block that shrinks or vanishes
 * gives a failed read rather than a fault. A writer creates the block, takes an exclusive
 * non-blocking flock so it stays the only publisher, sizes it, maps it and zeroes it. It keeps the
 * descriptor, and with it the lock, until Remove unmaps and unlinks the block. Create calls Remove
 * first, so one writer object can move on to another block.
 */
#include "platform/linux/SharedMemoryBlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantorel {

std::string SharedMemoryPath(const std::string& name) {
    return "/" + name;
}

SharedMemoryReader::SharedMemoryReader(const std::string& name) {
    // Any slash is refused because the path gets exactly one leading slash. An empty or refused
    // name leaves fd_ at -1, and IsOpen reports false.
    if (name.empty() || name.find('/') != std::string::npos) return;
    fd_ = shm_open(SharedMemoryPath(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd_ < 0) return;
    struct stat st {};
    // A non-regular object or a negative size closes the descriptor again, so every later Read
    // returns false.
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    size_ = size_t(st.st_size);
}

SharedMemoryReader::~SharedMemoryReader() {
    if (fd_ >= 0) close(fd_);
}

bool SharedMemoryReader::Read(size_t offset, void* out, size_t n) const {
    if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
    uint8_t buffer[64];
    // Requests over 64 bytes return false even when they lie inside the block; a record's fields
    // must be read separately.
    if (n > sizeof buffer) return false;
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd_, buffer + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // A zero return is end of file, so a block cut below offset + n fails here rather than
        // leaving part of the buffer unfilled.
        if (got <= 0) return false; // shrunk or removed since it was opened
        done += size_t(got);
    }
    std::memcpy(out, buffer, n);
    return true;
}

SharedMemoryWriter::~SharedMemoryWriter() {
    Remove();
}

bool SharedMemoryWriter::Create(const std::string& name, size_t size, std::string& error) {
    Remove();
    if (name.empty() || name.find('/') != std::string::npos || size == 0) {
        error = "invalid block name or size";
        return false;
    }
    const std::string path = SharedMemoryPath(name);
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // One publisher a block: a second one would fight over it and remove it under the first.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = path + ": already published by another process";
        close(fd);
        return false;
    }
    if (ftruncate(fd, off_t(size)) != 0) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = path + ": " + std::strerror(errno);
        shm_unlink(path.c_str());
        close(fd);
        return false;
    }
    fd_ = fd; // held, with its lock, while we publish
    name_ = name;
    base_ = static_cast<uint8_t*>(p);
    size_ = size;
    // Zeroing matters when a block left by an earlier publisher is taken over: readers never see
    // its old readings.
    std::memset(base_, 0, size_);
    return true;
}

bool SharedMemoryWriter::Write(size_t offset, const void* data, size_t n) {
    if (!base_ || offset > size_ || n > size_ - offset) return false;
    std::memcpy(base_ + offset, data, n);
    return true;
}

void SharedMemoryWriter::Remove() {
    if (!base_) return;
    munmap(base_, size_);
    shm_unlink(SharedMemoryPath(name_).c_str());
    close(fd_);
    fd_ = -1;
    base_ = nullptr;
    size_ = 0;
    name_.clear();
}

} // namespace vantorel
