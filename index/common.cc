#include "index/common.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "index/feat_id.h"
#include "index/pack_int.h"

namespace idx {

namespace {

// The count's share of the document, as the rank formula takes it: cnt
// over its denominator; NaN where the formula fails (a zero average, a
// denominator of zero or not finite).
double DocPart(int32_t cnt, int32_t avg, int32_t feat_cnt) {
  if (avg == 0) return std::numeric_limits<double>::quiet_NaN();
  const float cnt_half = static_cast<float>(cnt + 0.5);
  const double denom = (static_cast<double>(feat_cnt) / avg) * 1.5 + cnt_half;
  if (denom == 0 || !std::isfinite(denom)) return std::numeric_limits<double>::quiet_NaN();
  return cnt / denom;
}

// What RankOfDocPartL takes of l.
double WeightOfL(float l, double coef) { return 1.0 - static_cast<double>(l) * coef; }

// The rank from the document's part tf and the weight l of the count of
// documents (at least 1).
uint8_t RankOfDocPartL(double tf, float l, double coef) {
  // In double the value lies within 1e-12 of the long double one, so one
  // farther than 1e-7 from every integer has the same ceiling; only the
  // rare value near an integer takes the exact long double path, whose x87
  // arithmetic cost a third of the document lists' time.
  uint8_t quick = 0;
  if (RankOfDocPartQuick(tf, WeightOfL(l, coef), &quick)) return quick;
  const long double v = ((1.0L - static_cast<long double>(l) * coef) * (tf * 0.6L) + 0.4L) * 100.0L;
  // The ceiling must lie in 0..255 (NaN fails both tests). std::ceil and a
  // cast of a long double switch the x87 rounding mode twice each, which
  // cost most of the rank's time; a guess through double, set right by exact
  // long double comparisons, gives the same integer.
  if (!(v > -1.0L && v <= 255.0L)) return 0;
  int32_t r = static_cast<int32_t>(static_cast<double>(v));
  while (static_cast<long double>(r) < v) ++r;
  while (static_cast<long double>(r - 1) >= v) --r;
  return r >= 100 ? 99 : static_cast<uint8_t>(r);
}

// The rank formula; feat_cnt is the document's feature count. Returns 0 on
// any arithmetic failure (zero average, log of a non-positive count,
// non-finite results).
uint8_t ComputeRank(int32_t cnt, int32_t avg, int32_t doc_cnt, int32_t feat_cnt,
                    double log10_override, double coef) {
  float l;
  if (log10_override > -1) {
    l = static_cast<float>(log10_override);
  } else {
    if (doc_cnt <= 0) return 0;
    // The postings ask feature by feature (one count many times in a row),
    // the document lists document by document (a few thousand counts
    // again and again): a small direct-mapped table serves both.
    struct TLogSlot {
      int32_t cnt;
      float l;
    };
    thread_local TLogSlot logs[1024] = {};
    TLogSlot& slot = logs[static_cast<uint32_t>(doc_cnt) & 1023];
    if (slot.cnt != doc_cnt) {
      slot.l = static_cast<float>(std::log10(static_cast<double>(doc_cnt)));
      slot.cnt = doc_cnt;
    }
    l = slot.l;
  }
  if (l < 1) l = 1;
  return RankOfDocPartL(DocPart(cnt, avg, feat_cnt), l, coef);
}

uint8_t CapRank(uint8_t rank) { return rank >= 100 ? 99 : rank; }

}  // namespace

uint8_t GetDocRank(int32_t feat_type, int32_t cnt_curr_feat_pos_in_doc, int32_t avg_lem,
                   int32_t avg_word, int32_t doc_cnt_for_curr_feat, int32_t curr_doc_feat_cnt,
                   uint8_t term_rank) {
  if (feat_type != 10 && feat_type != 30) return CapRank(term_rank);
  const int32_t avg = feat_type == 10 ? avg_lem : avg_word;
  return ComputeRank(cnt_curr_feat_pos_in_doc, avg, doc_cnt_for_curr_feat, curr_doc_feat_cnt, -2,
                     0.16);
}

uint8_t GetDocRank2(int32_t feat_type, int32_t cnt_curr_feat_pos_in_doc, int32_t avg_lem,
                    int32_t avg_word, int32_t doc_cnt_for_curr_feat, int32_t feat_in_doc_cnt,
                    uint8_t term_rank, double log10_doc_cnt, double coef016) {
  if (feat_type != 10 && feat_type != 30) return CapRank(term_rank);
  const int32_t avg = feat_type == 10 ? avg_lem : avg_word;
  return ComputeRank(cnt_curr_feat_pos_in_doc, avg, doc_cnt_for_curr_feat, feat_in_doc_cnt,
                     log10_doc_cnt, coef016 > -1 ? coef016 : 0.16);
}

double RankDocPart(int32_t cnt, int32_t avg, int32_t feat_in_doc_cnt) {
  return DocPart(cnt, avg, feat_in_doc_cnt);
}

uint8_t RankOfDocPart(double part, double log10_doc_cnt, double coef) {
  float l = static_cast<float>(log10_doc_cnt);
  if (l < 1) l = 1;
  return RankOfDocPartL(part, l, coef);
}

double RankWeight(double log10_doc_cnt, double coef) {
  float l = static_cast<float>(log10_doc_cnt);
  if (l < 1) l = 1;
  return WeightOfL(l, coef);
}

uint8_t GetDocRankTempIndex(int32_t feat_type, int32_t, int32_t, int32_t, int32_t, const TDoc2&,
                            uint8_t term_rank) {
  if (feat_type == 10 || feat_type == 30 || term_rank >= 100) return 99;
  return term_rank;
}

int32_t LoadStreamFromCodedString(core::TStream& stream, std::string_view s) {
  std::string bytes;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    unsigned v = 0;
    auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + i + 2, v, 16);
    if (ec != std::errc() || ptr != s.data() + i + 2)
      throw core::ConvertError("'" + std::string(s.substr(i, 2)) +
                               "' is not a valid integer value");
    bytes.push_back(static_cast<char>(v));
  }
  stream.WriteString(bytes);
  return 0;
}

