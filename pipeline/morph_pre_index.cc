// The word-level part of the pre-index document, read from the PLM text of
// the morphology library: the shift line of every counted word, LEM, SLF,
// HREF(PART), EMAIL(PART), HASHTAG, FOLLOWER and SENT lines, and the lines
// of "info_lii" information tags; plus the text normalisation that runs
// before the morphology and the scanner of information tags.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/pelgor_dic.h"
#include "core/str_replace.h"
#include "pipeline/gostrin.h"
#include "pipeline/internal/plm_line.h"
#include "pipeline/pre_index_format.h"

namespace pipeline {
namespace {

constexpr size_t kMaxWord = 40;  // form and lemma are cut to this many bytes
constexpr size_t kMinLine = 35;  // shorter PLM lines carry no token

// The n elements at a and at b are equal. Runs here are a few elements
// long: the predicate keeps std::equal a loop in place, where without one
// it calls the library's memcmp.
template <class T>
bool SameElements(const T* a, const T* b, size_t n) {
  return std::equal(a, a + n, b, [](T x, T y) { return x == y; });
}

// Kind names of the PLM text (Windows-1251), each with the blank that ends
// it; and the paragraph and sentence marks. Constants, so that reading a
// line calls nothing to reach them.
struct KindName {
  std::string_view text;
  TPlmStrType kind;
};
constexpr KindName kKindNames[] = {
    {"\xCB\xC5 ", TPlmStrType::pstLem},          // ЛЕ
    {"\xC8\xCB\xC5 ", TPlmStrType::pstLem},      // ИЛЕ
    {"\xD6\xCA ", TPlmStrType::pstCK},           // ЦК
    {"\xD6\xC1\xCA ", TPlmStrType::pstLem},      // ЦБК
    {"\xD5\xD8\xD2 ", TPlmStrType::pstHashTag},  // ХШТ
    {"\xD4\xCB\xC2 ", TPlmStrType::pstFolower},  // ФЛВ
    {"\xC5\xCC\xCB ", TPlmStrType::pstEML},      // ЕМЛ
    {"\xC5\xCC\xD7 ", TPlmStrType::pstEMLPart},  // ЕМЧ
    {"\xD3\xD0\xCB ", TPlmStrType::pstURL},      // УРЛ
    {"\xC4\xCC\xCD ", TPlmStrType::pstDomen},    // ДМН
    {"\xD7\xD3\xD0 ", TPlmStrType::pstURLPart},  // ЧУР
};
constexpr std::string_view kAbz = "\xC0\xC1\xC7";  // АБЗ
constexpr std::string_view kSts = "\xD1\xD2\xD1";  // СТС

// The first bytes are compared before the rest: most marks a line holds
// differ from the one looked for in their first letter, and the call of
// the library's compare cost more than the few bytes it compares.
bool StartsWith(const char* p, const char* e, std::string_view what) {
  return static_cast<size_t>(e - p) >= what.size() &&
         (what.empty() || (p[0] == what[0] && std::equal(what.begin() + 1, what.end(), p + 1)));
}

bool IsLemmaMarker(const char* p, const char* e) {
  return e - p >= 2 && (p[0] == '+' || p[0] == '-' || p[0] == '=') && p[1] == ' ';
}

// PLM lines pad their columns with runs of blanks between short words:
// both are walked eight bytes at a time (the lowest byte first).
constexpr uint64_t kBlanks = 0x2020202020202020ull;
uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
const char* SkipSpaces(const char* p, const char* e) {
  for (; e - p >= 8; p += 8)
    if (const uint64_t x = Load8(p) ^ kBlanks; x != 0) return p + std::countr_zero(x) / 8;
  while (p < e && *p == ' ') ++p;
  return p;
}
// The first blank of [p, e), or e.
const char* SkipWord(const char* p, const char* e) {
  for (; e - p >= 8; p += 8) {
    // A byte equal to a blank becomes zero; the lowest zero byte is found
    // exactly (the borrow only ever marks bytes above it).
    const uint64_t x = Load8(p) ^ kBlanks;
    if (const uint64_t zero = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull; zero != 0)
      return p + std::countr_zero(zero) / 8;
  }
  while (p < e && *p != ' ') ++p;
  return p;
}

const std::array<unsigned char, 256>& UpperTable() {
  static const std::array<unsigned char, 256> t = [] {
    std::array<unsigned char, 256> u{};
    for (int c = 0; c < 256; ++c) u[c] = core::UpperCp1251(static_cast<unsigned char>(c));
    return u;
  }();
  return t;
}

// out := the upper-cased first kMaxWord bytes of [b, e), reusing out's
// buffer.
void AssignUpperCut(std::string& out, const char* b, const char* e) {
  const std::array<unsigned char, 256>& kUpper = UpperTable();
  // Sized first and mapped in one pass: the copy and a second pass over it
  // took 15% more instructions.
  const size_t n = std::min<size_t>(e - b, kMaxWord);
  out.resize(n);
  char* o = out.data();
  for (size_t i = 0; i < n; ++i) o[i] = static_cast<char>(kUpper[static_cast<unsigned char>(b[i])]);
}

// Bytes that can open a mark the line reader looks for after a blank: the
// first letters of the kind names, of "АБЗ" and "СТС", and the lemma signs.
// Most blanks are followed by none of them, and then nothing is compared.
constexpr std::array<bool, 256> kMarkStarts = [] {
  std::array<bool, 256> m{};
  for (const KindName& k : kKindNames) m[static_cast<unsigned char>(k.text[0])] = true;
  m[static_cast<unsigned char>(kAbz[0])] = true;
  m[static_cast<unsigned char>(kSts[0])] = true;
  m['+'] = m['-'] = m['='] = true;
  return m;
}();

// The whole text as a decimal integer, or -1.
int32_t PositionNumber(std::string_view s) {
  if (s.empty() || s.size() > 10) return -1;
  int64_t v = 0;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return -1;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  return v < INT32_MIN || v > INT32_MAX ? -1 : static_cast<int32_t>(v);
}

// An information-tag attribute name may hold letters, digits, "_" and "-"
// only, so that a document cannot forge a feature such as "RUBR" or
// "HDR..." with an attribute like `x\tRUBR`.
bool IsSafeAttributeName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(core::IsLetterCp1251(c) || core::IsDigitAscii(c) || c == '_' || c == '-')) return false;
  return true;
}

// "type_12" → "type": a suffix of "_" and digits is dropped unless the "_"
// is the first character.
std::string StripNumberSuffix(const std::string& name) {
  const size_t u = name.rfind('_');
  if (u == std::string::npos || u == 0 || u + 1 == name.size()) return name;
  for (size_t i = u + 1; i < name.size(); ++i)
    if (!core::IsDigitAscii(static_cast<unsigned char>(name[i]))) return name;
  return name.substr(0, u);
}

// Where the lines of one call of the writer go: string lists, or texts
// with an LF after every line (no string of its own per line).
struct LineOutput {
  core::TStringList* res = nullptr;
  core::TStringList* shifts = nullptr;
  std::string* res_text = nullptr;
  std::string* shift_text = nullptr;
};

