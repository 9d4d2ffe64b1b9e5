// FeatNamePage: the records of one stored page of a names file (paged form)
// or of one span between directory entries (flat form), kept decoded for
// repeated look-ups: the names written out whole in one buffer, the ids, a
// small hash table of the names for exact look-ups (the first record of
// each name, so a page in any order answers as a scan in file order would),
// and the first 4 bytes of every name for the binary search of the prefix
// completion over a page in name order.
//
// Built once by Add and Finish, then read only. Not thread-safe to build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace idx::internal {

class FeatNamePage {
 public:
  int64_t end = 0;  // file offset just past the page

  // Appends a record; records come in file order.
  void Add(uint16_t type, int32_t id, std::string_view name);
  // Builds the hash table and gives back the room left from growing.
  void Finish();

  size_t Count() const { return ids_.size(); }
  uint16_t Type(size_t i) const { return one_type_ ? type_ : types_[i]; }
  int32_t Id(size_t i) const { return ids_[i]; }
  std::string_view Name(size_t i) const {
    const uint32_t b = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(names_).substr(b, ends_[i] - b);
  }
  // Every record is in name order after the one before.
  bool Sorted() const { return sorted_; }
  // The first record in name order not before (type, name) when the page is
  // sorted, else 0.
  size_t LowerBound(uint16_t type, std::string_view name) const;
  // The first record, in file order, equal to (type, name), or Count().
  size_t Find(uint16_t type, std::string_view name) const;
  // What the page holds, about.
  size_t Bytes() const;

 private:
  static uint64_t Hash(uint16_t type, std::string_view name);
  size_t Slots() const { return slots16_.empty() ? slots32_.size() : slots16_.size(); }
  // Record number + 1 in slot i; 0 is an empty slot.
  uint32_t Slot(size_t i) const { return slots16_.empty() ? slots32_[i] : slots16_[i]; }

  std::string names_;
  std::vector<uint32_t> ends_;  // end of each name in names_
  std::vector<int32_t> ids_;
  std::vector<uint16_t> types_;  // only when the records are of several types
  std::vector<uint32_t> heads_;  // the first 4 bytes of each name, big-endian
  // Open addressing, linear probing; 16-bit while the page holds fewer than
  // 65535 records (every page the index builder writes).
  std::vector<uint16_t> slots16_;
  std::vector<uint32_t> slots32_;
  uint16_t type_ = 0;
  bool one_type_ = true;
  bool sorted_ = true;
};

}  // namespace idx::internal
