/*
 * Keeps looked-up names in append-only blocks and publishes pointers to them in per-type pages of
 * slots. Name first tries the slot without a lock; Slow repeats the check under the mutex, calls
 * the lookup, and stores the name if the byte budget allows. Otherwise the view points into the
 * caller's scratch. Pages and slots are stored with release and read with acquire, so lock-free
 * readers see finished contents.
 */
#include "views/internal/export_names.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace views::internal {
namespace {

// Names are copied into blocks of this size (a longer one gets its own).
constexpr size_t kBlockBytes = size_t{1} << 20;

}  // namespace

TExportNames::TExportNames(TLookup lookup, std::mutex& mutex, size_t max_bytes)
    : lookup_(std::move(lookup)), mutex_(mutex), max_bytes_(max_bytes) {}

TExportNames::~TExportNames() = default;

TExportNames::TType& TExportNames::Type(int32_t type) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The map holds pointers, so the returned reference stays valid when later types make it rehash.
  std::unique_ptr<TType>& t = types_[type];
  if (!t) {
    t = std::make_unique<TType>();
    t->type_ = type;
    taken_ += TType::kPages * sizeof(std::atomic<TType::TSlot*>);
  }
  return *t;
}

std::string_view TExportNames::Name(TType& type, int32_t id, std::string& scratch) const {
  if (const char* p = Kept(type, id)) return Bytes(p);
  return Slow(type, id, scratch);
}

std::string_view TExportNames::Slow(TType& type, int32_t id, std::string& scratch) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool dense = id >= 0 && id < kDenseIds;
  // For an id outside the dense range page 0 is only a placeholder for the reference; it is
  // neither read nor written.
  std::atomic<TType::TSlot*>& page_at =
      type.pages_[dense ? static_cast<size_t>(id) >> kPageBits : 0];
  TType::TSlot* page = dense ? page_at.load(std::memory_order_relaxed) : nullptr;
  TType::TSlot* slot = nullptr;
  if (page != nullptr) {
    slot = &page[static_cast<size_t>(id) & (TType::kPageSlots - 1)];
    // Another thread may have kept it since the look without the lock.
    if (const char* p = slot->load(std::memory_order_relaxed)) return Bytes(p);
  }
  scratch = lookup_(type.type_, id);
  if (!dense) return scratch;
  // The first name on a page also pays for its 4096 slots, so the budget is checked before the
  // page is made.
  const size_t need = sizeof(uint32_t) + scratch.size() +
                      (page == nullptr ? TType::kPageSlots * sizeof(TType::TSlot) : 0);
  if (taken_ + need > max_bytes_ || scratch.size() > UINT32_MAX) return scratch;
  if (page == nullptr) {
    type.owned_.push_back(std::make_unique<TType::TSlot[]>(TType::kPageSlots));
    page = type.owned_.back().get();
    page_at.store(page, std::memory_order_release);
    slot = &page[static_cast<size_t>(id) & (TType::kPageSlots - 1)];
  }
  const size_t bytes = sizeof(uint32_t) + scratch.size();
  if (block_size_ - block_used_ < bytes) {
    block_size_ = std::max(kBlockBytes, bytes);
    blocks_.push_back(std::make_unique<char[]>(block_size_));
    block_used_ = 0;
  }
  char* p = blocks_.back().get() + block_used_;
  const uint32_t len = static_cast<uint32_t>(scratch.size());
  // Copied bytewise because records are packed unaligned: a 5-byte name takes 9 bytes, so the next
  // length starts at offset 9.
  std::memcpy(p, &len, sizeof len);
  std::memcpy(p + sizeof len, scratch.data(), scratch.size());
  block_used_ += bytes;
  taken_ += need;
  // Published last: a reader that sees the slot sees the bytes.
  slot->store(p, std::memory_order_release);
  return Bytes(p);
}

}  // namespace views::internal