// The tags of ranked lines. A key is zone TAB tag TAB value, all of one
// sink's keys have the same zone and no tag is another's start, so keys
// are in the order of their tags and then of their values.
enum class RankedTag : uint8_t { kLem, kSlf, kHashTag, kFollower, kHref, kEmail };
constexpr std::string_view kRankedTagNames[] = {"LEM",      "SLF",  "HASHTAG",
                                                "FOLLOWER", "HREF", "EMAIL"};
constexpr size_t kRankedTags = std::size(kRankedTagNames);
// The place of each tag in the order of the keys' bytes.
constexpr std::array<uint8_t, kRankedTags> kRankedTagOrder = [] {
  std::array<uint8_t, kRankedTags> order{};
  for (size_t t = 0; t < kRankedTags; ++t)
    for (size_t u = 0; u < kRankedTags; ++u)
      if (kRankedTagNames[u] < kRankedTagNames[t]) ++order[t];
  return order;
}();

// The store of a sink's ranked lines, kept from document to document on
// the thread: a document's keys cost no allocation, and the table of keys
// is not grown again for every document.
struct RankedStore {
  struct Group {
    uint64_t hash;
    uint32_t value_at;   // where the value begins in values, eight zero bytes after it at most
    uint32_t value_len;  // its bytes
    uint32_t count;      // occurrences
    uint32_t next;       // while laying out: the next place of this key
    RankedTag tag;
  };
  struct Occurrence {
    uint32_t group;
    int32_t word, sentence;
  };
  // (generation << 32) | (group + 1) by hash; a slot of another generation
  // is free. A power of two long.
  std::vector<uint64_t> slots;
  uint64_t generation = 0;
  std::vector<Group> groups;
  // Every value once, each padded with zero bytes to a multiple of eight.
  std::vector<uint64_t> values;
  std::vector<Occurrence> occurrences;  // in text order
  std::vector<std::pair<uint64_t, uint32_t>> sorted;
  std::vector<std::pair<int32_t, int32_t>> laid;
  std::vector<int32_t> rank_of_count;               // 0: not computed yet (ranks are 10..99)
  std::vector<std::pair<int32_t, int32_t>> shifts;  // word, position
  std::vector<Occurrence> late;                     // while merging the late occurrences
  std::vector<uint32_t> bucket_start;               // while sorting the keys
  std::vector<std::pair<uint64_t, uint32_t>> bucketed;
  std::vector<uint64_t> value;  // the value of the current line, padded the same way
  std::string key;

  void Clear() {
    groups.clear();
    values.clear();
    occurrences.clear();
    shifts.clear();
    if (++generation == (uint64_t{1} << 32)) {
      std::fill(slots.begin(), slots.end(), 0);
      generation = 1;
    }
  }
};

// Lines of one call of the writer, direct or kept for ranking. One sink at
// a time on a thread (its ranked lines are kept in the thread's store).
class LineSink {
 public:
  LineSink(const std::string& zone, const LineOutput& out, bool ranked)
      : zone_(zone), out_(out), ranked_(ranked), store_(Store()) {
    store_.Clear();
    for (size_t t = 0; t < kRankedTags; ++t) {
      AssignPreIndexKey(prefix_[t], zone_, kRankedTagNames[t], "");
      if (prefix_[t].size() > sizeof(padded_prefix_[t])) short_prefixes_ = false;
      prefix_[t].copy(padded_prefix_[t], sizeof(padded_prefix_[t]));
    }
  }

