// A byte queue of fixed capacity, the transmit queue and the receive buffer
// of a FOSSIL port. Every operation is inline: transmit (01h) adds one byte
// per call, for every character the caller is sent.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace platform {

// Bytes of a fixed number, left as the allocator hands them over: a queue
// reads no byte it has not written first, and zeroing 64 KB at every start
// would make the kernel supply all sixteen pages at once instead of those a
// run actually uses.
class RawBytes {
 public:
  void Resize(size_t size) {
    bytes_ = std::make_unique_for_overwrite<uint8_t[]>(size);
    size_ = size;
  }
  size_t size() const { return size_; }
  uint8_t& operator[](size_t index) { return bytes_[index]; }
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};

// A byte queue of fixed capacity.
class ByteRing {
 public:
  // Sets the capacity and empties the queue.
  void Allocate(size_t capacity) {
    if (storage_.size() != capacity) storage_.Resize(capacity);
    Clear();
  }
  void Clear() { head_ = count_ = 0; }
  size_t Size() const { return count_; }
  size_t Capacity() const { return storage_.size(); }
  size_t Room() const { return storage_.size() - count_; }
  bool Empty() const { return count_ == 0; }

  // Adds count bytes at the back; there must be room for them.
  void PushBytes(const uint8_t* bytes, size_t count) {
    while (count > 0) {
      size_t length = 0;
      uint8_t* back = Back(length);
      const size_t n = std::min(length, count);
      std::memcpy(back, bytes, n);
      Commit(n);
      bytes += n;
      count -= n;
    }
  }
  // Takes the byte at the front; the queue must not be empty.
  uint8_t Pop() {
    uint8_t byte = storage_[head_];
    Drop(1);
    return byte;
  }
  // The oldest bytes that lie in one piece, and their number.
  const uint8_t* Front(size_t& length) const {
    length = std::min(count_, storage_.size() - head_);
    return storage_.data() + head_;
  }
  // Removes the oldest count bytes.
  void Drop(size_t count) {
    head_ = (head_ + count) % storage_.size();
    count_ -= count;
  }
  // The free space at the back that lies in one piece, and its size.
  uint8_t* Back(size_t& length) {
    size_t tail = (head_ + count_) % storage_.size();
    length = std::min(Room(), storage_.size() - tail);
    return storage_.data() + tail;
  }
  // Counts bytes written into the space Back gave as queued.
  void Commit(size_t count) { count_ += count; }

 private:
  RawBytes storage_;
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace platform
