// The readers of TFirstIndex for the pipeline's text inputs: pre-index
// texts (list mode and Zud mode), header lines with their date and number
// values, and the entity lists of the fact extraction.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "builder/first_index.h"
#include "builder/settings.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/hash_table.h"
#include "core/number_text.h"
#include "index/common.h"
#include "index/compress.h"
#include "index/pack_int.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"

namespace builder {

namespace {

constexpr double kNoFloat = 1.7e308;
constexpr core::TDateTime kNoDate = 2958465.99999999;

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

int32_t IntOrMinusOne(std::string_view s) {
  int32_t v = -1;
  return ParseInt32(s, &v) ? v : -1;
}

// The id field of an index line (after the third TAB) read as a 64-bit
// number of which the low 32 bits count; -1 when it is no number.
int32_t IdLow32(std::string_view line) {
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    at = line.find('\t', at);
    if (at == std::string_view::npos) return -1;
    ++at;
  }
  const size_t end = line.find('\t', at);
  int64_t v = 0;
  if (!ParseInt64(
          line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at), &v))
    return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// The first byte of [p, end) equal to a or to b (end when none), sixteen
// bytes a step: the lines and fields of a pre-index text are a few dozen
// bytes each, and a byte loop over them was a third of the workers' time.
inline const char* FindEither(const char* p, const char* end, char a, char b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    if (m != 0) return p + __builtin_ctz(m);
    p += 16;
  }
#endif
  while (p < end && *p != a && *p != b) ++p;
  return p;
}

inline const char* FindByte(const char* p, const char* end, char c) {
  return FindEither(p, end, c, c);
}

// Calls fn for each line of text (LF, CR or CR LF ends a line; the text ends
// at its first zero byte).
template <class Fn>
void ForEachLine(std::string_view text, Fn fn) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* e = FindEither(p, end, '\n', '\r');
    fn(std::string_view(p, static_cast<size_t>(e - p)));
    if (e < end && *e == '\r' && e + 1 < end && e[1] == '\n') ++e;
    p = e + 1;
  }
}

// Plain decimal digits, at most max_len of them, read in line; false for
// any other text (an empty one too), which the callers' full readers take.
template <class T>
inline bool PlainDigits(std::string_view s, size_t max_len, T* v) {
  if (s.empty() || s.size() > max_len) return false;
  T r = 0;
  for (const char ch : s) {
    const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(ch)) - '0';
    if (d > 9) return false;
    r = r * 10 + static_cast<T>(d);
  }
  *v = r;
  return true;
}

// IntOrMinusOne with plain digits read in line.
inline int32_t ShiftInt(std::string_view s) {
  int32_t v = 0;
  return PlainDigits(s, 9, &v) ? v : IntOrMinusOne(s);
}

// The lines of a pre-index text by section: index_line(line) for each line
// of <index>, answering whether it took the line; shift(offset, w) for each
// line of <shifts> that moves the word position on (its character offset
// less beg_pos_shift, and that position), with the offsets' differences
// packed into *deltas when with_shift_data. A line index_line leaves goes
// on as a line of <shifts> would, where the sections overlap. Returns the
// largest word position.
template <class IndexLine, class Shift>
int32_t ForEachPreLine(std::string_view text, int32_t beg_pos_shift, bool fast,
                       bool with_shift_data, std::string* deltas, IndexLine index_line,
                       Shift shift) {
  int32_t max_pos = 0;
  bool in_shifts = false, in_index = false;
  int64_t prev_offset = 0;
  ForEachLine(text, [&](std::string_view line) {
    if (!line.empty() && line[0] == '<') {
      if (line == "<shifts>") {
        in_shifts = true;
        return;
      }
      if (line == "</shifts>") {
        in_shifts = false;
        return;
      }
      if (line == "<index>") {
        in_index = true;
        return;
      }
      if (line == "</index>") {
        in_index = false;
        return;
      }
    }
    if (line.empty()) return;
    if (in_index && index_line(line)) return;
    if (!in_shifts) return;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos && fast) return;
    const int32_t w = ShiftInt(line.substr(0, tab));
    int32_t c = -1;
    if (tab != std::string_view::npos) {
      const size_t rest = line.find_first_not_of('\t', tab);
      c = ShiftInt(rest == std::string_view::npos ? std::string_view() : line.substr(rest));
    }
    if (c >= 0 && w > max_pos) {
      const int64_t offset = static_cast<int64_t>(c) - beg_pos_shift;
      shift(offset, w);
      if (with_shift_data) {
        idx::PutPackInt(deltas, offset - prev_offset);
        prev_offset = offset;
      }
    }
    if (w > max_pos) max_pos = w;
  });
  return max_pos;
}

}  // namespace

int32_t TFirstIndex::ProcPreFileStr(int64_t doc_id, std::string_view text, TManualThesItems& items,
                                    int32_t zone_ind, int32_t beg_pos_shift,
                                    std::string* shift_data) {
  return ProcPre(doc_id, text, items, zone_ind, shift_data, beg_pos_shift, false);
}

int32_t TFirstIndex::ProcPreFileStrFast(int64_t doc_id, std::string_view text,
                                        TManualThesItems& items, int32_t zone_ind,
                                        std::string* shift_data, int32_t beg_pos_shift) {
  return ProcPre(doc_id, text, items, zone_ind, shift_data, beg_pos_shift, true);
}