  void Direct(std::string_view tag, std::string_view value, int32_t first, int32_t count,
              int32_t sentence) {
    if (out_.res_text != nullptr)
      AppendPreIndexLine(*out_.res_text, zone_, tag, value, "", 99, first, count, sentence);
    else
      out_.res->Add(PreIndexLine(zone_, tag, value, "", 99, first, count, sentence));
  }
  void Shift(int32_t word, int32_t position) {
    if (out_.shift_text != nullptr)
      store_.shifts.push_back({word, position});
    else
      out_.shifts->Add(ShiftLine(word, position));
  }
  // Writes the shift lines of the text form, all at once.
  void FlushShifts() {
    if (out_.shift_text == nullptr) return;
    std::string& text = *out_.shift_text;
    const size_t start = text.size();
    text.resize(start + ShiftLinesMost(store_.shifts));
    char* end = PutShiftLines(text.data() + start, store_.shifts);
    text.resize(static_cast<size_t>(end - text.data()));
  }
  // A line whose rank is computed from its count in the document.
  void Ranked(RankedTag tag, std::string_view value, int32_t word, int32_t sentence) {
    if (!ranked_) {
      Direct(kRankedTagNames[static_cast<size_t>(tag)], value, word, 1, sentence);
      return;
    }
    // The value made safe in eight-byte words, zero bytes after it, so that
    // it is hashed and compared a word at a time.
    const size_t words = value.size() / 8 + 1;
    std::vector<uint64_t>& v = store_.value;
    if (v.size() < words) v.resize(words);
    v[words - 1] = 0;
    PutPreIndexField(reinterpret_cast<char*>(v.data()), value);
    Add(GroupOf(tag, v.data(), value.size()), word, sentence);
  }
  // The same for a word of a line, hashed and compared where it stands: of
  // the bytes a field may not hold only a TAB can be in a word (a line has
  // no CR, LF or NUL), and a word with one takes the road above.
  void Ranked(RankedTag tag, const internal::TPlmWord& value, int32_t word, int32_t sentence) {
    if (!ranked_) {
      Direct(kRankedTagNames[static_cast<size_t>(tag)], value.view(), word, 1, sentence);
      return;
    }
    const size_t words = value.used_words();
    uint64_t tabs = 0;
    for (size_t i = 0; i < words; ++i) {
      const uint64_t x = value.words[i] ^ 0x0909090909090909ull;
      tabs |= (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
    }
    if (tabs != 0) {
      Ranked(tag, value.view(), word, sentence);
      return;
    }
    Add(GroupOf(tag, value.words, value.size), word, sentence);
  }
  // The ranked lines from here on are of words whose lines came before:
  // each goes after the lines so far of its own word and before those of
  // the words after it, as if it had come right after its word's lines
  // (their word numbers never fall).
  void StartLate() { late_from_ = store_.occurrences.size(); }
  // Writes the ranked lines in key order (bytes as unsigned), each key's
  // lines in text order: 100n / (1.5W/380 + n + 0.5), rounded half to even,
  // kept within 10..99. Only the distinct keys are sorted.
  void FlushRanked(int32_t words) {
    using Group = RankedStore::Group;
    using Occurrence = RankedStore::Occurrence;
    std::vector<Group>& groups = store_.groups;
    std::vector<Occurrence>& occurrences = store_.occurrences;
    if (late_from_ < occurrences.size()) {
      // The late ones (a few) merged in from the back, each after the
      // others of its word, in room kept on the thread.
      std::vector<Occurrence>& late = store_.late;
      late.assign(occurrences.begin() + static_cast<std::ptrdiff_t>(late_from_), occurrences.end());
      size_t put = occurrences.size(), main = late_from_, rest = late.size();
      while (rest > 0) {
        if (main > 0 && occurrences[main - 1].word > late[rest - 1].word) {
          occurrences[--put] = occurrences[--main];
        } else {
          occurrences[--put] = late[--rest];
        }
      }
    }
    // Keys are compared by the place of their tag and the first seven bytes
    // of their value as one number first (no value holds a zero byte, so a
    // short one pads with zeros and still sorts first), then by the whole
    // value: most keys differ in that number.
    std::vector<std::pair<uint64_t, uint32_t>>& sorted = store_.sorted;
    sorted.resize(groups.size());
    for (uint32_t g = 0; g < sorted.size(); ++g) {
      const Group& group = groups[g];
      uint64_t head = store_.values[group.value_at];
      if constexpr (std::endian::native == std::endian::little) head = __builtin_bswap64(head);
      sorted[g] = {uint64_t{kRankedTagOrder[static_cast<size_t>(group.tag)]} << 56 | head >> 8, g};
    }
    SortKeys(sorted);
    // The occurrences laid out key by key, each key's in text order, in one
    // array rather than one per key.
    uint32_t at = 0;
    for (const auto& [head, g] : sorted) {
      groups[g].next = at;
      at += groups[g].count;
    }
    std::vector<std::pair<int32_t, int32_t>>& laid = store_.laid;
    laid.resize(occurrences.size());
    int32_t most_word = 0, most_sentence = 0, least = 0;
    for (const Occurrence& o : occurrences) {
      laid[groups[o.group].next++] = {o.word, o.sentence};
      most_word = std::max(most_word, o.word);
      most_sentence = std::max(most_sentence, o.sentence);
      least = std::min({least, o.word, o.sentence});
    }
    // The rank depends on the count alone within a document, and most
    // counts are small: each is computed once.
    std::vector<int32_t>& rank_of_count = store_.rank_of_count;
    rank_of_count.assign(std::min<size_t>(static_cast<size_t>(std::max(words, 0)) + 2, 4096), 0);
    // The text form makes room for every line at once and cuts it to what
    // was written.
    char* put = nullptr;
    if (out_.res_text != nullptr) {
      // Room for the longest numbers there are, not for any number: the
      // room is zero-filled first.
      const size_t number_size = std::max({DecimalSize(most_word), DecimalSize(most_sentence),
                                           DecimalSize(least), DecimalSize(99)});
      // The room of a line grows with its key's bytes alone: their sum was
      // kept as the occurrences came.
      const size_t most = key_bytes_ + occurrences.size() * RankedLineMost(0, number_size);
      const size_t start = out_.res_text->size();
      out_.res_text->resize(start + most + kPaddedRankedSlack);
      put = out_.res_text->data() + start;
    }
    std::string& key = store_.key;
    at = 0;
    for (const auto& [head, g] : sorted) {
      const size_t count = groups[g].count;
      int32_t rank = count < rank_of_count.size() ? rank_of_count[count] : 0;
      if (rank == 0) {
        const long double n = static_cast<long double>(count);
        const long double raw = 100.0L * n / (1.5L * words / 380.0L + n + 0.5L);
        rank = static_cast<int32_t>(std::clamp<int64_t>(core::Round(raw), 10, 99));
        if (count < rank_of_count.size()) rank_of_count[count] = rank;
      }
      const size_t tag = static_cast<size_t>(groups[g].tag);
      const std::string& prefix = prefix_[tag];
      const auto lines = std::span<const std::pair<int32_t, int32_t>>(laid).subspan(at, count);
      if (put != nullptr && short_prefixes_) {
        put = PutPaddedRankedLines(put, padded_prefix_[tag], prefix.size(),
                                   store_.values.data() + groups[g].value_at, groups[g].value_len,
                                   rank, lines);
      } else if (put != nullptr) {
        put = PutRankedLines(put, prefix, Value(groups[g]), rank, lines);
      } else {
        key.assign(prefix);
        key += Value(groups[g]);
        for (size_t i = at; i < at + count; ++i) {
          const auto [word, sentence] = laid[i];
          out_.res->Add(PreIndexLine(key, "", rank, word, 1, sentence));
        }
      }
      at += static_cast<uint32_t>(count);
    }
    if (put != nullptr) {
      assert(put <= out_.res_text->data() + out_.res_text->size());
      out_.res_text->resize(static_cast<size_t>(put - out_.res_text->data()));
    }
  }

 private:
  static RankedStore& Store() {
    static thread_local RankedStore store;
    return store;
  }
  // Sorts the keys by their numbers, then by their whole values: counted
  // out into buckets by the top sixteen bits of the number (the tag's
  // place and the value's first byte), each bucket of a few keys then
  // sorted in place; sorting them all at once took twice as long.
  void SortKeys(std::vector<std::pair<uint64_t, uint32_t>>& sorted) {
    const auto less = [&](const std::pair<uint64_t, uint32_t>& a,
                          const std::pair<uint64_t, uint32_t>& b) {
      if (a.first != b.first) return a.first < b.first;
      return Value(store_.groups[a.second]) < Value(store_.groups[b.second]);
    };
    constexpr size_t kBuckets = kRankedTags << 8;
    if (sorted.size() < 64) {
      std::sort(sorted.begin(), sorted.end(), less);
      return;
    }
    std::vector<uint32_t>& start = store_.bucket_start;  // then: each bucket's end
    start.assign(kBuckets + 1, 0);
    size_t low = kBuckets, high = 0;
    for (const auto& key : sorted) {
      const size_t b = static_cast<size_t>(key.first >> 48);
      ++start[b + 1];
      low = std::min(low, b);
      high = std::max(high, b);
    }
    for (size_t b = low + 1; b <= high + 1; ++b) start[b] += start[b - 1];
    std::vector<std::pair<uint64_t, uint32_t>>& out = store_.bucketed;
    out.resize(sorted.size());
    for (const auto& key : sorted) out[start[key.first >> 48]++] = key;
    size_t from = 0;
    for (size_t b = low; b <= high; ++b) {
      const size_t to = start[b];
      if (to - from > 16) {
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(from),
                  out.begin() + static_cast<std::ptrdiff_t>(to), less);
      } else {
        for (size_t i = from + 1; i < to; ++i) {
          const std::pair<uint64_t, uint32_t> key = out[i];
          size_t j = i;
          for (; j > from && less(key, out[j - 1]); --j) out[j] = out[j - 1];
          out[j] = key;
        }
      }
      from = to;
    }
    sorted.swap(out);
  }
  std::string_view Value(const RankedStore::Group& g) const {
    return std::string_view(reinterpret_cast<const char*>(store_.values.data() + g.value_at),
                            g.value_len);
  }
  void Add(uint32_t g, int32_t word, int32_t sentence) {
    RankedStore::Group& group = store_.groups[g];
    ++group.count;
    key_bytes_ += prefix_[static_cast<size_t>(group.tag)].size() + group.value_len;
    store_.occurrences.push_back({g, word, sentence});
  }
  // The group of value v (size bytes made safe, in words with zero bytes
  // after it) with tag, a new one when it is not known yet. Open
  // addressing over the values kept end to end, compared and hashed a word
  // at a time.
  __attribute__((always_inline)) uint32_t GroupOf(RankedTag tag, const uint64_t* v, size_t size) {
    using Group = RankedStore::Group;
    std::vector<uint64_t>& slots = store_.slots;
    std::vector<Group>& groups = store_.groups;
    if (2 * (groups.size() + 1) > slots.size()) Grow();
    const size_t words = size / 8 + 1;
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (size << 8) ^ static_cast<uint64_t>(tag);
    for (size_t i = 0; i < words; ++i) {
      h = (h ^ v[i]) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    const size_t mask = slots.size() - 1;
    const uint64_t live = store_.generation << 32;
    size_t i = h & mask;
    for (; (slots[i] >> 32) == store_.generation; i = (i + 1) & mask) {
      const uint32_t g = static_cast<uint32_t>(slots[i]) - 1;
      const Group& group = groups[g];
      if (group.hash == h && group.tag == tag && group.value_len == size &&
          SameElements(v, store_.values.data() + group.value_at, words))
        return g;
    }
    const auto g = static_cast<uint32_t>(groups.size());
    groups.push_back(
        {h, static_cast<uint32_t>(store_.values.size()), static_cast<uint32_t>(size), 0, 0, tag});
    // A value is a word or two: put one by one, not by the library's copy.
    for (size_t w = 0; w < words; ++w) store_.values.push_back(v[w]);
    slots[i] = live | (g + 1);
    return g;
  }
  void Grow() {
    std::vector<uint64_t>& slots = store_.slots;
    slots.assign(std::max<size_t>(1024, slots.size() * 2), 0);
    const size_t mask = slots.size() - 1;
    const uint64_t live = store_.generation << 32;
    for (uint32_t g = 0; g < store_.groups.size(); ++g) {
      size_t i = store_.groups[g].hash & mask;
      while ((slots[i] >> 32) == store_.generation) i = (i + 1) & mask;
      slots[i] = live | (g + 1);
    }
  }

  const std::string& zone_;
  LineOutput out_;
  bool ranked_;
  RankedStore& store_;
  std::string prefix_[kRankedTags];  // zone TAB tag TAB, made safe
  // The same padded with zero bytes, when every one fits.
  char padded_prefix_[kRankedTags][16] = {};
  bool short_prefixes_ = true;
  size_t late_from_ = SIZE_MAX;  // where the late ones begin
  size_t key_bytes_ = 0;         // the keys' bytes of all occurrences
};

// The tag of a kind whose words are also indexed under "@" (any link, any
// address, any hashtag, any follower name).
std::optional<RankedTag> AnyValueTag(TPlmStrType kind) {
  switch (kind) {
    case TPlmStrType::pstURL:
      return RankedTag::kHref;
    case TPlmStrType::pstEML:
      return RankedTag::kEmail;
    case TPlmStrType::pstHashTag:
      return RankedTag::kHashTag;
    case TPlmStrType::pstFolower:
      return RankedTag::kFollower;
    default:
      return std::nullopt;
  }
}

// Whether the word holds a '-': a word at a time, its zero bytes after it
// none.
bool HasHyphen(const internal::TPlmWord& w) {
  uint64_t found = 0;
  for (size_t i = 0; i < w.used_words(); ++i) {
    const uint64_t x = w.words[i] ^ 0x2D2D2D2D2D2D2D2Dull;
    found |= (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
  }
  return found != 0;
}

// The lemmas written for the current word: a handful at most, so a plain
// scan beats any tree.
class LemmaSet {
 public:
  void Clear() { n_ = 0; }
  // True when lemma (a lemma of a line, so of TPlmWord::kMaxBytes bytes at
  // most) was not in the set yet.
  bool Insert(const internal::TPlmWord& lemma) {
    for (size_t i = 0; i < n_; ++i)
      if (items_[i].size == lemma.size &&
          SameElements(lemma.words, items_[i].words, lemma.used_words()))
        return false;
    if (n_ == items_.size()) items_.emplace_back();
    items_[n_++] = lemma;
    return true;
  }

 private:
  std::vector<internal::TPlmWord> items_;  // the first n_ are in use
  size_t n_ = 0;
};

}  // namespace

std::string TGostrin::NormalizeTextProc(std::string_view Txt) {
  static const char* const kPairs[][2] = {
      {" . ", ". "}, {" , ", ", "}, {" : ", ": "}, {" ; ", "; "}, {" ! ", "! "},
      {" ? ", "? "}, {" ( ", " ("}, {" ) ", ") "}, {" [ ", " ["}, {" ] ", "] "}};
  std::string s(Txt);
  for (const auto& pair : kPairs) s = core::StringReplaceN(s, pair[0], pair[1], core::rfReplaceAll);
  return s;
}

int32_t TGostrin::HTMExtractLIIInfo(std::string_view InHTM, core::TIntegerList& ILBeg,
                                    core::TIntegerList& ILEnd) const {
  if (!CheckTagInfoLII) return 0;
  // The text ends at its first zero byte, as the morphology saw it.
  const size_t zero = InHTM.find('\0');
  const char* b = InHTM.data();
  const char* e = b + (zero == std::string_view::npos ? InHTM.size() : zero);
  static const char kOpen[] = "<info_lii ";
  static const char kClose[] = "</info_lii>";
  const char* tag = core::StrPosN(b, kOpen, e);
  bool closing = false;
  while (tag != nullptr) {
    const char* gt = core::StrPosN(tag, ">", e);
    if (gt == nullptr) break;
    const int32_t entry = ILBeg.AddObject(static_cast<int32_t>(tag - b + 1), closing ? -2 : -1);
    ILEnd.AddObject(static_cast<int32_t>(gt - b + 1), -1);
    if (closing) {
      for (int32_t k = entry - 1; k >= 0; --k)
        if (ILBeg.GetObjectAsInt(k) == -1) {
          ILBeg.PutObjectAsInt(k, entry);
          break;
        }
    }
    const char* next_open = core::StrPosN(gt, kOpen, e);
    const char* next_close = core::StrPosN(gt, kClose, e);
    if (next_close == nullptr || (next_open != nullptr && next_open < next_close)) {
      tag = next_open;
      closing = false;
    } else {
      tag = next_close;
      closing = true;
    }
  }
  return ILBeg.Count();
}

namespace {

// A sentence mark at q ("СТС" and its number) raises *sent to the number.
inline void ReadSentMark(const char* q, const char* e, int32_t* sent) {
  if (!StartsWith(q, e, kSts)) return;
  const char* d = q + kSts.size();
  int64_t n = 0;
  bool digits = false;
  while (d < e && *d >= '0' && *d <= '9' && n < INT32_MAX) {
    n = n * 10 + (*d++ - '0');
    digits = true;
  }
  if (digits && n <= INT32_MAX && n > *sent) *sent = static_cast<int32_t>(n);
}

// The kind a kind name at q gives the line; false when q starts none.
inline bool ReadKindName(const char* q, const char* e, TPlmStrType* kind) {
  for (const KindName& k : kKindNames)
    if (StartsWith(q, e, k.text)) {
      *kind = k.kind;
      return true;
    }
  return false;
}

// GetPLMInfoFromPChar with the position as a view into the line (or into
// PrevPos): the word pass keeps the previous line's position as a view
// into the PLM text instead of copying it at every line. kNoPosition when
// the line is passed over before its position is read.
using internal::TPlmLine;
TPlmLine ReadPlmLine(const char* BStr, const char* EStr, std::string_view PrevPos, std::string& Lem,
                     std::string& Form, std::string_view& Pos, int32_t& SentNum, bool& IsAbz,
                     TPlmStrType& PlmStrType) {
  IsAbz = false;
  if (EStr - BStr < static_cast<std::ptrdiff_t>(kMinLine)) return TPlmLine::kNoPosition;
  const char* p = BStr;
  bool main_line = true;
  if (p[0] == ' ' && p[1] != ' ') return TPlmLine::kNoPosition;
  if (p[0] == ' ') {
    // A further lemma of the token above: it shares the token's place.
    p += 2;
    main_line = false;
    Pos = PrevPos;
  }
  const char* token_end = SkipWord(p, EStr);
  const unsigned char first = static_cast<unsigned char>(BStr[0]);
  if (first != 0xAB && first != 0x81) AssignUpperCut(Form, p, token_end);
  p = SkipSpaces(token_end, EStr);
  p = SkipSpaces(SkipWord(p, EStr), EStr);
  const char* offset_end = SkipWord(p, EStr);
  if (main_line) Pos = std::string_view(p, static_cast<size_t>(offset_end - p));
  p = offset_end;

  Lem.clear();
  bool kind_found = false;
  bool lemma_part = false;
  const std::array<bool, 256>& starts = kMarkStarts;
  // Every blank up to the last byte but one, until the lemma is read.
  for (; !lemma_part; ++p) {
    p = SkipWord(p, EStr - 1);
    if (p + 1 >= EStr) break;
    if (!starts[static_cast<unsigned char>(p[1])]) continue;
    const char* q = p + 1;
    if (main_line && !IsAbz && StartsWith(q, EStr, kAbz)) IsAbz = true;
    if (main_line) ReadSentMark(q, EStr, &SentNum);
    if (!kind_found) {
      kind_found = ReadKindName(q, EStr, &PlmStrType);
    } else if (IsLemmaMarker(q, EStr)) {
      q += 2;
      if (IsLemmaMarker(q, EStr)) q += 2;
      q = SkipSpaces(q, EStr);
      AssignUpperCut(Lem, q, SkipWord(q, EStr));
      lemma_part = true;
    }
  }
  if (kind_found && !lemma_part) Lem = Form;
  return kind_found && !Lem.empty() && !Form.empty() ? TPlmLine::kWord : TPlmLine::kNoWord;
}

}  // namespace

bool TGostrin::GetPLMInfoFromPChar(const char* BStr, const char* EStr, const std::string& PrevPos,
                                   std::string& Lem, std::string& Form, std::string& Pos,
                                   int32_t& SentNum, bool& IsAbz, TPlmStrType& PlmStrType) {
  std::string_view pos;
  const TPlmLine line =
      ReadPlmLine(BStr, EStr, PrevPos, Lem, Form, pos, SentNum, IsAbz, PlmStrType);
  if (line == TPlmLine::kNoPosition) return false;
  Pos.assign(pos);
  return line == TPlmLine::kWord;
}

namespace internal {
namespace {

// A set of byte places of a line of at most 128 bytes, one bit each.
struct LineBits {
  uint64_t w[2];

