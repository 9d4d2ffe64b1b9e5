/*
 * Reads sorted name files and id files one item at a time, and merges several name readers in
 * order. Each constructor calls First, which rewinds and steps to the first item, so Eof is to be
 * tested before the item is used. The union keeps a tree of reader indexes: Next advances the
 * winner and SetNewItem repairs its path to the root. Nobody else may move its readers meanwhile,
 * as the tree would no longer match their positions.
 */
#include "index/feat_srt_name_reader.h"

#include <algorithm>
#include <cstdio>

#include "core/coding.h"
#include "core/errors.h"
#include "index/compress.h"
#include "index/feat_name_format.h"
#include "index/pack_int.h"

namespace idx {
namespace {

constexpr int32_t kNameBuffer = 4 << 20;
constexpr int32_t kIdBuffer = 1 << 20;
constexpr int64_t kMaxPlainPage = int64_t{1} << 30;

[[noreturn]] void Short() { throw core::CorruptionError("!"); }

}  // namespace

TFeatSrtNameReader::TFeatSrtNameReader(const std::string& fn)
    : FS(std::make_unique<core::TBuffFileStream>(fn, core::fmOpenRead | core::fmShareDenyWrite,
                                                 kNameBuffer)) {
  First();
}

TFeatSrtNameReader::~TFeatSrtNameReader() = default;

void TFeatSrtNameReader::First() {
  FS->Seek(0, core::TSeekOrigin::soBeginning);
  PrevName.clear();
  FEof = false;
  FPagging = false;
  page_.clear();
  p_ = end_ = nullptr;
  CurrId = -1;
  // Smaller files are taken as flat. A header of zeros marks the paged form; otherwise the same
  // bytes belong to the first flat record, hence the seek back.
  if (FS->Size() > 7) {
    char head[kFeatNameHeaderSize];
    FS->ReadBuffer(head, kFeatNameHeaderSize);
    FPagging = std::all_of(head, head + kFeatNameHeaderSize, [](char c) { return c == 0; });
    if (!FPagging) FS->Seek(0, core::TSeekOrigin::soBeginning);
  }
  Next();
}

void TFeatSrtNameReader::Next() {
  if (FPagging)
    NextPaged();
  else
    NextFlat();
}

void TFeatSrtNameReader::NextFlat() {
  TFeatNameItem item;
  try {
    if (!ReadFlatFeatNameRecord(*FS, &item)) {
      FEof = true;
      return;
    }
  } catch (const core::CorruptionError&) {
    Short();
  }
  FFeatType = item.FeatType;
  CurrId = item.FeatId;
  FName = std::move(item.Name);
}

bool TFeatSrtNameReader::ReadPage() {
  PrevName.clear();
  int64_t stored = ReadPackIntFromStream(*FS);
  int64_t plain = static_cast<int32_t>(ReadPackIntFromStream(*FS));
  const auto goes_on = [&] { return FS->Position() < FS->Size(); };
  // One pair of zero lengths is skipped when data follows it. A second one in a row raises an
  // error unless it ends the file.
  if (stored == 0 && plain == 0 && goes_on()) {
    std::printf("Find empty page by TFeatSrtNameReader!\n");
    stored = ReadPackIntFromStream(*FS);
    plain = static_cast<int32_t>(ReadPackIntFromStream(*FS));
  }
  if (stored < 1 || plain < 1) {
    if (goes_on()) throw core::CorruptionError("Error Data [0,0] in TFeatSrtNameReader!");
    FEof = true;
    return false;
  }
  if (stored > FS->Size() - FS->Position() || stored > plain || plain > kMaxPlainPage)
    throw core::CorruptionError("Feature name page of " + std::to_string(stored) +
                                " bytes at offset " + std::to_string(FS->Position()) +
                                " runs past the end of the file");
  std::string s(static_cast<size_t>(stored), '\0');
  const int32_t got = FS->Read(s.data(), static_cast<int32_t>(stored));
  // Equal lengths mean the page is stored as it is, a shorter stored length that it is deflated:
  // 300 stored for 1000 plain is unpacked, 1000 for 1000 is moved.
  if (stored < plain) {
    try {
      page_ = DecompressString(s, plain);
    } catch (...) {
      std::printf("Error in TFeatSrtNameReader.Next on DecompressString(S, n): \n");
      std::printf("n = %lld\n", static_cast<long long>(plain));
      std::printf("k = %lld\n", static_cast<long long>(stored));
      std::printf("Length(S) = %d\n", got);
      std::printf("Page.Position = %d\n", 0);
      std::printf("Page.Size = %zu\n", page_.size());
      std::printf("FS.Position = %lld\n", static_cast<long long>(FS->Position()));
      std::printf("FS.Size = %lld\n", static_cast<long long>(FS->Size()));
      throw;
    }
  } else {
    page_ = std::move(s);
  }
  if (page_.size() < 2) throw core::CorruptionError("Feature name page without its type");
  FFeatType = core::DecodeFixed16(page_.data());
  p_ = page_.data() + 2;
  end_ = page_.data() + page_.size();
  return true;
}

void TFeatSrtNameReader::NextPaged() {
  if (FEof) return;
  // A loop, because a page holding just its type has no records and the next one is needed. The
  // null pointers left by First also lead to the first page here.
  while (p_ >= end_)
    if (!ReadPage()) return;
  if (end_ - p_ < 4) Short();
  CurrId = static_cast<int32_t>(core::DecodeFixed32(p_));
  p_ += 4;
  FName = ReadFeatName(p_, end_, PrevName);
  PrevName = FName;
}

TFeatSrtNameReaderUnion::TFeatSrtNameReaderUnion(const std::vector<TFeatSrtNameReader*>& ar,
                                                 int32_t count, bool /*filter_dublicates*/) {
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(ar.size()); ++i)
    if (ar[static_cast<size_t>(i)] != nullptr) FArr.push_back(ar[static_cast<size_t>(i)]);
  const auto n = static_cast<int32_t>(FArr.size());
  if (n > 0) {
    // Level 0 has a slot for each pair of readers, and each further level halves the one below,
    // rounding up, until one slot is left. Five readers give sizes 3, 2 and 1 at starts 0, 3 and
    // 5, six slots in all.
    int32_t size = (n + 1) / 2;
    int32_t start = 0;
    for (;;) {
      level_start_.push_back(start);
      level_size_.push_back(size);
      start += size;
      if (size == 1) break;
      size = (size + 1) / 2;
    }
    FSrtArr.assign(static_cast<size_t>(start), -1);
  }
  First();
}

