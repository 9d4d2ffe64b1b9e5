#include "builder/srt_unit.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/coding.h"
#include "core/errors.h"

namespace builder {

size_t SortWorkers() {
  const unsigned hw = std::thread::hardware_concurrency();
  // Six on a quiet machine: the posting runs' first stage ends with the
  // last chunk's sort, which more and smaller chunks shorten (0.32 to 0.21
  // s of the 20,000-document road, peak 185 to 195 MB; ten and fourteen
  // gave no more time and 215 and 295 MB).
  return std::clamp<size_t>(hw > 1 ? hw - 1 : 1, 1, 6);
}

bool SortFeatPosInfo2(int32_t cnt, std::vector<idx::TFeatPosInfo>& a) {
  std::sort(a.begin(), a.begin() + cnt, [](const idx::TFeatPosInfo& x, const idx::TFeatPosInfo& y) {
    return FeatOrderLess(x, y);
  });
  return true;
}

bool SortFeatSentInfo2(int32_t cnt, std::vector<idx::TFeatPosInfo>& a) {
  std::sort(a.begin(), a.begin() + cnt, [](const idx::TFeatPosInfo& x, const idx::TFeatPosInfo& y) {
    return DocOrderLess(x, y);
  });
  return true;
}

std::vector<TDocSpan> DocOrderBySpans(int32_t cnt, std::vector<idx::TFeatPosInfo>& a) {
  const uint32_t n = static_cast<uint32_t>(std::max(cnt, 0));
  std::vector<TDocSpan> spans;
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    while (j < n && a[j].DocId == a[i].DocId) ++j;
    spans.push_back({i, j});
    i = j;
  }
  std::sort(spans.begin(), spans.end(), [&](const TDocSpan& x, const TDocSpan& y) {
    return a[x.Begin].DocId < a[y.Begin].DocId;
  });
  for (size_t k = 1; k < spans.size(); ++k)
    if (a[spans[k].Begin].DocId == a[spans[k - 1].Begin].DocId) {
      // A document in two stretches: only the whole sort brings it together.
      SortFeatSentInfo2(cnt, a);
      return {{0, n}};
    }
  // A stretch of one document sorts in about half the comparisons a record
  // of the whole chunk's sort takes (some 450 records against 800,000).
  for (const TDocSpan& sp : spans)
    std::sort(
        a.begin() + sp.Begin, a.begin() + sp.End,
        [](const idx::TFeatPosInfo& x, const idx::TFeatPosInfo& y) { return DocOrderLess(x, y); });
  return spans;
}

std::vector<uint32_t> SpansAsOrder(std::span<const TDocSpan> spans) {
  bool in_place = true;
  for (size_t k = 0; k < spans.size() && in_place; ++k)
    in_place = spans[k].Begin == (k == 0 ? 0 : spans[k - 1].End);
  std::vector<uint32_t> order;
  if (in_place) return order;
  for (const TDocSpan& sp : spans)
    for (uint32_t i = sp.Begin; i < sp.End; ++i) order.push_back(i);
  return order;
}

std::vector<uint32_t> FeatOrderOfDocOrder(int32_t cnt, std::vector<idx::TFeatPosInfo>& a,
                                          std::span<const TDocSpan> doc_order) {
  const size_t n = static_cast<size_t>(std::max(cnt, 0));
  std::vector<uint32_t> order(n);
  auto sorted_in_place = [&] {
    SortFeatPosInfo2(cnt, a);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
    return std::move(order);
  };
  if (n <= 1) return sorted_in_place();
  // The types present, each with the range of its ids.
  std::vector<int32_t> slot_of(65536, -1);
  struct TType {
    uint16_t type;
    uint32_t lo, hi;  // flipped ids, so that negative ones come first
    uint64_t base = 0;
  };
  std::vector<TType> types;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t id = static_cast<uint32_t>(internal::Flip(a[i].FeatId));
    int32_t& s = slot_of[a[i].FeatType];
    if (s < 0) {
      s = static_cast<int32_t>(types.size());
      types.push_back({a[i].FeatType, id, id});
    }
    TType& t = types[static_cast<size_t>(s)];
    t.lo = std::min(t.lo, id);
    t.hi = std::max(t.hi, id);
  }
  std::sort(types.begin(), types.end(),
            [](const TType& x, const TType& y) { return x.type < y.type; });
  uint64_t keys = 0;
  for (size_t k = 0; k < types.size(); ++k) {
    types[k].base = keys;
    slot_of[types[k].type] = static_cast<int32_t>(k);
    keys += uint64_t{types[k].hi} - types[k].lo + 1;
  }
  // Ids spread far apart would need more counts than records: sorted.
  if (keys > n + 65536) return sorted_in_place();
  auto key = [&](const idx::TFeatPosInfo& r) {
    const TType& t = types[static_cast<size_t>(slot_of[r.FeatType])];
    return static_cast<size_t>(t.base + (static_cast<uint32_t>(internal::Flip(r.FeatId)) - t.lo));
  };
  std::vector<uint32_t> at(static_cast<size_t>(keys) + 1, 0);
  for (size_t i = 0; i < n; ++i) ++at[key(a[i]) + 1];
  for (size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
  // Records of a key in the order they come, which is the document order.
  // Only indexes move: moving the 32-byte records themselves into place,
  // one random swap each, took half of a run's sorting time.
  if (doc_order.empty()) {
    for (size_t i = 0; i < n; ++i) order[at[key(a[i])]++] = static_cast<uint32_t>(i);
  } else {
    for (const TDocSpan& sp : doc_order)
      for (uint32_t i = sp.Begin; i < sp.End; ++i) order[at[key(a[i])]++] = i;
  }
  return order;
}