  // Without the places before i.
  LineBits From(size_t i) const {
    if (i >= 128) return {{0, 0}};
    if (i >= 64) return {{0, w[1] & (~uint64_t{0} << (i - 64))}};
    return {{w[0] & (~uint64_t{0} << i), w[1]}};
  }
  // The first place, or 128.
  size_t First() const {
    if (w[0] != 0) return static_cast<size_t>(std::countr_zero(w[0]));
    if (w[1] != 0) return 64 + static_cast<size_t>(std::countr_zero(w[1]));
    return 128;
  }
  // The first place, taken out of the set; 128 when it is empty.
  size_t Pop() {
    const size_t first = First();
    if (w[0] != 0) {
      w[0] &= w[0] - 1;
    } else {
      w[1] &= w[1] - 1;
    }
    return first;
  }
};

// The same for a line of at most 64 bytes (four lines in ten), in one word.
struct ShortLineBits {
  uint64_t w;

  ShortLineBits From(size_t i) const { return {i >= 64 ? 0 : w & (~uint64_t{0} << i)}; }
  // The first place, or 64.
  size_t First() const { return w != 0 ? static_cast<size_t>(std::countr_zero(w)) : 64; }
  size_t Pop() {
    const size_t first = First();
    w &= w - 1;
    return first;
  }
};

// Lines longer than this are read by the plain reader (a few in a hundred
// thousand).
constexpr size_t kBitLine = 128;

// The blanks of the line [b, b + n), n <= kBitLine; the bytes up to limit
// may be read, and places from n on may be set (the caller masks them).
// Sixteen at a step where the machine has the instructions.
LineBits BlanksOf(const char* b, size_t n, const char* limit) {
  LineBits blanks{{0, 0}};
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  if (limit - b >= static_cast<std::ptrdiff_t>(kBitLine)) {
    // Where the room of a whole line may be read, its halves are read
    // without a loop to count (a fifth of the reader's instructions).
    const auto at = [&](size_t k) -> uint64_t {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
      return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
    };
    blanks.w[0] = at(0) | at(16) << 16 | at(32) << 32 | at(48) << 48;
    if (n > 64) blanks.w[1] = at(64) | at(80) << 16 | at(96) << 32 | at(112) << 48;
    return blanks;
  }
  for (; i < n && (i + 16 <= n || b + i + 16 <= limit); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    blanks.w[i / 64] |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)))}
                        << (i % 64);
  }
