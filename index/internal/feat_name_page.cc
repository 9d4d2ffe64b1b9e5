#include "index/internal/feat_name_page.h"

#include "core/coding.h"
#include "core/errors.h"
#include "index/feat_name_format.h"
#include "index/pack_int.h"

namespace idx::internal {
namespace {

// Never larger for a name earlier in name order (zeros past its end), so a
// binary search compares these first and reads a name only on a tie.
uint32_t Head(std::string_view name) {
  uint32_t h = 0;
  for (size_t k = 0; k < 4; ++k)
    h = h << 8 | (k < name.size() ? static_cast<unsigned char>(name[k]) : 0u);
  return h;
}

}  // namespace

uint64_t FeatNamePage::Hash(uint16_t type, std::string_view name) {
  // FNV-1a over the type and the name.
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](unsigned char c) { h = (h ^ c) * 0x100000001b3ull; };
  mix(static_cast<unsigned char>(type));
  mix(static_cast<unsigned char>(type >> 8));
  for (const char c : name) mix(static_cast<unsigned char>(c));
  return h ^ (h >> 29);
}

int32_t FeatNamePage::IdAt(uint32_t at) const {
  return static_cast<int32_t>(core::DecodeFixed32(recs_.data() + at));
}

uint16_t FeatNamePage::TypeAt(uint32_t at) const {
  return core::DecodeFixed16(recs_.data() + at + 4);
}

std::string_view FeatNamePage::NameAt(uint32_t at) const {
  const char* p = recs_.data() + at + 6;
  // Written by Add: the length and the name are there.
  return ReadStrViewFromBuffWithLenHBin(p, recs_.data() + recs_.size());
}

void FeatNamePage::Add(uint16_t type, int32_t id, std::string_view name) {
  if (at_.empty()) {
    type_ = type;
  } else {
    const size_t last = Count() - 1;
    if (CompareFeatNames(Type(last), Name(last), type, name) > 0) sorted_ = false;
    if (type != type_) one_type_ = false;
  }
  // Offsets are 32-bit; only a damaged page could expand this far.
  if (recs_.size() + name.size() + 16 > UINT32_MAX)
    throw core::CorruptionError("Feature name page too large");
  at_.push_back(static_cast<uint32_t>(recs_.size()));
  core::PutFixed32(&recs_, static_cast<uint32_t>(id));
  core::PutFixed16(&recs_, type);
  PutStrWithLenHBin(&recs_, name);
  recs_.append((4 - recs_.size() % 4) % 4, '\0');
  heads_.push_back(Head(name));
}

void FeatNamePage::Finish() {
  const size_t n = Count();
  // Load at most 2/3: a hit is found within a slot or two.
  size_t cap = 4;
  while (cap < n + n / 2 + 1) cap *= 2;
  if (recs_.size() / 4 < 0xFFFF)
    slots16_.assign(cap, 0);
  else
    slots32_.assign(cap, 0);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view name = Name(i);
    const uint16_t type = Type(i);
    for (size_t s = Hash(type, name) & (cap - 1);; s = (s + 1) & (cap - 1)) {
      const uint32_t slot = Slot(s);
      if (slot == 0) {
        const uint32_t v = at_[i] / 4 + 1;
        if (slots16_.empty())
          slots32_[s] = v;
        else
          slots16_[s] = static_cast<uint16_t>(v);
        break;
      }
      const uint32_t at = (slot - 1) * 4;
      if (TypeAt(at) == type && NameAt(at) == name)
        break;  // a later record of a name already there
    }
  }
  recs_.shrink_to_fit();
  at_.shrink_to_fit();
  heads_.shrink_to_fit();
}

bool FeatNamePage::Find(uint16_t type, std::string_view name, int32_t* id) const {
  const size_t cap = Slots();
  if (cap == 0 || (one_type_ && type != type_)) return false;
  for (size_t s = Hash(type, name) & (cap - 1);; s = (s + 1) & (cap - 1)) {
    const uint32_t slot = Slot(s);
    if (slot == 0) return false;
    const uint32_t at = (slot - 1) * 4;
    if (TypeAt(at) == type && NameAt(at) == name) {
      *id = IdAt(at);
      return true;
    }
  }
}

size_t FeatNamePage::LowerBound(uint16_t type, std::string_view name) const {
  if (!sorted_ || Count() == 0) return 0;
  if (one_type_ && type != type_) return type < type_ ? 0 : Count();
  const uint32_t h = Head(name);
  size_t lo = 0, hi = Count();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const bool before = one_type_ && heads_[mid] != h
                            ? heads_[mid] < h
                            : CompareFeatNames(Type(mid), Name(mid), type, name) < 0;
    if (before)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

size_t FeatNamePage::Bytes() const {
  // The fixed part, plus about what a cache entry costs around it.
  return sizeof(*this) + 64 + recs_.capacity() +
         (at_.capacity() + heads_.capacity()) * sizeof(uint32_t) +
         slots16_.capacity() * sizeof(uint16_t) + slots32_.capacity() * sizeof(uint32_t);
}

}  // namespace idx::internal