int32_t TFirstIndex::ProcPre(int64_t doc_id, std::string_view text, TManualThesItems& items,
                             int32_t zone_ind, std::string* shift_data, int32_t beg_pos_shift,
                             bool fast) {
  TPreParsed parsed;
  ParsePre(text, beg_pos_shift, fast, shift_data != nullptr, &parsed);
  return ApplyPre(doc_id, parsed, items, zone_ind, shift_data);
}

void TFirstIndex::TLinePlanner::Plan(const TLineParse& l, TLinePlan* p) const {
  p->Bucket = -1;
  p->Id = -1;
  p->Tp = Conf->GetFeatTypeId(l.ft);
  if (p->Tp < 0 || l.pos < 0 || l.id != -1 || Conf->FullFeatList2FileFeatIndex(p->Tp) >= 0) return;
  p->Key = FeatKey(p->Tp, l.name);
  p->Bucket = Hasher.Bucket(p->Key);
}

void TFirstIndex::TLinePlanner::LookUp(TPreParsed* parsed) const {
  // The workers find the names the table has already, in the same way as
  // ApplyPre fetching ahead, so that the recording thread looks up only
  // the names new to the table since (a few in a hundred on the road) and
  // records the others by their ids.
  core::THashTable::TSharedView::TReads reads(View);
  if (!reads.Open()) return;
  std::vector<TPreParsed::TStep>& steps = parsed->Steps;
  const size_t n = steps.size();
  for (size_t i = 0; i < n; ++i)
    if (steps[i].Plan.Bucket >= 0) reads.PrefetchBucket(steps[i].Plan.Bucket);
  constexpr size_t kNodeAhead = 8, kNameAhead = 4;
  for (size_t i = 0; i < n; ++i) {
    if (i + kNodeAhead < n && steps[i + kNodeAhead].Plan.Bucket >= 0)
      reads.PrefetchFirstNode(steps[i + kNodeAhead].Plan.Bucket);
    if (i + kNameAhead < n && steps[i + kNameAhead].Plan.Bucket >= 0)
      reads.PrefetchFirstName(steps[i + kNameAhead].Plan.Bucket);
    TLinePlan& p = steps[i].Plan;
    if (p.Bucket < 0) continue;
    p.Id = reads.FindId(p.Key, p.Bucket);
    if (p.Id >= 0) std::string().swap(p.Key);
  }
}

namespace {

// Types whose lines IndexLine checks against the manual items by name or id.
bool ManualItemType(int32_t tp) {
  return tp == kFtTerm || tp == kFtTermTree || tp == kFtKeyword || tp == kFtRubr;
}

// The occurrence of a line whose feature the table holds, as PushNamePos
// stores its length and rank.
TFirstIndex::TPreParsed::TOcc FoundOcc(int32_t id, int32_t tp, int32_t pos, int32_t sent,
                                       int32_t len, int32_t rank) {
  TFirstIndex::TPreParsed::TOcc o;
  o.Id = id;
  o.Pos = pos;
  o.Sent = sent;
  o.Tp = static_cast<uint16_t>(tp);
  o.Len = static_cast<uint8_t>(len > 255 ? 255 : len);
  o.Rank = static_cast<uint8_t>(rank);
  return o;
}

}  // namespace

void TFirstIndex::Compact(TPreParsed* parsed) {
  std::vector<TPreParsed::TStep> full;
  std::vector<TPreParsed::TStep>& steps = parsed->Steps;
  parsed->Offsets.reserve(steps.size());
  parsed->Occs.reserve(steps.size());
  for (TPreParsed::TStep& step : steps) {
    if (step.Word > 0) {
      parsed->Offsets.push_back(step.Offset);
      continue;
    }
    const TLineParse& l = step.Line;
    const TLinePlan& p = step.Plan;
    // What IndexLine records nothing for.
    if (p.Tp < 0 || l.pos < 0) continue;
    TPreParsed::TOcc o;
    if (p.Id >= 0 && !ManualItemType(p.Tp)) {
      o = FoundOcc(p.Id, p.Tp, l.pos, l.sent, l.len, l.rank);
    } else {
      o.Step = static_cast<int32_t>(full.size());
      full.push_back(std::move(step));
    }
    parsed->Occs.push_back(o);
  }
  steps.swap(full);
}

TFirstIndex::TLinePlanner TFirstIndex::Planner() const {
  return TLinePlanner{FFeatTypeConf.get(), FTabFeat->Hasher(), FTabFeat->SharedView()};
}

