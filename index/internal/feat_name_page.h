// FeatNamePage: the records of one stored page of a names file (paged form)
// or of one span between directory entries (flat form), kept decoded for
// repeated look-ups: each record written out whole (id, type, name) in one
// buffer, a small hash table of the names for exact look-ups (the first
// record of each name, so a page in any order answers as a scan in file
// order would), and the first 4 bytes of every name for the binary search of
// the prefix completion over a page in name order.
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

  size_t Count() const { return at_.size(); }
  uint16_t Type(size_t i) const { return TypeAt(at_[i]); }
  int32_t Id(size_t i) const { return IdAt(at_[i]); }
  std::string_view Name(size_t i) const { return NameAt(at_[i]); }
  // Every record is in name order after the one before.
  bool Sorted() const { return sorted_; }
  // The first record in name order not before (type, name) when the page is
  // sorted, else 0.
  size_t LowerBound(uint16_t type, std::string_view name) const;
  // The id of the first record, in file order, equal to (type, name).
  bool Find(uint16_t type, std::string_view name, int32_t* id) const;
  // What the page holds, about.
  size_t Bytes() const;

 private:
  static uint64_t Hash(uint16_t type, std::string_view name);
  int32_t IdAt(uint32_t at) const;
  uint16_t TypeAt(uint32_t at) const;
  std::string_view NameAt(uint32_t at) const;
  size_t Slots() const { return slots16_.empty() ? slots32_.size() : slots16_.size(); }
  // A record's offset in recs_ / 4 + 1 in slot i; 0 is an empty slot.
  uint32_t Slot(size_t i) const { return slots16_.empty() ? slots32_[i] : slots16_[i]; }

  // Per record, 4-byte aligned: id (4, LE), type (2, LE), packed name
  // length, the name, zero bytes up to a multiple of 4. A hit in the hash
  // table reads its record from one place.
  std::string recs_;
  std::vector<uint32_t> at_;     // where each record starts in recs_
  std::vector<uint32_t> heads_;  // the first 4 bytes of each name, big-endian
  // Open addressing, linear probing; 16-bit while recs_ is under 256 KiB
  // (every page the index builder writes).
  std::vector<uint16_t> slots16_;
  std::vector<uint32_t> slots32_;
  uint16_t type_ = 0;
  bool one_type_ = true;
  bool sorted_ = true;
};

}  // namespace idx::internal