#endif
  for (; i < n; ++i)
    if (b[i] == ' ') blanks.w[i / 64] |= uint64_t{1} << (i % 64);
  return blanks;
}

// out := the upper-cased first kMaxBytes bytes of [b, e), zero bytes after
// them to the end of their last word.
inline __attribute__((always_inline)) void PutUpperCut(TPlmWord& out, const char* b,
                                                       const char* e) {
  const std::array<unsigned char, 256>& upper = UpperTable();
  const size_t n = std::min<size_t>(static_cast<size_t>(e - b), TPlmWord::kMaxBytes);
  out.words[n / 8] = 0;
  char* o = out.text();
  for (size_t i = 0; i < n; ++i) o[i] = static_cast<char>(upper[static_cast<unsigned char>(b[i])]);
  out.size = static_cast<uint8_t>(n);
}

// A line too long for the bits: the plain reader, on strings.
TPlmLine ReadLongLine(const char* b, const char* e, std::string_view prev_pos, TPlmLineState& s) {
  std::string lem, form(s.form.view());
  TPlmLine line = ReadPlmLine(b, e, prev_pos, lem, form, s.pos, s.sent, s.abz, s.kind);
  const auto put = [](TPlmWord& out, const std::string& word) {
    out.size = static_cast<uint8_t>(std::min(word.size(), TPlmWord::kMaxBytes));
    out.words[out.size / 8] = 0;
    std::memcpy(out.text(), word.data(), out.size);
  };
  put(s.form, form);
  put(s.lem, lem);
  return line;
}

}  // namespace