void TFirstIndex::ParsePre(std::string_view text, int32_t beg_pos_shift, bool fast,
                           bool with_shift_data, TPreParsed* out, const TLinePlanner* planner) {
  if (planner != nullptr) {
    ParsePrePlanned(text, beg_pos_shift, fast, with_shift_data, out, *planner);
    return;
  }
  out->Planned = false;
  // A step per line at most: room for all up front, as growing moves every
  // step's strings again (a fifth of the reading workers' time).
  out->Steps.reserve(out->Steps.size() +
                     static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  const auto index_line = [&](std::string_view line) {
    TLineParse l;
    if (!idx::GetPreIndexStrInfo(line.data(), line.data() + line.size(), l.ft, l.name, 0, l.id,
                                 l.rank, l.pos, l.len, l.sent))
      return false;
    l.name = Cut(std::move(l.name), kMaxLineNameLen);
    if (fast) {
      if (l.rank > 100 || l.rank < 0) l.rank = 100;
    } else {
      l.id = IdLow32(line);
    }
    out->Steps.push_back({std::move(l), 0, 0, {}});
    return true;
  };
  out->MaxPos =
      ForEachPreLine(text, beg_pos_shift, fast, with_shift_data, &out->Deltas, index_line,
                     [&](int64_t offset, int32_t w) {
                       out->Steps.push_back({TLineParse{}, static_cast<int32_t>(offset), w, {}});
                     });
}

namespace {

// A field of an index line as idx::GetPreIndexStrInfo reads its numbers:
// the whole field a 32-bit number, else -1. Plain digits are read in line.
inline int32_t FieldInt(const char* b, const char* e) {
  int32_t v = 0;
  if (PlainDigits(std::string_view(b, static_cast<size_t>(e - b)), 9, &v)) return v;
  const auto [ptr, ec] = std::from_chars(b, e, v);
  return b == e || ec != std::errc() || ptr != e ? -1 : v;
}

// IdLow32 of the id field itself.
inline int32_t FieldIdLow32(std::string_view s) {
  if (s.empty()) return -1;
  int64_t v = 0;
  if (!PlainDigits(s, 18, &v) && !ParseInt64(s, &v)) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// The fields of an index line split in place, the type text and the name
// as they stand: idx::GetPreIndexStrInfo without its copies, false where it
// is false.
struct TLineFields {
  std::string_view ft, name, id_text;
  int32_t id = -1, rank = -1, pos = -1, len = -1, sent = -1;
};

bool SplitIndexLine(std::string_view line, TLineFields* f) {
  const char* const end = line.data() + line.size();
  const char* tab[5];
  const char* p = line.data();
  for (const char*& t : tab) {
    t = FindByte(p, end, '\t');
    if (t == end) return false;
    p = t + 1;
  }
  auto view = [](const char* b, const char* e) {
    return std::string_view(b, static_cast<size_t>(e - b));
  };
  f->ft = view(tab[0] + 1, tab[1]);
  f->name = view(tab[1] + 1, tab[2]);
  f->id_text = view(tab[2] + 1, tab[3]);
  f->id = FieldInt(tab[2] + 1, tab[3]);
  f->rank = FieldInt(tab[3] + 1, tab[4]);
  const char* bar = FindByte(p, end, '|');
  if (bar == end) return false;
  f->pos = FieldInt(p, bar);
  p = bar + 1;
  bar = FindByte(p, end, '|');
  if (bar == end) return false;
  f->len = FieldInt(p, bar);
  p = bar + 1;
  f->sent = FieldInt(p, FindByte(p, end, '\t'));
  return true;
}

// Short texts compared in line (a library call per line otherwise).
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

inline bool HasQuote(std::string_view s) {
  for (char c : s)
    if (c == '"') return true;
  return false;
}

// An index line of a planned text that records something, and its key
// (in the text's key buffer) when it has one.
struct TPlanLine {
  std::string_view ft, name;
  int32_t tp = -1, id = -1, rank = -1, pos = -1, len = -1, sent = -1;
  int32_t bucket = -1, found = -1;
  uint32_t key_at = 0, key_len = 0;
};

// A worker's buffers for the texts it plans, kept from text to text: made
// afresh, the lines' strings and steps were a third of the workers' time
// (allocations, copies, and the pages of each text's step list zeroed).
struct TPlanScratch {
  std::vector<TPlanLine> lines;
  std::string keys;
};

}  // namespace

void TFirstIndex::ParsePrePlanned(std::string_view text, int32_t beg_pos_shift, bool fast,
                                  bool with_shift_data, TPreParsed* out,
                                  const TLinePlanner& planner) {
  static_assert(kMaxLineNameLen <= kMaxKeyNameLen);
  thread_local TPlanScratch scratch;
  std::vector<TPlanLine>& lines = scratch.lines;
  std::string& keys = scratch.keys;
  lines.clear();
  keys.clear();
  out->Planned = true;
  const TFeatTypeConf& conf = *planner.Conf;
  // The lines of a type come together: its text is looked up once a run.
  std::string_view last_ft;
  int32_t last_tp = -1;
  bool have_last = false;
  const auto index_line = [&](std::string_view line) {
    TLineFields f;
    if (!SplitIndexLine(line, &f)) return false;
    int32_t id = f.id, rank = f.rank;
    if (fast) {
      if (rank > 100 || rank < 0) rank = 100;
    } else {
      id = FieldIdLow32(f.id_text);
    }
    if (!have_last || !SameText(f.ft, last_ft)) {
      last_tp = conf.GetFeatTypeIdOfText(f.ft);
      last_ft = f.ft;
      have_last = true;
    }
    const int32_t tp = last_tp;
    // What IndexLine records nothing for.
    if (tp < 0 || f.pos < 0) return true;
    TPlanLine& l = lines.emplace_back();
    l.ft = f.ft;
    l.name = f.name.substr(0, std::min(f.name.size(), kMaxLineNameLen));
    l.tp = tp;
    l.id = id;
    l.rank = rank;
    l.pos = f.pos;
    l.len = f.len;
    l.sent = f.sent;
    if (id == -1 && conf.FullFeatList2FileFeatIndex(tp) < 0) {
      // FeatKey of the upper-cased name, made in the buffer.
      const size_t at = keys.size();
      if (HasQuote(l.name)) {
        keys += FeatKey(tp, core::AnsiUpperCaseN(l.name));
      } else {
        core::PutFixed16(&keys, static_cast<uint16_t>(tp));
        keys.resize(at + 2 + l.name.size());
        core::AnsiUpperCaseInto(l.name, keys.data() + at + 2);
      }
      l.key_at = static_cast<uint32_t>(at);
      l.key_len = static_cast<uint32_t>(keys.size() - at);
      l.bucket = planner.Hasher.Bucket(std::string_view(keys).substr(at, l.key_len));
    }
    return true;
  };
  out->MaxPos = ForEachPreLine(
      text, beg_pos_shift, fast, with_shift_data, &out->Deltas, index_line,
      [&](int64_t offset, int32_t) { out->Offsets.push_back(static_cast<int32_t>(offset)); });

  // The names the table holds already, found as LookUp finds them.
  const std::string_view key_text(keys);
  auto key_of = [&](const TPlanLine& l) { return key_text.substr(l.key_at, l.key_len); };
  {
    core::THashTable::TSharedView::TReads reads(planner.View);
    if (reads.Open()) {
      const size_t n = lines.size();
      for (size_t i = 0; i < n; ++i)
        if (lines[i].bucket >= 0) reads.PrefetchBucket(lines[i].bucket);
      constexpr size_t kNodeAhead = 8, kNameAhead = 4;
      for (size_t i = 0; i < n; ++i) {
        if (i + kNodeAhead < n && lines[i + kNodeAhead].bucket >= 0)
          reads.PrefetchFirstNode(lines[i + kNodeAhead].bucket);
        if (i + kNameAhead < n && lines[i + kNameAhead].bucket >= 0)
          reads.PrefetchFirstName(lines[i + kNameAhead].bucket);
        TPlanLine& l = lines[i];
        if (l.bucket >= 0) l.found = reads.FindId(key_of(l), l.bucket);
      }
    }
  }

  // Into the lists Compact makes.
  out->Occs.reserve(out->Occs.size() + lines.size());
  for (const TPlanLine& l : lines) {
    TPreParsed::TOcc o;
    if (l.found >= 0 && !ManualItemType(l.tp)) {
      o = FoundOcc(l.found, l.tp, l.pos, l.sent, l.len, l.rank);
    } else {
      o.Step = static_cast<int32_t>(out->Steps.size());
      TPreParsed::TStep& step = out->Steps.emplace_back();
      step.Line.ft = core::AnsiUpperCaseN(l.ft);
      step.Line.name = core::AnsiUpperCaseN(l.name);
      step.Line.id = l.id;
      step.Line.rank = l.rank;
      step.Line.pos = l.pos;
      step.Line.len = l.len;
      step.Line.sent = l.sent;
      step.Plan.Tp = l.tp;
      step.Plan.Bucket = l.bucket;
      step.Plan.Id = l.found;
      if (l.bucket >= 0 && l.found < 0) step.Plan.Key = std::string(key_of(l));
    }
    out->Occs.push_back(o);
  }
  if (with_shift_data && !out->Deltas.empty()) {
    std::string shifts;
    idx::PutPackInt32(&shifts, out->MaxPos);
    shifts += out->Deltas;
    out->StoredShifts = idx::CompressIfShorter(shifts);
  }
}

size_t TFirstIndex::AppendFound(const std::vector<TPreParsed::TOcc>& occs, size_t from, size_t to,
                                int64_t doc_id, internal::TPosBlock* buf) {
  // The records PushNamePos makes, written into the block's room.
  idx::TFeatPosInfo* out = buf->End();
  size_t k = from;
#if defined(__SSE2__)
  // Two records a line, stored whole past the caches (see TPosBlock); the
  // layout below is the record's.
  static_assert(sizeof(idx::TFeatPosInfo) == 32 && offsetof(idx::TFeatPosInfo, FeatId) == 4 &&
                offsetof(idx::TFeatPosInfo, DocId) == 8 && offsetof(idx::TFeatPosInfo, Pos) == 16 &&
                offsetof(idx::TFeatPosInfo, SentNum) == 20 &&
                offsetof(idx::TFeatPosInfo, Len) == 24 && offsetof(idx::TFeatPosInfo, Rank) == 25);
  if (reinterpret_cast<uintptr_t>(out) % 16 == 0) {
    for (; k < to && occs[k].Step < 0; ++k, ++out) {
      const TPreParsed::TOcc& o = occs[k];
      const __m128i head = _mm_set_epi64x(
          doc_id, static_cast<int64_t>((uint64_t{static_cast<uint32_t>(o.Id)} << 32) | o.Tp));
      const __m128i tail =
          _mm_set_epi64x(static_cast<int64_t>(o.Len | (uint32_t{o.Rank} << 8)),
                         static_cast<int64_t>((uint64_t{static_cast<uint32_t>(o.Sent)} << 32) |
                                              static_cast<uint32_t>(o.Pos)));
      _mm_stream_si128(reinterpret_cast<__m128i*>(out), head);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out) + 1, tail);
    }
    // In the block before anything hands it to the thread that writes it.
    _mm_sfence();
    buf->Added(k - from);
    return k;
  }
#endif
  for (; k < to && occs[k].Step < 0; ++k, ++out) {
    const TPreParsed::TOcc& o = occs[k];
    idx::TFeatPosInfo r;
    r.FeatType = o.Tp;
    r.FeatId = o.Id;
    r.DocId = doc_id;
    r.Pos = o.Pos;
    r.SentNum = o.Sent;
    r.Len = o.Len;
    r.Rank = o.Rank;
    std::construct_at(out, r);
  }
  buf->Added(k - from);
  return k;
}

