// TTextBuffer: text written at its end into memory that it keeps from one
// use to the next. A connection answers request after request in one
// buffer: a report of 10,000 fragments is 7-13 MB, and taking that much
// fresh memory for every answer costs a page fault per 4 KiB (on the test
// machine a fresh 73 MB text took four times as long as one written again
// into the same memory). Writers ask for room, write through a pointer and
// say where they stopped, so nothing is zero-filled first.
//
// Owns its memory; not thread-safe (one per connection or thread).
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace core {

class TTextBuffer {
 public:
  TTextBuffer() = default;
  TTextBuffer(const TTextBuffer&) = delete;
  TTextBuffer& operator=(const TTextBuffer&) = delete;

  const char* Data() const { return data_.get(); }
  size_t Size() const { return size_; }
  size_t Capacity() const { return cap_; }
  std::string_view View() const { return {data_.get(), size_}; }

  // Empties the text; the memory stays for the next one unless it is more
  // than keep bytes (one huge answer does not pin its memory for ever).
  void Clear(size_t keep = static_cast<size_t>(-1)) {
    size_ = 0;
    if (cap_ > keep) {
      data_.reset();
      cap_ = 0;
    }
  }
  // Cuts the text back to its first n bytes (n <= Size()).
  void Truncate(size_t n) { size_ = n; }
  void Reserve(size_t n) {
    if (n > cap_) Grow(n - size_);
  }

  // At least n writable bytes at the end of the text; they count once
  // Commit is given the end of what was written. The pointer holds until
  // the next call that may grow the buffer.
  char* Room(size_t n) {
    if (cap_ - size_ < n) Grow(n);
    return data_.get() + size_;
  }
  void Commit(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }

  void Append(std::string_view s) {
    if (s.empty()) return;
    std::memcpy(Room(s.size()), s.data(), s.size());
    size_ += s.size();
  }
  void Append(char c) {
    *Room(1) = c;
    ++size_;
  }
  // n bytes of this text from offset from appended again.
  void AppendOwn(size_t from, size_t n) {
    if (n == 0) return;
    char* w = Room(n);  // may move the text, so the source is found after
    std::memcpy(w, data_.get() + from, n);
    size_ += n;
  }

 private:
  // Room for n more bytes, at least doubling.
  void Grow(size_t n) {
    size_t cap = cap_ < 4096 ? 4096 : 2 * cap_;
    if (cap - size_ < n) cap = size_ + n;
    std::unique_ptr<char[]> data(new char[cap]);  // not zero-filled
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    cap_ = cap;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0, cap_ = 0;
};

}  // namespace core
