#pragma once
// Named POSIX shared-memory blocks ("/" + name in /dev/shm), the stand-in for the named file
// mappings hardware monitors publish their readings in.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vantorel {

// One read-only look at a block: opened by the constructor, released by the destructor.
// Reads go through the descriptor rather than a mapping, so a publisher that shrinks or
// removes the block while we read gives a short read, never a fault.
class SharedMemoryReader {
public:
    explicit SharedMemoryReader(const std::string& name);
    ~SharedMemoryReader();
    SharedMemoryReader(const SharedMemoryReader&) = delete;
    SharedMemoryReader& operator=(const SharedMemoryReader&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The block's size when it was opened.
    size_t Size() const { return size_; }
    // Copies `n` bytes at `offset`; false (and `out` untouched) when any of them lies outside
    // the block.
    bool Read(size_t offset, void* out, size_t n) const;

private:
    int fd_ = -1;
    size_t size_ = 0;
};

// The publishing side: creates (or takes over) a block of a fixed size and removes it again.
class SharedMemoryWriter {
public:
    SharedMemoryWriter() = default;
    ~SharedMemoryWriter();
    SharedMemoryWriter(const SharedMemoryWriter&) = delete;
    SharedMemoryWriter& operator=(const SharedMemoryWriter&) = delete;

    // False with `error` set when the block cannot be created or sized, or another process
    // publishes it.
    bool Create(const std::string& name, size_t size, std::string& error);
    // Writes at `offset`; bytes outside the block are not written.
    bool Write(size_t offset, const void* data, size_t n);
    // Unmaps and unlinks the block; readers then see it as not published.
    void Remove();
    bool IsOpen() const { return base_ != nullptr; }

private:
    std::string name_;
    int fd_ = -1;
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};

// "/" + name, as shm_open wants it.
std::string SharedMemoryPath(const std::string& name);

} // namespace vantorel