int32_t TFirstIndex::ApplyPre(int64_t doc_id, const TPreParsed& parsed, TManualThesItems& items,
                              int32_t zone_ind, std::string* shift_data) {
  PrevShift = 0;
  // The names of a text are looked up in a table far larger than the
  // processor's caches, each look-up waiting on the bucket, then the node,
  // then the name. Their buckets are known before any is recorded, so the
  // reads of the lines ahead overlap; the look-ups themselves stay in text
  // order, which gives the feature ids. A text read ahead by a worker
  // thread comes planned (its keys made and hashed there, the names the
  // table held already found and the text compacted, see TPreParsed).
  const size_t n = parsed.Steps.size();
  if (parsed.Planned) {
    // The shifts keep the offsets alone, so the words' places are not
    // carried over.
    AddPositionShifts(parsed.Offsets);
    auto look_up = [&](size_t i) {
      return parsed.Steps[i].Plan.Bucket >= 0 && parsed.Steps[i].Plan.Id < 0;
    };
    for (size_t i = 0; i < n; ++i)
      if (look_up(i)) FTabFeat->PrefetchBucket(parsed.Steps[i].Plan.Bucket);
    const std::vector<TPreParsed::TOcc>& occs = parsed.Occs;
    const bool zone_ok = zone_ind >= 0 && zone_ind < ZoneCount();
    for (size_t k = 0; k < occs.size();) {
      const TPreParsed::TOcc& o = occs[k];
      if (o.Step < 0) {
        // Found by a worker: recorded as IndexLine records a found id, a
        // run of them at once while the block has room before PushPos
        // would take its slow way.
        if (zone_ok) {
          const auto z = static_cast<size_t>(zone_ind);
          internal::TPosBlock& buf = PosBuff[z];
          if (buf.size() < FPosPushStop[z]) {
            k = AppendFound(occs, k, std::min(occs.size(), k + (FPosPushStop[z] - buf.size())),
                            doc_id, &buf);
            continue;
          }
        }
        PushNamePos(o.Id, o.Tp, o.Pos, doc_id, o.Sent, zone_ind, o.Len, o.Rank);
        ++k;
        continue;
      }
      const size_t i = static_cast<size_t>(o.Step);
      if (i + 1 < n && look_up(i + 1)) FTabFeat->PrefetchFirstNode(parsed.Steps[i + 1].Plan.Bucket);
      IndexLine(doc_id, items, zone_ind, parsed.Steps[i].Line, &parsed.Steps[i].Plan);
      ++k;
    }
  } else {
    if (FLinePlans.size() < n) FLinePlans.resize(n);
    const TLinePlanner planner{FFeatTypeConf.get(), FTabFeat->Hasher(), {}};
    for (size_t i = 0; i < n; ++i) {
      FLinePlans[i].Bucket = -1;
      FLinePlans[i].Id = -1;
      if (parsed.Steps[i].Word == 0) planner.Plan(parsed.Steps[i].Line, &FLinePlans[i]);
    }
    for (size_t i = 0; i < n; ++i)
      if (FLinePlans[i].Bucket >= 0) FTabFeat->PrefetchBucket(FLinePlans[i].Bucket);
    constexpr size_t kNodeAhead = 8, kNameAhead = 4;
    for (size_t i = 0; i < n; ++i) {
      if (i + kNodeAhead < n && FLinePlans[i + kNodeAhead].Bucket >= 0)
        FTabFeat->PrefetchFirstNode(FLinePlans[i + kNodeAhead].Bucket);
      if (i + kNameAhead < n && FLinePlans[i + kNameAhead].Bucket >= 0)
        FTabFeat->PrefetchFirstName(FLinePlans[i + kNameAhead].Bucket);
      const TPreParsed::TStep& step = parsed.Steps[i];
      if (step.Word > 0)
        AddPositionShift(step.Offset, step.Word, zone_ind);
      else
        IndexLine(doc_id, items, zone_ind, step.Line, &FLinePlans[i]);
    }
  }
  if (!DocShiftInfos.empty())
    DocShiftInfos.back().at(static_cast<size_t>(zone_ind)).Count = parsed.MaxPos;
  if (shift_data != nullptr) {
    shift_data->clear();
    if (!parsed.Deltas.empty()) {
      idx::PutPackInt32(shift_data, parsed.MaxPos);
      *shift_data += parsed.Deltas;
    }
  }
  AddUnfoundManualItems(doc_id, items, zone_ind);
  return 0;
}