int TFeatSrtNameReaderUnion::Compare(int32_t ind1, int32_t ind2) const {
  const TFeatSrtNameReader& a = *FArr[static_cast<size_t>(ind1)];
  const TFeatSrtNameReader& b = *FArr[static_cast<size_t>(ind2)];
  const int c = CompareFeatNames(a.FeatType(), a.Name(), b.FeatType(), b.Name());
  if (c != 0) return c;
  return a.CurrentId() < b.CurrentId() ? -1 : a.CurrentId() > b.CurrentId() ? 1 : 0;
}

// Replays the matches on one path, from the slot of reader a to the root, and takes the other
// slots as they are. It therefore has to follow every move of a reader before another one moves.
int32_t TFeatSrtNameReaderUnion::SetNewItem(int32_t a) {
  if (FSrtArr.empty()) return -1;
  const auto n = static_cast<int32_t>(FArr.size());
  int32_t j = a / 2;
  int32_t& node = FSrtArr[static_cast<size_t>(level_start_[0] + j)];
  const int32_t b = a ^ 1;
  const bool b_live = b < n && !AtEnd(b);
  const int32_t held = node;
  // An empty slot beside a live neighbour occurs while First enters the readers in turn: a is put
  // in alone, and the two are compared when the neighbour's own turn comes.
  if (!AtEnd(a) && (!b_live || held == -1 || Compare(a, b) < 0 || (Compare(a, b) == 0 && a < b)))
    node = a;
  else if (b_live && held != -1)
    node = b;
  else
    node = -1;
  for (size_t k = 0; k + 1 < level_start_.size(); ++k) {
    const int32_t c = FSrtArr[static_cast<size_t>(level_start_[k] + j)];
    const int32_t o_idx = j ^ 1;
    const bool o_exists = o_idx < level_size_[k];
    const int32_t o = o_exists ? FSrtArr[static_cast<size_t>(level_start_[k] + o_idx)] : -1;
    j /= 2;
    int32_t& up = FSrtArr[static_cast<size_t>(level_start_[k + 1] + j)];
    up = (c == -1 || (o != -1 && Compare(c, o) >= 0)) ? o : c;
  }
  return FSrtArr.back();
}

void TFeatSrtNameReaderUnion::First() {
  for (TFeatSrtNameReader* r : FArr) r->First();
  std::fill(FSrtArr.begin(), FSrtArr.end(), -1);
  CurrId = -1;
  FCurrIndex = -1;
  int32_t top = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(FArr.size()); ++i) top = SetNewItem(i);
  FEof = top == -1;
  if (!FEof) Next();
}

void TFeatSrtNameReaderUnion::Next() {
  if (FEof) return;
  int32_t w = FSrtArr.back();
  // CurrId is -1 just after First, and then the winner is handed out without moving it.
  if (CurrId >= 0) {
    FArr[static_cast<size_t>(w)]->Next();
    w = SetNewItem(w);
    // FFeatType and FName still hold the item handed out last. Compare puts the lowest id first
    // among readers on the same name, so that one was delivered and the others are dropped here.
    while (w != -1 && FArr[static_cast<size_t>(w)]->FeatType() == FFeatType &&
           FArr[static_cast<size_t>(w)]->Name() == FName) {
      FArr[static_cast<size_t>(w)]->Next();
      w = SetNewItem(w);
    }
  }
  if (w == -1) {
    FEof = true;
    return;
  }
  const TFeatSrtNameReader& r = *FArr[static_cast<size_t>(w)];
  FFeatType = r.FeatType();
  FName = r.Name();
  CurrId = r.CurrentId();
  FCurrIndex = w;
}

TFeatSrtIdReader::TFeatSrtIdReader(const std::string& fn)
    : FS(std::make_unique<core::TBuffFileStream>(fn, core::fmOpenRead | core::fmShareDenyWrite,
                                                 kIdBuffer)) {
  First();
}

void TFeatSrtIdReader::First() {
  FS->Seek(0, core::TSeekOrigin::soBeginning);
  FEof = false;
  Next();
}

void TFeatSrtIdReader::Next() {
  char rec[kFeatInfoSize];
  if (FS->Read(rec, kFeatInfoSize) < kFeatInfoSize) {
    FEof = true;
    return;
  }
  DecodeFeatInfo(rec, rec + kFeatInfoSize, &FFI);
  // FeatStrPos is the length of the name behind the record, checked against the bytes left before
  // the string is resized. With 5 there, a record at offset 0 has its name at 21 to 25 and the
  // next record starts at 26.
  if (FFI.FeatStrPos < 0 || FFI.FeatStrPos > FS->Size() - FS->Position()) Short();
  FName.resize(static_cast<size_t>(FFI.FeatStrPos));
  FS->ReadBuffer(FName.data(), FFI.FeatStrPos);
}

}  // namespace idx