// The rest of ReadPlmWordLine's reading of the line [b, b + n), given its
// blanks and its word starts (no places past the line): on one word for a
// short line, on two for the others.
template <class Bits>
TPlmLine ReadLineBits(const char* b, size_t n, size_t token, bool main_line, Bits blanks,
                      Bits starts_all, TPlmLineState& s) {
  const char* const e = b + n;
  const auto blank_at = [&](size_t i) { return std::min(n, blanks.From(i).First()); };

  const size_t token_end = blank_at(token);
  const unsigned char first = static_cast<unsigned char>(b[0]);
  if (first != 0xAB && first != 0x81) PutUpperCut(s.form, b + token, b + token_end);
  // The token is followed by its length, offset and source length.
  Bits starts = starts_all.From(token_end);
  starts.Pop();
  const size_t offset = std::min(n, starts.Pop());
  if (main_line) s.pos = std::string_view(b + offset, blank_at(offset) - offset);

  bool kind_found = false;
  bool lemma_part = false;
  const std::array<bool, 256>& mark_starts = kMarkStarts;
  for (size_t at = starts.Pop(); at < n; at = starts.Pop()) {
    const char* q = b + at;
    if (!mark_starts[static_cast<unsigned char>(*q)]) continue;
    if (main_line && !s.abz && StartsWith(q, e, kAbz)) s.abz = true;
    if (main_line) ReadSentMark(q, e, &s.sent);
    if (!kind_found) {
      kind_found = ReadKindName(q, e, &s.kind);
    } else if (IsLemmaMarker(q, e)) {
      q += 2;
      if (IsLemmaMarker(q, e)) q += 2;
      const size_t from = static_cast<size_t>(q - b);
      // The first byte there that is no blank: q itself or a word start.
      const size_t lemma =
          from < n && *q != ' ' ? from : std::min(n, starts_all.From(from).First());
      PutUpperCut(s.lem, b + lemma, b + blank_at(lemma));
      lemma_part = true;
      break;
    }
  }
  if (!kind_found) {
    s.lem.size = 0;
    s.lem.words[0] = 0;
    return TPlmLine::kNoWord;
  }
  if (!lemma_part) s.lem = s.form;
  return s.lem.size > 0 && s.form.size > 0 ? TPlmLine::kWord : TPlmLine::kNoWord;
}

// The reading of ReadPlmLine over the bits of the line's blanks and word
// starts (bytes that are no blank after a blank): the blanks the plain
// reader visits one by one are those before a word start.
TPlmLine ReadPlmWordLine(const char* b, const char* e, const char* limit, std::string_view prev_pos,
                         TPlmLineState& s) {
  s.abz = false;
  if (e - b < static_cast<std::ptrdiff_t>(kMinLine)) return TPlmLine::kNoPosition;
  const size_t n = static_cast<size_t>(e - b);
  if (n > kBitLine) return ReadLongLine(b, e, prev_pos, s);
  size_t token = 0;
  bool main_line = true;
  if (b[0] == ' ') {
    if (b[1] != ' ') return TPlmLine::kNoPosition;
    // A further lemma of the token above: it shares the token's place.
    token = 2;
    main_line = false;
    s.pos = prev_pos;
  }
  LineBits blanks = BlanksOf(b, n, std::max(limit, e));
  // Places past the line are neither blanks nor words.
  if (n <= 64) {
    const uint64_t in_line = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    const uint64_t line_blanks = blanks.w[0] & in_line;
    return ReadLineBits(b, n, token, main_line, ShortLineBits{line_blanks},
                        ShortLineBits{~line_blanks & in_line & (line_blanks << 1)}, s);
  }
  const LineBits in_line{{~uint64_t{0}, n >= 128 ? ~uint64_t{0} : (uint64_t{1} << (n - 64)) - 1}};
  blanks.w[0] &= in_line.w[0];
  blanks.w[1] &= in_line.w[1];
  const LineBits starts_all{
      {~blanks.w[0] & in_line.w[0] & (blanks.w[0] << 1),
       ~blanks.w[1] & in_line.w[1] & ((blanks.w[1] << 1) | (blanks.w[0] >> 63))}};
  return ReadLineBits(b, n, token, main_line, blanks, starts_all, s);
}

}  // namespace internal

namespace {

// Calls f(line_begin, line_end) for every non-empty line of the PLM text p
// (up to its first zero byte).
template <typename F>
void ForEachPlmLine(std::string_view p, F f) {
  const size_t zero = p.find('\0');
  const char* c = p.data();
  const char* end = c + (zero == std::string_view::npos ? p.size() : zero);
  // A line ends at its first CR or LF. Most end in CR LF: the next LF is
  // searched for once (and again only once passed), a CR only before it.
  // The morphology ends its lines in LF alone: a text without any CR is
  // told once, and its lines are not searched for one (half the searches).
  const bool has_cr = std::memchr(c, '\r', end - c) != nullptr;
  const char* lf = nullptr;
  while (c < end) {
    if (lf == nullptr || lf < c) {
      const void* found = std::memchr(c, '\n', end - c);
      lf = found != nullptr ? static_cast<const char*>(found) : end;
    }
    const char* line_end = lf;
    if (has_cr)
      if (const void* cr = std::memchr(c, '\r', lf - c)) line_end = static_cast<const char*>(cr);
    const char* line = c;
    c = line_end;
    if (c < end && *c == '\r') ++c;
    if (c < end && *c == '\n') ++c;
    if (line != line_end) f(line, line_end);
  }
}

// The non-empty pieces of a hyphenated form.
std::vector<std::string> HyphenParts(std::string_view form) {
  std::vector<std::string> parts;
  size_t b = 0;
  while (b <= form.size()) {
    size_t e = form.find('-', b);
    if (e == std::string::npos) e = form.size();
    if (e > b) parts.emplace_back(form.substr(b, e - b));
    b = e + 1;
  }
  return parts;
}

}  // namespace

TGostrin::TPartLemmas TGostrin::HyphenPartLemmas(std::string_view Plm) const {
  TPartLemmas out;
  if (!MrfDic) return out;
  std::string lem, form, pos, prev_pos;
  int32_t sent = 0;
  bool abz = false;
  TPlmStrType kind = TPlmStrType::pstLem;
  std::vector<std::string> parts;
  // Only a form with a hyphen counts here, and most lines have none: their
  // token is looked at and the line passed over unparsed. A line that
  // begins with 0xAB or 0x81 keeps the form of the line before, so whether
  // that form had a hyphen is remembered.
  bool last_form_hyphen = false;
  ForEachPlmLine(Plm, [&](const char* b, const char* e) {
    if (e - b < static_cast<std::ptrdiff_t>(kMinLine) || (b[0] == ' ' && b[1] != ' ')) return;
    const unsigned char first = static_cast<unsigned char>(b[0]);
    if (first == 0xAB || first == 0x81) {
      if (!last_form_hyphen) return;
    } else {
      const char* t = b[0] == ' ' ? b + 2 : b;
      const char* t_end = SkipWord(t, e);
      const size_t cut = std::min<size_t>(t_end - t, kMaxWord);
      last_form_hyphen = std::memchr(t, '-', cut) != nullptr;
      if (!last_form_hyphen) return;
    }
    if (!GetPLMInfoFromPChar(b, e, prev_pos, lem, form, pos, sent, abz, kind)) return;
    prev_pos = pos;
    if (kind != TPlmStrType::pstLem || form.find('-') == std::string::npos) return;
    for (std::string& part : HyphenParts(form))
      if (out.emplace(part, std::vector<std::string>()).second) parts.push_back(std::move(part));
  });
  FindPartLemmas(parts, out);
  return out;
}