void TFirstIndex::IndexLine(int64_t doc_id, TManualThesItems& items, int32_t zone_ind,
                            const TLineParse& l, const TLinePlan* plan) {
  const int32_t tp = plan != nullptr ? plan->Tp : FFeatTypeConf->GetFeatTypeId(l.ft);
  // An occurrence before the first word has no place in a posting list.
  if (tp < 0 || l.pos < 0) return;
  if (items.HasSettings()) {
    if (tp == kFtTerm) items.CheckTerm(l.id);
    if (tp == kFtTermTree) items.CheckTree(l.id);
    if (tp == kFtKeyword) items.CheckKw(l.name);
    if (tp == kFtRubr) items.CheckRubr(l.id);
  }
  const int32_t ff_index = FFeatTypeConf->FullFeatList2FileFeatIndex(tp);
  if (ff_index < 0) {
    if (plan != nullptr && plan->Id >= 0) {
      // A name is never taken out of the table nor given another id while
      // the table lives, so the id a worker found is the one the look-up
      // would give. Its touched mark is left unset: the first pass never
      // counts documents through the table.
      PushNamePos(plan->Id, tp, l.pos, doc_id, l.sent, zone_ind, l.len, l.rank);
    } else if (plan != nullptr && plan->Bucket >= 0) {
      AddKeyFeatPos(plan->Key, plan->Bucket, tp, l.pos, doc_id, l.sent, zone_ind, l.len, l.rank);
    } else if (l.id == -1) {
      AddNameFeatPos(l.name, tp, l.pos, doc_id, l.sent, zone_ind, l.len, l.rank);
    } else {
      const int32_t id = AddFeatIdAndName(tp, l.id, l.name);
      AddFeatPos(l.name, tp, id, l.pos, doc_id, l.sent, zone_ind, l.len, l.rank);
      if (tp == kFtRubr) RubrExpand(l.name, id, l.pos, doc_id, l.sent, zone_ind, l.len, l.rank);
    }
    return;
  }
  const TFileFeat& ff = FFeatTypeConf->GetFileFeat(ff_index);
  const std::string name = l.name.empty() && l.id >= 0 ? std::to_string(l.id) : l.name;
  if (!ff.UseOnlyAny) {
    if (l.id == -1) {
      AddNameFeatPos(name, ff.FeatType, l.pos, doc_id, l.sent, zone_ind, l.len, l.rank);
    } else {
      const int32_t id = AddFeatIdAndName(tp, l.id, name);
      AddFeatPos(name, tp, id, l.pos, doc_id, l.sent, zone_ind, l.len, l.rank);
    }
  }
  if (!ff.Any.empty())
    AddNameFeatPos(ff.Any, ff.FeatType, l.pos, doc_id, l.sent, zone_ind, l.len, 99);
}