TSrtUnit::TSrtUnit(const std::string& tmp_file, bool doc_group, bool delete_file)
    : TmpFn(tmp_file), FDocGroup(doc_group), FDeleteFile(delete_file) {
  fd_ = ::open(tmp_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw core::FileError("Open File Error \"" + tmp_file + "\": " + strerror(errno));
  struct stat st;
  fstat(fd_, &st);
  XFileSize = st.st_size;
  CurrBuff.reserve(kCurrBuffMaxCnt);
  ReadBuff();
  Next();
}

TSrtUnit::~TSrtUnit() {
  if (fd_ >= 0) ::close(fd_);
  if (FDeleteFile) unlink(TmpFn.c_str());
}

// Moves the undecoded tail to the front and fills the rest from the file.
bool TSrtUnit::Refill() {
  if (ReadSize >= XFileSize) return false;
  Buff.erase(0, BuffPos);
  BuffPos = 0;
  const size_t old = Buff.size();
  Buff.resize(kBuffSize);
  ssize_t n;
  do {
    n = pread(fd_, Buff.data() + old, kBuffSize - old, ReadSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw core::FileError("Read error on \"" + TmpFn + "\"");
  Buff.resize(old + static_cast<size_t>(n));
  ReadSize += n;
  return n > 0;
}

void TSrtUnit::ReadBuff() {
  CurrBuff.clear();
  CurrBuffPos = 0;
  // Decoded through local pointers, kept in the member only around a refill:
  // through the member the decode of every value went back to memory.
  const char* p = Buff.data() + BuffPos;
  const char* end = Buff.data() + Buff.size();
  auto varint = [&]() -> uint64_t {
    // Values of one to three bytes (ids, positions, documents of the road)
    // are taken in line where ten bytes are known to be there.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (end - p >= core::kMaxVarint64Bytes) {
      if (u[0] < 0x80) {
        p += 1;
        return u[0];
      }
      if (u[1] < 0x80) {
        p += 2;
        return (u[0] & 0x7fu) | (uint64_t{u[1]} << 7);
      }
      if (u[2] < 0x80) {
        p += 3;
        return (u[0] & 0x7fu) | (uint64_t{u[1] & 0x7fu} << 7) | (uint64_t{u[2]} << 14);
      }
    }
    uint64_t v;
    const char* q = core::GetVarint64Ptr(p, end, &v);
    if (q == nullptr)
      throw core::CorruptionError("Run file \"" + TmpFn + "\" ends inside a record");
    p = q;
    return v;
  };
  while (static_cast<int>(CurrBuff.size()) < kCurrBuffMaxCnt) {
    // A record with its group header takes at most 37 bytes.
    if (end - p < 1024) {
      BuffPos = static_cast<size_t>(p - Buff.data());
      Refill();
      p = Buff.data() + BuffPos;
      end = Buff.data() + Buff.size();
    }
    if (p >= end) break;
    idx::TFeatPosInfo r;
    if (FDocGroup) {
      if (LastDocIdRead == LastDocIdCnt) {
        LastDocId = static_cast<int64_t>(varint());
        LastDocIdCnt = static_cast<uint32_t>(varint());
        LastDocIdRead = 0;
        if (LastDocIdCnt == 0) continue;
      }
      ++LastDocIdRead;
      r.DocId = LastDocId;
    } else {
      r.DocId = static_cast<int64_t>(varint());
    }
    r.FeatType = static_cast<uint16_t>(varint());
    r.FeatId = static_cast<int32_t>(static_cast<uint32_t>(varint()));
    r.Pos = static_cast<int32_t>(static_cast<uint32_t>(varint()));
    r.SentNum = static_cast<int32_t>(static_cast<uint32_t>(varint()));
    if (r.FeatType != 10 && r.FeatType != 30) {
      r.Len = static_cast<uint8_t>(varint());
      r.Rank = static_cast<uint8_t>(varint());
    }
    CurrBuff.push_back(r);
  }
  BuffPos = static_cast<size_t>(p - Buff.data());
}

bool TSrtUnit::Next() {
  if (FIsEof) return false;
  if (CurrBuffPos == static_cast<int32_t>(CurrBuff.size())) {
    ReadBuff();
    if (CurrBuff.empty()) {
      FIsEof = true;
      std::vector<idx::TFeatPosInfo>().swap(CurrBuff);
      return false;
    }
  }
  FCurr = CurrBuff[static_cast<size_t>(CurrBuffPos++)];
  return true;
}

int32_t TFeatInfoSearch::GetFullIndexCount(int32_t k) {
  int32_t n = k, total = 0;
  while (n > 1) {
    n = (n + 1) / 2;
    total += n;
  }
  return total == 0 ? 1 : total;
}

TFeatInfoSearch::TFeatInfoSearch(const std::vector<TSrtUnit*>& runs, TSrtType sort_type)
    : FSrt(runs), FCnt(static_cast<int32_t>(runs.size())), FSortType(sort_type) {
  if (FCnt == 0) return;
  int32_t n = FCnt, at = 0;
  do {
    n = (n + 1) / 2;
    level_start_.push_back(at);
    level_size_.push_back(n);
    at += n;
  } while (n > 1);
  FArr.assign(static_cast<size_t>(at), -1);
  FEofBuff.assign(static_cast<size_t>(FCnt), true);
  for (int32_t i = 0; i < FCnt; ++i) SetNewItem(i);
  const int32_t root = FArr.back();
  FEof = root < 0;
  if (!FEof) {
    FCurr = &FSrt[static_cast<size_t>(root)]->Current();
    FindChallenger(root);
  }
}

void TFeatInfoSearch::FindChallenger(int32_t winner) {
  // The smallest record of the other runs is the best of the subtrees that
  // the winner's path meets on its way to the root.
  int32_t best = -1;
  auto offer = [&](int32_t c) {
    if (c >= 0 && (best < 0 || Less(c, best))) best = c;
  };
  const int32_t s = winner ^ 1;
  if (s < FCnt && !FEofBuff[static_cast<size_t>(s)]) offer(s);
  int32_t m = winner / 2;
  for (size_t level = 0; level + 1 < level_start_.size(); ++level) {
    const int32_t q = m ^ 1;
    if (q < level_size_[level]) offer(FArr[static_cast<size_t>(level_start_[level] + q)]);
    m /= 2;
  }
  FChallenger = best;
}

bool TFeatInfoSearch::Less(int32_t a, int32_t b) const {
  return FeatPosLess(FSrt[static_cast<size_t>(a)]->Current(),
                     FSrt[static_cast<size_t>(b)]->Current(), FSortType);
}

void TFeatInfoSearch::SetNewItem(int32_t i) {
  FEofBuff[static_cast<size_t>(i)] = FSrt[static_cast<size_t>(i)]->IsEof();
  auto node = [&](size_t level, int32_t m) -> int32_t& {
    return FArr[static_cast<size_t>(level_start_[level] + m)];
  };
  int32_t m = i / 2;
  const int32_t s = (i % 2 == 0) ? i + 1 : i - 1;
  const bool s_alive = s < FCnt && !FEofBuff[static_cast<size_t>(s)];
  int32_t& nm = node(0, m);
  if (FEofBuff[static_cast<size_t>(i)])
    nm = (nm >= 0 && s_alive) ? s : -1;
  else
    nm = (nm < 0 || !s_alive || Less(i, s)) ? i : s;
  for (size_t level = 0; level + 1 < level_start_.size(); ++level) {
    const int32_t p = m;
    const int32_t q = (p % 2 == 0) ? p + 1 : p - 1;
    const bool q_exists = q < level_size_[level];
    const int32_t np = node(level, p);
    const int32_t nq = q_exists ? node(level, q) : -1;
    m = p / 2;
    node(level + 1, m) =
        (np >= 0 && (!q_exists || nq < 0 || Less(np, nq))) ? np : (q_exists ? nq : -1);
  }
}

void TFeatInfoSearch::Next() {
  if (FEof) return;
  const int32_t r = FArr.back();
  TSrtUnit& run = *FSrt[static_cast<size_t>(r)];
  run.Next();
  // Runs mostly give stretches of consecutive records (a document, a
  // feature's documents of one chunk): while the winner's next record is
  // no larger than the best of the others, it wins every match on its path
  // again and the tree stands as it is. Equal records are the same record,
  // so which of two goes first changes no byte.
  if (!run.IsEof() && (FChallenger < 0 || !Less(FChallenger, r))) {
    FCurr = &run.Current();
    return;
  }
  SetNewItem(r);
  const int32_t root = FArr.back();
  FEof = root < 0;
  if (!FEof) {
    FCurr = &FSrt[static_cast<size_t>(root)]->Current();
    FindChallenger(root);
  }
}

}  // namespace builder