void TGostrin::FindPartLemmas(const std::vector<std::string>& Parts, TPartLemmas& Out) const {
  if (!MrfDic || Parts.empty()) return;
  std::string lem, form, pos, prev_pos;
  int32_t sent = 0;
  bool abz = false;
  TPlmStrType kind = TPlmStrType::pstLem;
  // One word a line: the library reads each part on its own.
  std::string text;
  for (const std::string& part : Parts) text += part + "\r\n";
  char* stats = nullptr;
  const char* result = MrfDic->MorphPChrProc(text.c_str(), &stats);
  if (result == nullptr) return;
  const std::string plm = result;  // the library's buffer lives until its next call
  std::string word;                // the word whose readings the lines give
  ForEachPlmLine(plm, [&](const char* b, const char* e) {
    const bool variant = b[0] == ' ';
    if (!GetPLMInfoFromPChar(b, e, prev_pos, lem, form, pos, sent, abz, kind)) return;
    prev_pos = pos;
    if (!variant) word = form;
    if (form != word) return;  // a part of a part
    const auto it = Out.find(word);
    if (it == Out.end()) return;
    if (std::find(it->second.begin(), it->second.end(), lem) == it->second.end())
      it->second.push_back(lem);
  });
}

namespace {
// The lines of PLM2PreIndex and PLM2PreIndexText.
void WritePlmLines(const std::string& ZoneName, std::string_view P, const LineOutput& out,
                   bool ranked, int32_t BegPosShift, core::TIntegerList& LiiBeg,
                   core::TIntegerList& LiiEnd, std::string_view Htm,
                   const TGostrin::TPartLemmas* Parts, const TGostrin* PartsLibrary = nullptr);
}  // namespace

int32_t TGostrin::PLM2PreIndex(const std::string& ZoneName, std::string_view P,
                               core::TStringList& Res, core::TStringList& SRes, int32_t BegPosShift,
                               core::TIntegerList& LiiBeg, core::TIntegerList& LiiEnd,
                               std::string_view Htm, const TPartLemmas* Parts) const {
  LineOutput out;
  out.res = &Res;
  out.shifts = &SRes;
  WritePlmLines(ZoneName, P, out, WithCalcRank, BegPosShift, LiiBeg, LiiEnd, Htm, Parts);
  return 0;
}

int32_t TGostrin::PLM2PreIndexText(const std::string& ZoneName, std::string_view P,
                                   std::string& Res, std::string& SRes, int32_t BegPosShift,
                                   core::TIntegerList& LiiBeg, core::TIntegerList& LiiEnd,
                                   std::string_view Htm, const TPartLemmas* Parts) const {
  LineOutput out;
  out.res_text = &Res;
  out.shift_text = &SRes;
  WritePlmLines(ZoneName, P, out, WithCalcRank, BegPosShift, LiiBeg, LiiEnd, Htm, Parts);
  return 0;
}

int32_t TGostrin::PLM2PreIndexTextWithParts(const std::string& ZoneName, std::string_view P,
                                            std::string& Res, std::string& SRes,
                                            int32_t BegPosShift, core::TIntegerList& LiiBeg,
                                            core::TIntegerList& LiiEnd,
                                            std::string_view Htm) const {
  LineOutput out;
  out.res_text = &Res;
  out.shift_text = &SRes;
  WritePlmLines(ZoneName, P, out, WithCalcRank, BegPosShift, LiiBeg, LiiEnd, Htm, nullptr, this);
  return 0;
}