void TFirstIndex::RubrExpand(const std::string& name, int32_t id, int32_t pos, int64_t doc_id,
                             int32_t sent, int32_t zone, int32_t len, int32_t rank) {
  for (int k = 0; k < FFeatTypeConf->GetRubricatorFeatInfoCount(); ++k) {
    const std::string prefix = FFeatTypeConf->GetRubricatorFeatInfoPrefix(k);
    if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
        name[prefix.size()] != '/')
      continue;
    std::string s = name.substr(prefix.size() + 1);
    const size_t space = s.find(' ');
    const int32_t kind = FFeatTypeConf->GetRubricatorFeatInfoType(k);
    if (space != std::string::npos && kind == 1) s = core::Trim(s.substr(0, space));
    if (space != std::string::npos && kind == 2) s = core::Trim(s.substr(space + 1));
    AddFeatPos(s, FFeatTypeConf->GetRubricatorFeatInfoId(k), id, pos, doc_id, sent, zone, len,
               rank);
  }
}

void TFirstIndex::AddUnfoundManualItems(int64_t doc_id, TManualThesItems& items, int32_t zone_ind) {
  for (int i = 0; i < items.ItemCount(); ++i) {
    const TManualItemInfo& it = items.GetItems(i);
    if (it.Finded) continue;
    if (it.Id == -1) {
      AddNameFeatPos(it.Name, it.FeatType, 1, doc_id, 1, zone_ind, 1, it.Rank);
      continue;
    }
    const int32_t id = AddFeatIdAndName(it.FeatType, it.Id, it.Name);
    AddFeatPos(it.Name, it.FeatType, id, 1, doc_id, 1, zone_ind, 1, it.Rank);
    if (it.FeatType == kFtRubr) RubrExpand(it.Name, id, 1, doc_id, 1, zone_ind, 1, it.Rank);
  }
}