std::string Check_HBIN_File(const std::string& file_name) {
  core::TMemoryStream text;
  text.LoadFromFile(file_name);
  std::string_view first(text.Data());
  first = first.substr(0, first.find_first_of("\r\n"));
  core::TMemoryStream m;
  LoadStreamFromCodedString(m, first);
  const char* p = m.Memory();
  const char* end = p + m.Size();
  if (end - p < 4) throw core::CorruptionError("Result list \"" + file_name + "\" has no count");
  const uint32_t count = core::DecodeFixed32(p);
  p += 4;
  // Each entry takes at least four bytes.
  if (count > static_cast<uint64_t>(end - p) / 4)
    throw core::CorruptionError("Result list \"" + file_name + "\": count " +
                                std::to_string(count) + " exceeds its data");
  std::string out;
  int64_t id = 0;
  for (uint32_t i = 0; i < count; ++i) {
    id += ReadPackInt64FromBuff(p, end);
    const int64_t a = ReadPackInt64FromBuff(p, end);
    const int64_t b = ReadPackInt64FromBuff(p, end);
    const int64_t c = ReadPackInt64FromBuff(p, end);
    out += std::to_string(id) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
           std::to_string(c) + "\n";
  }
  return out;
}

namespace {

int32_t IntOrMinusOne(const char* b, const char* e) {
  int32_t v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  if (b == e || ec != std::errc() || ptr != e) return -1;
  return v;
}

const char* FindChar(const char* p, const char* pend, char c) {
  while (p < pend && *p != c) ++p;
  return p < pend ? p : nullptr;
}

}  // namespace

bool GetPreIndexStrInfo(const char* p, const char* pend, std::string& ft_str, std::string& name_str,
                        int32_t, int32_t& id, int32_t& rank, int32_t& pos, int32_t& len,
                        int32_t& sent) {
  const char* t = FindChar(p, pend, '\t');
  if (t == nullptr) return false;
  const char* b = t + 1;
  if ((t = FindChar(b, pend, '\t')) == nullptr) return false;
  ft_str = core::AnsiUpperCaseN(std::string_view(b, static_cast<size_t>(t - b)));
  b = t + 1;
  if ((t = FindChar(b, pend, '\t')) == nullptr) return false;
  name_str = core::AnsiUpperCaseN(std::string_view(b, static_cast<size_t>(t - b)));
  b = t + 1;
  if ((t = FindChar(b, pend, '\t')) == nullptr) return false;
  id = IntOrMinusOne(b, t);
  b = t + 1;
  if ((t = FindChar(b, pend, '\t')) == nullptr) return false;
  rank = IntOrMinusOne(b, t);
  b = t + 1;
  if ((t = FindChar(b, pend, '|')) == nullptr) return false;
  pos = IntOrMinusOne(b, t);
  b = t + 1;
  if ((t = FindChar(b, pend, '|')) == nullptr) return false;
  len = IntOrMinusOne(b, t);
  b = t + 1;
  t = FindChar(b, pend, '\t');
  sent = IntOrMinusOne(b, t != nullptr ? t : pend);
  return true;
}