namespace {

void WritePlmLines(const std::string& ZoneName, std::string_view P, const LineOutput& out,
                   bool ranked, int32_t BegPosShift, core::TIntegerList& LiiBeg,
                   core::TIntegerList& LiiEnd, std::string_view Htm,
                   const TGostrin::TPartLemmas* Parts, const TGostrin* PartsLibrary) {
  LineSink sink(ZoneName, out, ranked);
  // With PartsLibrary the part lemmas are HyphenPartLemmas(P). Ranked lines
  // go out in key order at the end, so the parts are gathered as the lines
  // are read, their lemmas asked for after the pass, and the lines of the
  // words that need them put in then at their places (a pass of its own
  // over P cost a ninth of the writer). Lines written as they come need
  // the lemmas at hand.
  TGostrin::TPartLemmas gathered;
  std::vector<std::string> gathered_order;
  const bool gather = PartsLibrary != nullptr && ranked;
  if (PartsLibrary != nullptr && !ranked) {
    gathered = PartsLibrary->HyphenPartLemmas(P);
    Parts = &gathered;
  }
  // A hyphenated word whose part lines may still follow: when none do (the
  // dictionary knows the whole), its parts are indexed at its word number.
  struct Compound {
    bool on = false, has_parts = false;
    int32_t word = 0, sent = 0;
    std::string form;
  } compound;
  std::vector<Compound> late;  // gathering: the words that wait for part lemmas
  const auto part_lines = [&](const Compound& c, const TGostrin::TPartLemmas& parts) {
    std::vector<std::string> lemmas, forms;
    for (const std::string& part : HyphenParts(c.form)) {
      const auto it = parts.find(part);
      const std::vector<std::string> own{part};
      const std::vector<std::string>& part_lemmas =
          it != parts.end() && !it->second.empty() ? it->second : own;
      for (const std::string& l : part_lemmas)
        if (std::find(lemmas.begin(), lemmas.end(), l) == lemmas.end()) {
          lemmas.push_back(l);
          sink.Ranked(RankedTag::kLem, l, c.word, c.sent);
        }
      const bool own_lemma =
          std::find(part_lemmas.begin(), part_lemmas.end(), part) != part_lemmas.end();
      if ((part.size() > 1 || !own_lemma) &&
          std::find(forms.begin(), forms.end(), part) == forms.end()) {
        forms.push_back(part);
        sink.Ranked(RankedTag::kSlf, part, c.word, c.sent);
      }
    }
  };
  const auto flush_compound = [&] {
    if (!compound.on) return;
    compound.on = false;
    if (compound.has_parts) return;
    if (gather) {
      late.push_back(compound);
    } else {
      part_lines(compound, *Parts);
    }
  };
  core::TIntegerList lii_sent;
  int32_t words = 0;
  int32_t prev_sent = -1;
  int32_t sent_first = 0;
  // Positions are views into the PLM text, which outlives the pass.
  std::string_view prev_pos;
  int32_t prev_p = -1;  // PositionNumber(prev_pos)
  int32_t lii = 0;
  LemmaSet lem_list;  // lemmas written for the current word
  internal::TPlmLineState line_state;

  auto sentence_lines = [&](int32_t first, int32_t count, int32_t number) {
    sink.Direct("SENT", "@", first, count, number);
    sink.Direct("SENT", std::to_string(number), first, count, number);
  };

  // Every line lies in P, which may be read to its end.
  const char* const limit = P.data() + P.size();
  ForEachPlmLine(P, [&](const char* line, const char* line_end) {
    if (internal::ReadPlmWordLine(line, line_end, limit, prev_pos, line_state) !=
        internal::TPlmLine::kWord)
      return;
    const std::string_view lem = line_state.lem.view(), form = line_state.form.view(),
                           pos = line_state.pos;
    const int32_t sent = line_state.sent;
    const TPlmStrType kind = line_state.kind;
    // A form is a few bytes: looked at here once, without the library's
    // search, and only when its parts are wanted.
    const bool hyphenated =
        (gather || Parts != nullptr) && kind == TPlmStrType::pstLem && HasHyphen(line_state.form);
    // The parts HyphenPartLemmas would find, in its order.
    if (gather && hyphenated)
      for (std::string& part : HyphenParts(form))
        if (gathered.emplace(part, std::vector<std::string>()).second)
          gathered_order.push_back(std::move(part));

    // A line at the place of the one before (a further lemma of its token)
    // has its number.
    const bool same_place =
        pos.size() == prev_pos.size() && SameElements(pos.data(), prev_pos.data(), pos.size());
    const int32_t p = same_place ? prev_p : PositionNumber(pos);
    prev_p = p;
    // Information tags that end before this token get their word numbers.
    while (lii < LiiBeg.Count() && LiiEnd.Get(lii) < p + 1) {
      lii_sent.Add(-1);
      if (LiiEnd.GetObjectAsInt(lii) < 0) {
        if (LiiBeg.GetObjectAsInt(lii) < 0) {
          LiiEnd.PutObjectAsInt(lii, words);
        } else {
          LiiEnd.PutObjectAsInt(lii, words + 1);
          lii_sent.Put(lii, sent);
        }
      }
      ++lii;
    }
    // A token inside the markup of a tag is no word of the text.
    if (lii < LiiBeg.Count() && LiiBeg.Get(lii) < p + 1) {
      prev_pos = pos;
      return;
    }

    // Positions are a few digits: compared in place.
    const bool new_word = !same_place;
    switch (kind) {
      case TPlmStrType::pstURLPart:
      case TPlmStrType::pstDomen:
        sink.Direct("HREFPART", lem, words, 1, sent);
        break;
      case TPlmStrType::pstEMLPart:
        sink.Direct("EMAILPART", lem, words, 1, sent);
        break;
      default:
        if (new_word) {
          flush_compound();
          ++words;
          if (kind == TPlmStrType::pstLem || kind == TPlmStrType::pstCK) {
            sink.Ranked(RankedTag::kLem, line_state.lem, words, sent);
            if (kind == TPlmStrType::pstLem && (form.size() > 1 || form != lem))
              sink.Ranked(RankedTag::kSlf, line_state.form, words, sent);
          } else if (const std::optional<RankedTag> tag = AnyValueTag(kind)) {
            sink.Ranked(*tag, "@", words, sent);
            sink.Ranked(*tag, line_state.lem, words, sent);
          }
          sink.Shift(words, p - BegPosShift + 1);
          lem_list.Clear();
          lem_list.Insert(line_state.lem);
          if (hyphenated) {
            compound.on = true;
            compound.has_parts = false;
            compound.word = words;
            compound.sent = sent;
            compound.form = form;
          }
        } else {
          // A line of another text than the word's is one of its parts.
          if (compound.on && compound.word == words && form != compound.form)
            compound.has_parts = true;
          switch (kind) {
            case TPlmStrType::pstLem:
            case TPlmStrType::pstCK:
              if (words > 0 && lem_list.Insert(line_state.lem))
                sink.Ranked(RankedTag::kLem, line_state.lem, words, sent);
              break;
            case TPlmStrType::pstHashTag:
              if (words > 0) sink.Ranked(RankedTag::kHashTag, line_state.lem, words, sent);
              lem_list.Insert(line_state.lem);
              break;
            case TPlmStrType::pstFolower:
              if (words > 0 && lem_list.Insert(line_state.lem))
                sink.Ranked(RankedTag::kFollower, line_state.lem, words, sent);
              break;
            default:
              break;
          }
        }
    }
    if (line_state.abz) sink.Direct("SENT", "ABZ", words, 1, sent);
    if (sent != prev_sent) {
      if (sent_first > 0) sentence_lines(sent_first, words - sent_first, prev_sent);
      sent_first = words;
      prev_sent = sent;
    }
    prev_pos = pos;
  });
  flush_compound();
  if (prev_sent != -1) sentence_lines(sent_first, words - sent_first + 1, prev_sent);
  if (gather) {
    PartsLibrary->FindPartLemmas(gathered_order, gathered);
    sink.StartLate();
    for (const Compound& c : late) part_lines(c, gathered);
  }
  sink.FlushRanked(words);
  sink.FlushShifts();

  for (; lii < LiiBeg.Count(); ++lii) {
    lii_sent.Add(-1);
    if (LiiBeg.GetObjectAsInt(lii) < 0) LiiEnd.PutObjectAsInt(lii, words);
  }
  // The information-tag lines.
  const size_t htm_len = std::min(Htm.find('\0'), Htm.size());
  for (int32_t k = 0; k + 1 < LiiBeg.Count(); ++k) {
    const int32_t closing = LiiBeg.GetObjectAsInt(k);
    if (closing <= 0 || closing >= LiiBeg.Count()) continue;
    const int32_t first = LiiEnd.GetObjectAsInt(k);
    const int32_t last = LiiEnd.GetObjectAsInt(closing);
    if (first <= 0 || last <= 0 || first > last) continue;
    const int32_t number = std::max<int32_t>(lii_sent.Get(k), 1);
    const size_t from = static_cast<size_t>(LiiBeg.Get(k) - 1) + 9;  // after "<info_lii"
    const size_t to = static_cast<size_t>(LiiEnd.Get(k));            // ">" included
    if (to > htm_len || from >= to) continue;
    const std::string_view tag = Htm.substr(from, to - from);
    std::string name;
    size_t start = 0;
    for (size_t i = 0; i < tag.size(); ++i) {
      if (tag[i] == ' ' && name.empty()) {
        start = i + 1;
      } else if (tag[i] == '=' && i + 1 < tag.size() && tag[i + 1] == '"') {
        name = core::AnsiUpperCaseN(tag.substr(start, i - start));
        start = i + 2;
        ++i;
      } else if (tag[i] == '"' && !name.empty()) {
        const std::string value = core::AnsiUpperCaseN(tag.substr(start, i - start));
        const std::string feature = StripNumberSuffix(name);
        if (IsSafeAttributeName(feature))
          sink.Direct(feature, value, first, last - first + 1, number);
        name.clear();
        start = i + 1;
      }
    }
  }
}

}  // namespace
}  // namespace pipeline