core::TDateTime TFirstIndex::Str2DateTime(std::string_view s, core::TDateTime def) {
  auto num = [&](size_t from, size_t n, int* out) {  // 1-based from
    if (from - 1 + n > s.size()) return false;
    int32_t v = 0;
    const std::string_view f = s.substr(from - 1, n);
    for (char c : f)
      if (c < '0' || c > '9') return false;
    if (!ParseInt32(f, &v)) return false;
    *out = v;
    return true;
  };
  auto sep_ok = [&](size_t a, size_t b) {
    return s.size() >= b && s[a - 1] == s[b - 1] && !(s[a - 1] >= '0' && s[a - 1] <= '9');
  };
  auto time_of = [&](core::TDateTime* t) {
    int h = 0, m = 0, sec = 0;
    return num(12, 2, &h) && num(15, 2, &m) && num(18, 2, &sec) &&
           core::TryEncodeTime(h, m, sec, 0, t);
  };
  int y = 0, mo = 0, d = 0;
  core::TDateTime date = 0, time = 0;
  for (int layout = 0; layout < 2; ++layout) {
    const bool dmy = layout == 0;
    if (s.size() < 10 || !(dmy ? sep_ok(3, 6) : sep_ok(5, 8))) continue;
    const bool ok = dmy ? (num(1, 2, &d) && num(4, 2, &mo) && num(7, 4, &y))
                        : (num(1, 4, &y) && num(6, 2, &mo) && num(9, 2, &d));
    if (!ok || !core::TryEncodeDate(y, mo, d, &date)) continue;
    if (s.size() >= 11 && time_of(&time)) return date + time;
    return date;
  }
  return def;
}

double TFirstIndex::StrToFloatDef2(std::string_view str, double def) {
  std::string s;
  for (char c : str) {
    if (c == ' ') continue;
    s += (c == ',' ? '.' : c);
  }
  long double v = 0;
  return core::TryStrToFloat(core::Trim(s), &v) ? static_cast<double>(v) : def;
}

