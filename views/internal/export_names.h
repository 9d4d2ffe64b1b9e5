// TExportNames: the feature names one export writes, shared by all its
// reading threads. Each name is asked of the lookup once per export, under
// the caller's mutex (the collection object is not thread-safe), and read
// afterwards without any lock: a reader meets the same few hundred thousand
// names over and over (a word's name for every document holding it), and a
// hash map per thread was a sixth of the export's time in cache misses.
//
// Ids 0 to kDenseIds - 1 of a type sit in pages of one slot an id (the ids
// the index writer hands out are dense from 0); a slot points at the name's
// bytes, written once and never moved. Other ids, and every id once the
// names have taken kMaxBytes, are asked again each time. Thread-safe; the
// lookup must give the same name for the same key during one export.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace views::internal {

class TExportNames {
 public:
  using TLookup = std::function<std::string(int32_t type, int32_t id)>;

  // lookup is called with mutex held; both must outlive the object.
  TExportNames(TLookup lookup, std::mutex& mutex, size_t max_bytes = kMaxBytes);
  ~TExportNames();
  TExportNames(const TExportNames&) = delete;
  TExportNames& operator=(const TExportNames&) = delete;

  class TType;
  // The slots of one type, for the Name calls of that type; lives as long
  // as the object.
  TType& Type(int32_t type);
  // The name of (type, id). The view lives as long as the object, or until
  // the next call with the same scratch when the name is not kept.
  std::string_view Name(TType& type, int32_t id, std::string& scratch) const;

  // The same in steps, for a caller that has many names to find at once
  // (a document's features): their cache misses then overlap instead of
  // coming one after the other, which was most of the time of Name.
  // Prefetch starts reading the slot; Kept gives the kept name's place
  // (null: ask Name), without reading the name; Bytes reads it.
  void Prefetch(const TType& type, int32_t id) const {
    if (const std::atomic<const char*>* slot = SlotOf(type, id)) __builtin_prefetch(slot);
  }
  const char* Kept(const TType& type, int32_t id) const {
    const std::atomic<const char*>* slot = SlotOf(type, id);
    return slot != nullptr ? slot->load(std::memory_order_acquire) : nullptr;
  }
  static std::string_view Bytes(const char* kept) {
    uint32_t len;
    std::memcpy(&len, kept, sizeof len);
    return {kept + sizeof len, len};
  }

  static constexpr int kPageBits = 12;
  static constexpr int32_t kDenseIds = int32_t{1} << 24;
  // About 64 MB of names and slots, the most one export keeps.
  static constexpr size_t kMaxBytes = size_t{64} << 20;

 private:
  // The slot of a dense id on a page already made, else null.
  static const std::atomic<const char*>* SlotOf(const TType& type, int32_t id);
  std::string_view Slow(TType& type, int32_t id, std::string& scratch) const;

  TLookup lookup_;
  std::mutex& mutex_;
  const size_t max_bytes_;
  // Guarded by mutex_: the types, the bytes of the names kept and the
  // count of bytes taken by names and pages.
  mutable std::unordered_map<int32_t, std::unique_ptr<TType>> types_;
  mutable std::vector<std::unique_ptr<char[]>> blocks_;
  mutable size_t block_size_ = 0, block_used_ = 0;
  mutable size_t taken_ = 0;
};

class TExportNames::TType {
 public:
  TType() = default;
  TType(const TType&) = delete;
  TType& operator=(const TType&) = delete;

 private:
  friend class TExportNames;
  using TSlot = std::atomic<const char*>;  // a 4-byte length, then the bytes
  static constexpr size_t kPageSlots = size_t{1} << kPageBits;
  static constexpr size_t kPages = size_t{kDenseIds} >> kPageBits;

  int32_t type_ = 0;
  // A page is set once, under the object's mutex, and never freed before
  // the object.
  std::unique_ptr<std::atomic<TSlot*>[]> pages_ = std::make_unique<std::atomic<TSlot*>[]>(kPages);
  std::vector<std::unique_ptr<TSlot[]>> owned_;
};

inline const std::atomic<const char*>* TExportNames::SlotOf(const TType& type, int32_t id) {
  if (id < 0 || id >= kDenseIds) return nullptr;
  const TType::TSlot* page =
      type.pages_[static_cast<size_t>(id) >> kPageBits].load(std::memory_order_acquire);
  return page != nullptr ? &page[static_cast<size_t>(id) & (TType::kPageSlots - 1)] : nullptr;
}

}  // namespace views::internal
