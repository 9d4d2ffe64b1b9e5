// A set of non-negative 64-bit ids in one open-addressing table (linear
// probing, grown to twice its size at three-quarters load): at most 21 bytes
// per id, one allocation, no node per id, so the id table of a list of
// millions of documents stays small. Not thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace builder::internal {

class TIdSet {
 public:
  // True when id was added, false when it was there already. id >= 0.
  bool Insert(int64_t id) {
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    if (InsertInto(slots_, id)) {
      ++count_;
      return true;
    }
    return false;
  }
  size_t Count() const { return count_; }

 private:
  static constexpr int64_t kEmpty = -1;

  static size_t Slot(int64_t id, size_t mask) {
    uint64_t h = static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29)) & mask;
  }
  static bool InsertInto(std::vector<int64_t>& slots, int64_t id) {
    const size_t mask = slots.size() - 1;
    for (size_t i = Slot(id, mask);; i = (i + 1) & mask) {
      if (slots[i] == id) return false;
      if (slots[i] == kEmpty) {
        slots[i] = id;
        return true;
      }
    }
  }
  void Grow() {
    std::vector<int64_t> bigger(slots_.empty() ? 1024 : slots_.size() * 2, kEmpty);
    for (int64_t id : slots_)
      if (id != kEmpty) InsertInto(bigger, id);
    slots_.swap(bigger);
  }

  std::vector<int64_t> slots_;
  size_t count_ = 0;
};

}  // namespace builder::internal
