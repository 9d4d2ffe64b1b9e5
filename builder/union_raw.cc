/*
 * Walks encoded occurrence and document lists value by value to find how many bytes they take,
 * giving -1 when a value is refused or the bytes run out. Nothing decoded is kept beyond the
 * running sums that the range checks need. Two process-wide atomic settings sit beside the
 * walkers, which do not read them.
 */
#include "builder/internal/union_raw.h"

#include <atomic>
#include <climits>

namespace builder::internal {
namespace {

std::atomic<bool> g_raw_copy{true};
std::atomic<uint32_t> g_read_cache{0};

inline const unsigned char* Value(const unsigned char* p, const unsigned char* end, uint32_t limit,
                                  uint32_t* v) {
  uint64_t r;
  const char* q = ShortestValue(reinterpret_cast<const char*>(p),
                                reinterpret_cast<const char*>(end), limit, &r);
  if (q == nullptr) return nullptr;
  *v = static_cast<uint32_t>(r);
  return reinterpret_cast<const unsigned char*>(q);
}

constexpr uint32_t kInt32Max = INT32_MAX;

}  // namespace

// Returns the previous setting, so a caller can put it back.
bool SetUnionRawCopy(bool on) { return g_raw_copy.exchange(on); }
bool UnionRawCopy() { return g_raw_copy.load(std::memory_order_relaxed); }

uint32_t SetUnionReadCache(uint32_t bytes) { return g_read_cache.exchange(bytes); }
// Zero means unset and gives def.
uint32_t UnionReadCache(uint32_t def) {
  const uint32_t v = g_read_cache.load(std::memory_order_relaxed);
  return v == 0 ? def : v;
}

int64_t PostingOccBytes(std::span<const char> bytes, int64_t count, bool with_sent, bool with_len) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = begin + bytes.size();
  const unsigned char* p = begin;
  // The running values must stay in range: the reader refuses a carry out
  // of it, and a smaller value would be written as a delta of 0.
  uint32_t pos = 0, sent = 0, v;
  for (int64_t k = 0; k < count; ++k) {
    // The limit is the room left below INT32_MAX: at pos 2147483000 the largest delta asked for is
    // 647, so the sum cannot overflow.
    if ((p = Value(p, end, kInt32Max - pos, &v)) == nullptr) return -1;
    pos += v;
    if (with_sent) {
      if ((p = Value(p, end, kInt32Max - sent, &v)) == nullptr) return -1;
      sent += v;
    }
    if (with_len && (p = Value(p, end, kInt32Max, &v)) == nullptr) return -1;
  }
  // May be less than bytes.size(), as bytes after the last counted occurrence are not looked at.
  return p - begin;
}

int64_t DocListBytes(std::span<const char> bytes, int64_t count, std::span<const uint8_t> masks) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = begin + bytes.size();
  const unsigned char* p = begin;
  // The list's running type and id start as the reader's and the writer's do.
  uint32_t type = 0, id = 0, v;
  for (int64_t k = 0; k < count; ++k) {
    uint32_t delta;
    if ((p = Value(p, end, 0xFFFF - type, &delta)) == nullptr) return -1;
    type += delta;
    if (type >= masks.size() || masks[type] == kNotCopied) return -1;
    const uint8_t mask = masks[type];
    // Ids are deltas only within one type. After id 10, a value of 5 gives 15 when the type stays,
    // but 5 when it changes.
    if ((p = Value(p, end, delta == 0 ? kInt32Max - id : kInt32Max, &v)) == nullptr) return -1;
    id = delta == 0 ? id + v : v;
    uint32_t occ = 0;
    if ((mask & 2) != 0 && (p = Value(p, end, kInt32Max, &occ)) == nullptr) return -1;
    // This field is one plain byte, stepped over unread.
    if ((mask & 1) != 0) {
      if (p >= end) return -1;
      ++p;
    }
    // Both sums restart for each document; without mask bit 2, occ is 0 and the loop is skipped.
    uint32_t sent = 0, pos = 0;
    for (uint32_t o = 0; o < occ; ++o) {
      if ((mask & 4) != 0) {
        if ((p = Value(p, end, kInt32Max - sent, &v)) == nullptr) return -1;
        sent += v;
      }
      if ((p = Value(p, end, kInt32Max - pos, &v)) == nullptr) return -1;
      pos += v;
      // The length is kept in one byte.
      if ((mask & 8) != 0 && (p = Value(p, end, 0xFF, &v)) == nullptr) return -1;
    }
  }
  return p - begin;
}

}  // namespace builder::internal