int32_t TFirstIndex::ProcHdrFile(int64_t doc_id, const core::TStringList& sl, int32_t zone_ind,
                                 std::string* dop_index, std::string* hdr_data_field_str) {
  struct TValue {
    std::string text;
    int32_t num;
  };
  const TFeatTypeConf& conf = *FFeatTypeConf;
  std::vector<std::vector<TValue>> values(static_cast<size_t>(conf.HdrFeatCnt()));
  std::vector<int> data_line(static_cast<size_t>(FHdrDataField.Count()), -1);
  std::vector<std::string> line_values(static_cast<size_t>(sl.Count()));
  auto push = [&](const std::string& name, int line, int32_t num) {
    int32_t data = -1;
    for (int32_t e = conf.GetHdrFieldIndex(name, &data); e >= 0;
         e = conf.GetHdrFeat(e).PrevHdrFieldUse)
      values[static_cast<size_t>(e)].push_back({line_values[static_cast<size_t>(line)], num});
    return data;
  };
  for (int i = 0; i < sl.Count(); ++i) {
    const std::string& line = sl[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string name = core::Trim(std::string_view(line).substr(0, eq));
    line_values[static_cast<size_t>(i)] = core::Trim(std::string_view(line).substr(eq + 1));
    const int32_t data = push(name, i, -1);
    if (data >= 0 && data_line[static_cast<size_t>(data)] < 0)
      data_line[static_cast<size_t>(data)] = i;
    const size_t us = name.rfind('_');
    if (us != std::string::npos && us > 0 && us + 1 < name.size() &&
        name.find_first_not_of("0123456789", us + 1) == std::string::npos) {
      int32_t n = 0;
      if (ParseInt32(std::string_view(name).substr(us + 1), &n)) push(name.substr(0, us), i, n);
    }
  }
  hdr_data_field_str->clear();
  for (size_t k = 0; k < data_line.size(); ++k) {
    if (data_line[k] < 0) continue;
    idx::PutPackInt(hdr_data_field_str, static_cast<int64_t>(k + 1));
    idx::PutStrWithLenHBin(hdr_data_field_str,
                           idx::ReplaceJSONStrBack(line_values[static_cast<size_t>(data_line[k])]));
  }
  if (FSaveDocDateLoad) {
    core::PutFloat64(dop_index, LoadSessionDate);
    dop_index->push_back(static_cast<char>(99));
  }
  for (int e = conf.HdrFeatCheckHdrBegNum(); e < conf.HdrFeatCnt(); ++e) {
    const THdrFeat& h = conf.GetHdrFeat(e);
    const std::vector<TValue>& vals = values[static_cast<size_t>(e)];
    if (h.HdrMulty) {
      for (const TValue& v : vals) {
        const std::string text = Cut(core::AnsiUpperCaseN(core::Trim(v.text)), kMaxLineNameLen);
        if (text.empty()) continue;
        // A line matched by its full name has no number: position 1.
        const int32_t pos = v.num > 0 ? v.num : 1;
        if (h.SyncName == 'V') {
          int32_t n = 0;
          if (ParseInt32(text, &n) && n > 0)
            AddFeatPos(text, h.FeatType, n, pos, doc_id, 1, zone_ind, 1, 99);
        } else {
          AddNameFeatPos(text, h.FeatType, pos, doc_id, 1, zone_ind, 1, 99);
        }
      }
      continue;
    }
    const std::string text =
        vals.empty() ? std::string()
                     : Cut(core::AnsiUpperCaseN(core::Trim(vals[0].text)), kMaxLineNameLen);
    int32_t id = -1;
    if (!text.empty()) {
      if (h.SyncName == 'V') {
        int32_t n = 0;
        if (ParseInt32(text, &n) && n > 0) {
          id = n;
          AddFeatPos(text, h.FeatType, id, 1, doc_id, 1, zone_ind, 1, 99);
        }
      } else {
        id = AddNameFeatPos(text, h.FeatType, 1, doc_id, 1, zone_ind, 1, 99);
      }
    }
    if (h.DopInd.empty()) continue;
    switch (h.DopInd[0]) {
      case 'S':
        core::PutFixed32(dop_index, static_cast<uint32_t>(id));
        break;
      case 'F':
        core::PutFloat64(dop_index, StrToFloatDef2(text, kNoFloat));
        break;
      case 'D': {
        const core::TDateTime dt = Str2DateTime(text, kNoDate);
        core::PutFloat64(dop_index, dt);
        if (dt != kNoDate) {
          for (const char* pattern :
               {"$Myyyy.mm", "$Dyyyy.mm.dd", "$Hyyyy.mm.dd hh", "$Nyyyy.mm.dd hh:nn"}) {
            const std::string feat =
                std::string(pattern, 2) + core::FormatDateTime(pattern + 2, dt);
            AddNameFeatPos(feat, h.FeatType, 1, doc_id, 1, zone_ind, 1, 99);
          }
        }
        break;
      }
      case 'L': {
        int64_t v = 0;
        if (!ParseInt64(text, &v)) v = std::numeric_limits<int64_t>::max();
        core::PutFixed64(dop_index, static_cast<uint64_t>(v));
        break;
      }
      default: {
        int32_t v = 0;
        if (!ParseInt32(text, &v)) v = std::numeric_limits<int32_t>::max();
        core::PutFixed32(dop_index, static_cast<uint32_t>(v));
        break;
      }
    }
    dop_index->push_back(static_cast<char>(99));
  }
  return 0;
}

int32_t TFirstIndex::ProcNdxFile(int64_t doc_id, const core::TStringList& sl, int32_t ndx_index,
                                 int32_t zone_ind) {
  const TFileFeat& ff = FFeatTypeConf->GetFileFeat(ndx_index);
  auto digits_attr = [](const std::string& line, const char* attr, bool* present) {
    const size_t at = line.find(attr);
    *present = at != std::string::npos;
    if (!*present) return -1;
    size_t i = at + std::char_traits<char>::length(attr);
    size_t j = i;
    while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
    int32_t v = -1;
    return j > i && ParseInt32(std::string_view(line).substr(i, j - i), &v) ? v : -1;
  };
  int i = 0;
  while (i < sl.Count() && sl[i] != "<ndx>") ++i;
  for (++i; i < sl.Count() && sl[i] != "</ndx>"; ++i) {
    const std::string& line = sl[i];
    if (line.compare(0, 3, "  <") != 0) continue;
    bool present = false;
    int32_t id = digits_attr(line, " id=\"", &present);
    int32_t rank = digits_attr(line, " rank=\"", &present);
    if (!present) rank = 99;
    const size_t name_at = line.find(" name=\"");
    std::string name;
    if (name_at != std::string::npos) {
      const size_t from = name_at + 7;
      const size_t to = line.find('"', from);
      name = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
    name = Cut(core::AnsiUpperCaseN(name), kMaxLineNameLen);
    if (rank < 0 || name.empty()) continue;
    std::string_view positions = line;
    const size_t open = positions.find("<doc_pos_sent>");
    if (open != std::string_view::npos) {
      positions = positions.substr(open + 14);
      const size_t close = positions.find("</doc_pos_sent>");
      if (close != std::string_view::npos) positions = positions.substr(0, close);
    }
    core::TStringList items;
    idx::DelimTextToSL(positions, items, ',', true, '"');
    int taken = 0;
    for (int k = 0; k < items.Count(); ++k) {
      core::TStringList parts;
      idx::DelimTextToSL(items[k], parts, '|', false, '"');
      const int32_t pos = parts.Count() > 0 ? IntOrMinusOne(core::Trim(parts[0])) : -1;
      const int32_t sent = parts.Count() > 1 ? IntOrMinusOne(core::Trim(parts[1])) : -1;
      if (pos < 0 || sent < 0) continue;
      int32_t len = parts.Count() > 2 ? IntOrMinusOne(core::Trim(parts[2])) : 1;
      if (len < 1) len = 1;
      if (taken++ == 0) {
        if (!ff.UseOnlyAny) {
          if (id == -1) {
            id = AddNameFeatPos(name, ff.FeatType, pos, doc_id, sent, zone_ind, len, rank);
          } else {
            id = AddFeatIdAndName(ff.FeatType, id, name);
            AddFeatPos(name, ff.FeatType, id, pos, doc_id, sent, zone_ind, len, rank);
          }
        }
        if (!ff.Any.empty())
          AddNameFeatPos(ff.Any, ff.FeatType, pos, doc_id, sent, zone_ind, len, 99);
      } else {
        if (!ff.UseOnlyAny)
          AddFeatPos(name, ff.FeatType, id, pos, doc_id, sent, zone_ind, len, rank);
        if (!ff.Any.empty())
          AddNameFeatPos(ff.Any, ff.FeatType, pos, doc_id, sent, zone_ind, len, rank);
      }
    }
  }
  return 0;
}

}  // namespace builder