int32_t SaveArrayFeatPosInfo(std::span<const TFeatPosInfo> a, int32_t cnt, core::TStream& s,
                             bool doc_group, int32_t buff_size, std::span<const uint32_t> order,
                             std::vector<TPosGroupMark>* groups) {
  if (cnt > static_cast<int32_t>(a.size())) cnt = static_cast<int32_t>(a.size());
  if (!order.empty() && cnt > static_cast<int32_t>(order.size()))
    cnt = static_cast<int32_t>(order.size());
  int64_t size;
  if (buff_size == -1) {
    size = cnt > 85 ? static_cast<int64_t>(cnt) * 24 + 2048 : 4096;
  } else {
    size = buff_size < 4096 ? 4096 : buff_size;
  }
  // Encoded straight into a buffer of the full size: through PutPackInt
  // (an out-of-line append per field) the encoding was a third of a sorted
  // run's time. A record takes at most 50 bytes, and the buffer is written
  // out once it holds more than size - 2048, as it always was.
  const std::unique_ptr<char[]> buf(new char[static_cast<size_t>(size)]);
  char* const start = buf.get();
  char* out = start;
  uint64_t flushed = 0;
  auto flush = [&] {
    const int32_t len = static_cast<int32_t>(out - start);
    if (len == 0) return;
    if (s.Write(start, len) != len) throw core::MachineError("Error write FeatPosInfo Buffer!");
    flushed += static_cast<uint64_t>(len);
    out = start;
  };
  auto written = [&] { return flushed + static_cast<uint64_t>(out - start); };
  auto put32 = [&](int32_t v) { out = core::EncodeVarint64(out, static_cast<uint32_t>(v)); };
  auto put64 = [&](int64_t v) { out = core::EncodeVarint64(out, static_cast<uint64_t>(v)); };
  // Records taken through order lie anywhere in a: fetched this many ahead,
  // the gather costs little more than the straight walk.
  constexpr int32_t kAhead = 16;
  auto rec = [&](int32_t i) -> const TFeatPosInfo& {
    if (order.empty()) return a[static_cast<size_t>(i)];
    if (i + kAhead < cnt) __builtin_prefetch(&a[order[static_cast<size_t>(i + kAhead)]]);
    return a[order[static_cast<size_t>(i)]];
  };
  auto put_body = [&](const TFeatPosInfo& r) {
    put32(r.FeatType);
    put32(r.FeatId);
    put32(r.Pos);
    put32(r.SentNum);
    if (r.FeatType != 10 && r.FeatType != 30) {
      put32(r.Len);
      put32(r.Rank);
    }
    if (out - start > size - 2048) flush();
  };
  int32_t i = 0;
  while (i < cnt) {
    if (!doc_group) {
      const TFeatPosInfo& r = rec(i);
      put64(r.DocId);
      put_body(r);
      ++i;
      continue;
    }
    const int64_t doc = rec(i).DocId;
    int32_t j = i;
    while (j < cnt && rec(j).DocId == doc) ++j;
    const uint64_t from = written();
    put64(doc);
    put64(j - i);
    const auto n = static_cast<uint64_t>(j - i);
    for (; i < j; ++i) put_body(rec(i));
    if (groups != nullptr) groups->push_back({doc, n, written() - from});
  }
  flush();
  return 0;
}

bool FindInIntArr(std::span<const int32_t> arr, int32_t arr_len, int32_t search_val,
                  int32_t& index) {
  if (arr_len > static_cast<int32_t>(arr.size())) arr_len = static_cast<int32_t>(arr.size());
  int32_t lo = 0, hi = arr_len - 1;
  while (hi >= lo) {
    const int32_t mid = (lo + hi) / 2;
    if (arr[static_cast<size_t>(mid)] < search_val) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (arr[static_cast<size_t>(mid)] == search_val) {
        index = mid;
        return true;
      }
    }
  }
  index = lo;
  return false;
}

void SetNewLengthIntegerArr(std::vector<int32_t>& arr, int32_t len) {
  arr.resize(static_cast<size_t>(len < 0 ? 0 : len), 0);
}

}  // namespace idx
