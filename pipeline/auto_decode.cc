#include "pipeline/auto_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cp1251.h"
#include "pipeline/internal/auto_decode.h"

namespace pipeline {
namespace internal {
namespace {

// The detection looks at no more of a document than this, and of that only
// up to the kSampleHighBytes-th byte >= 0x80: its cost stays flat however
// long the document is.
constexpr size_t kWorkBytes = 20000;
constexpr int kSampleHighBytes = 255;

// Row i: the small letters that never follow small letter 0xE0 + i.
constexpr std::array<std::string_view, 32> kPairs = {
    "\xFA\xFB\xFC",                                                              // а
    "\xE9\xEF\xF4\xFD",                                                          // б
    "\xE9\xF4\xFD",                                                              // в
    "\xE6\xE9\xEF\xF4\xF5\xF6\xF9\xFA\xFB\xFC\xFD\xFE",                          // г
    "\xE9\xF4\xF9",                                                              // д
    "\xFA\xFB\xFC",                                                              // е
    "\xE7\xE9\xF2\xF4\xF5\xF8\xF9\xFA\xFB\xFD\xFF",                              // ж
    "\xE9\xEF\xF4\xF5\xF9",                                                      // з
    "\xFA\xFB\xFC",                                                              // и
    "\xE0\xE1\xE6\xE8\xE9\xF3\xF9\xFA\xFB\xFC\xFD\xFE\xFF",                      // й
    "\xE1\xE3\xE9\xEF\xF4\xF5\xF9\xFA\xFB\xFC\xFD\xFE\xFF",                      // к
    "\xE9\xF0\xF6\xFA\xFD",                                                      // л
    "\xE4\xE6\xE7\xE9\xFA",                                                      // м
    "\xE9\xEC\xEF\xFA",                                                          // н
    "\xFA\xFB\xFC",                                                              // о
    "\xE1\xE2\xE3\xE4\xE6\xE7\xE9\xF5\xF9\xFA\xFD\xFE",                          // п
    "\xE9\xFA\xFD",                                                              // р
    "\xE9",                                                                      // с
    "\xE6\xE9",                                                                  // т
    "\xFA\xFB\xFC",                                                              // у
    "\xE1\xE2\xE3\xE4\xE6\xE7\xE9\xEA\xEF\xF5\xF6\xF8\xF9\xFA\xFC\xFD\xFE\xFF",  // ф
    "\xE1\xE6\xE7\xE9\xF4\xF5\xF6\xF7\xF9\xFA\xFB\xFC\xFE\xFF",                  // х
    "\xE1\xE3\xE4\xE6\xE7\xE9\xEB\xED\xEF\xF0\xF1\xF2\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFC\xFD"
    "\xFE\xFF",                                                                  // ц
    "\xE1\xE3\xE4\xE6\xE7\xE9\xEF\xF1\xF4\xF5\xF6\xF7\xF9\xFA\xFB\xFD\xFE\xFF",  // ч
    "\xE1\xE3\xE4\xE6\xE7\xE9\xF4\xF5\xF8\xF9\xFA\xFB\xFD\xFF",                  // ш
    "\xE1\xE2\xE3\xE4\xE6\xE7\xE9\xEA\xEB\xEC\xEF\xF1\xF2\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB"
    "\xFD\xFE\xFF",  // щ
    "\xE0\xE1\xE2\xE3\xE4\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF0\xF1\xF2\xF3\xF4\xF5"
    "\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD",                                  // ъ
    "\xE0\xEE\xF4\xFA\xFB\xFC\xFD\xFE",                                  // ы
    "\xE0\xE9\xEB\xF0\xF3\xF5\xFA\xFB\xFC\xFD",                          // ь
    "\xE0\xE1\xE5\xE6\xE8\xEE\xF3\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE",  // э
    "\xE8\xEE\xF3\xF4\xFA\xFB\xFC\xFD\xFF",                              // ю
    "\xE0\xEE\xF3\xF4\xFA\xFB\xFC\xFD",                                  // я
};

// Row i: two-letter groups x y (sorted) for which the triple (0xE0 + i) x y
// counts as impossible.
constexpr std::array<std::string_view, 32> kTriples = {
#include "pipeline/charset_triples.inc"
};

constexpr size_t TotalTripleBytes() {
  size_t n = 0;
  for (std::string_view row : kTriples) n += row.size();
  return n;
}
static_assert(TotalTripleBytes() == 2 * 9932, "impossible-triple table size");

// KOI8-R small letters 0xC0-0xDF in order, as offsets of the same letter
// from Windows-1251 small а (0xE0); the capitals 0xE0-0xFF follow the same
// order.
constexpr std::array<unsigned char, 32> kKoiLetterOrder = {
    30, 0,  1,  22, 4,  5,  20, 3, 21, 8,  9, 10, 11, 12, 13, 14,
    15, 31, 16, 17, 18, 19, 6,  2, 28, 27, 7, 24, 29, 25, 23, 26};

constexpr std::array<unsigned char, 128> MakeKW() {
  std::array<unsigned char, 128> t{};
  for (int i = 0; i < 128; ++i) t[i] = static_cast<unsigned char>(0x80 + i);
  for (int i = 0; i < 32; ++i) {
    t[0x40 + i] = static_cast<unsigned char>(0xE0 + kKoiLetterOrder[i]);
    t[0x60 + i] = static_cast<unsigned char>(0xC0 + kKoiLetterOrder[i]);
  }
  t[0xA3 - 0x80] = 0xB8;  // ё
  t[0x9B - 0x80] = 0xBB;  // »
  t[0x9D - 0x80] = 0xAB;  // «
  return t;
}
constexpr std::array<unsigned char, 128> kKW = MakeKW();

constexpr bool IsLetter(unsigned char c) { return c >= 0xE0; }

// Charset_Win_LowerCase of a byte; of its KOI8-R replacement; and whether
// Charset_Count_Bad counts it: the detection makes its readings and counts
// their bad bytes in one pass over its sample, without a text of its own
// for every step.
constexpr unsigned char LowerByte(unsigned char c) {
  return (c >= 0xC0 && c <= 0xDF) || (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20)
                                                            : c;
}
constexpr std::array<unsigned char, 256> kLowerBytes = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = LowerByte(static_cast<unsigned char>(c));
  return t;
}();
constexpr std::array<unsigned char, 256> kKoiLowerBytes = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = LowerByte(c >= 0x80 ? kKW[c - 0x80] : static_cast<unsigned char>(c));
  return t;
}();
constexpr bool IsBad(unsigned char c) {
  // Ё, «, ё and » are ordinary in Windows-1251 text and are not counted.
  // They must not end the scan: as UTF-8 continuation bytes they stand
  // for и, л, Ш and Ы, so a UTF-8 text would stop the count of its bad
  // bytes at its first и and read as Windows-1251 (line ends, counted in
  // every reading alike, then tip the scale).
  if (c == 0xA8 || c == 0xAB || c == 0xB8 || c == 0xBB) return false;
  return (c >= 0x80 && c <= 0xBF) || c < 0x20;
}
constexpr std::array<uint8_t, 256> kBadBytes = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = IsBad(static_cast<unsigned char>(c)) ? 1 : 0;
  return t;
}();

// The tables as bits, looked up without a search (the detection tests a
// pair or a triple at nearly every letter of its sample): bit b - 0xE0 of
// row a - 0xE0 of kPairBits, bit c - 0xE0 of kTripleBits[a - 0xE0][b - 0xE0].
// Only letters are ever looked up, and the tables hold only letters.
constexpr std::array<uint32_t, 32> kPairBits = [] {
  std::array<uint32_t, 32> bits{};
  for (size_t a = 0; a < 32; ++a)
    for (const char b : kPairs[a]) bits[a] |= uint32_t{1} << (static_cast<unsigned char>(b) - 0xE0);
  return bits;
}();
constexpr std::array<std::array<uint32_t, 32>, 32> kTripleBits = [] {
  std::array<std::array<uint32_t, 32>, 32> bits{};
  for (size_t a = 0; a < 32; ++a)
    for (size_t i = 0; i + 1 < kTriples[a].size(); i += 2)
      bits[a][static_cast<unsigned char>(kTriples[a][i]) - 0xE0] |=
          uint32_t{1} << (static_cast<unsigned char>(kTriples[a][i + 1]) - 0xE0);
  return bits;
}();

bool PairIn(unsigned char a, unsigned char b) { return (kPairBits[a - 0xE0] >> (b - 0xE0)) & 1; }

bool TripleIn(unsigned char a, unsigned char b, unsigned char c) {
  return (kTripleBits[a - 0xE0][b - 0xE0] >> (c - 0xE0)) & 1;
}

// Appends the Windows-1251 byte of code point cp, when the page has one.
void PutCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  const int b = core::UnicodeToCp1251(cp);
  if (b >= 0) out.push_back(static_cast<char>(b));
}

// The length of the well-formed UTF-8 sequence at s[i] and its code point;
// 0 when the byte begins none (over-long forms, surrogates and values above
// U+10FFFF are not well-formed).
size_t WellFormedAt(std::string_view s, size_t i, uint32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  size_t len;
  uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string_view Charset_Prepare(std::string_view S) {
  int high = 0;
  size_t end = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a step, their high bytes counted at once, up to the
  // step that holds the last one the sample takes.
  for (; i + 16 <= S.size(); i += 16) {
    auto m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S.data() + i))));
    if (m == 0) continue;
    const int count = std::popcount(m);
    if (high + count < kSampleHighBytes) {
      high += count;
      end = i + static_cast<size_t>(std::bit_width(m));
      continue;
    }
    for (;; m &= m - 1)
      if (++high == kSampleHighBytes) return S.substr(0, i + std::countr_zero(m) + 1);
  }
#endif
  for (; i < S.size() && high < kSampleHighBytes; ++i) {
    if (static_cast<unsigned char>(S[i]) >= 0x80) {
      ++high;
      end = i + 1;
    }
  }
  return S.substr(0, end);
}

int64_t Charset_Count_Chars(std::string_view S) {
  return std::count_if(S.begin(), S.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0xC0; });
}

int64_t Charset_Count_Bad(std::string_view S) {
  int64_t bad = 0;
  for (char ch : S) bad += kBadBytes[static_cast<unsigned char>(ch)];
  return bad;
}

namespace {

// Charset_Count_Pairs, told only up to cap: the count stops once it
// reaches cap (a reading that can no longer win needs no more of it).
int64_t CountPairsUpTo(std::string_view T, int64_t cap) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(T[k]); };
  const size_t L = T.size();
  int64_t r = 0;
  size_t p = 0;  // 0-based; the pair is T[p] T[p+1]
  while (p + 1 < L) {
    const unsigned char c1 = at(p), c2 = at(p + 1);
    if (!IsLetter(c1) || !IsLetter(c2)) {
      ++p;
    } else if (PairIn(c1, c2)) {
      if (++r >= cap) return r;
      ++p;
    } else if (p + 3 >= L) {
      // The third letter would be the last byte or beyond: never tested.
      ++p;
    } else if (const unsigned char c3 = at(p + 2); !IsLetter(c3)) {
      ++p;
    } else if (PairIn(c2, c3)) {
      if (++r >= cap) return r;
      p += 2;  // the pair c2 c3 is not taken again as a first pair
    } else {
      if (TripleIn(c1, c2, c3) && ++r >= cap) return r;
      ++p;
    }
  }
  return r;
}

}  // namespace

int64_t Charset_Count_Pairs(std::string_view T) { return CountPairsUpTo(T, INT64_MAX); }

std::string Charset_Koi_Win(std::string_view S) {
  std::string out(S);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) ch = static_cast<char>(kKW[c - 0x80]);
  }
  return out;
}

std::string Charset_Utf8_Win(std::string_view S, int64_t* IllFormed) {
  if (IllFormed != nullptr) *IllFormed = 0;
  std::string out;
  out.reserve(S.size());
  size_t i = 0;
  while (i < S.size()) {
    uint32_t cp = 0;
    const size_t len = WellFormedAt(S, i, cp);
    if (len == 0) {
      // Taken alone as the Latin-1 character of its value. An over-long
      // form never becomes 0x00, which would cut the text where it is handed
      // on as a zero-terminated string.
      PutCodePoint(out, static_cast<unsigned char>(S[i]));
      if (IllFormed != nullptr && static_cast<unsigned char>(S[i]) >= 0x80) ++*IllFormed;
      ++i;
    } else {
      PutCodePoint(out, cp);
      i += len;
    }
  }
  return out;
}

std::string Charset_Alt_Win(std::string_view S) {
  std::string out(S);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 && c <= 0xAF) {
      ch = static_cast<char>(c + 0x40);  // А-Я, а-п
    } else if (c >= 0xE0 && c <= 0xEF) {
      ch = static_cast<char>(c + 0x10);  // р-я
    }
  }
  return out;
}

bool Charset_PairImpossible(unsigned char a, unsigned char b) {
  return IsLetter(a) && IsLetter(b) && PairIn(a, b);
}
bool Charset_TripleImpossible(unsigned char a, unsigned char b, unsigned char c) {
  return IsLetter(a) && IsLetter(b) && IsLetter(c) && TripleIn(a, b, c);
}
int Charset_TripleRowSize(unsigned char a) {
  return IsLetter(a) ? static_cast<int>(kTriples[a - 0xE0].size() / 2) : 0;
}
unsigned char Charset_KoiByte(unsigned char c) { return c >= 0x80 ? kKW[c - 0x80] : c; }

TCharsetDecision Charset_Decide(std::string_view S) {
  const std::string_view work = S.substr(0, std::min(S.size(), kWorkBytes));
  const std::string_view P = Charset_Prepare(work);
  TCharsetDecision d;
  if (P.empty()) return d;

  // Counts in the order letters, bad bytes, impossible combinations; a
  // reading is dropped once its partial score is no longer below the best
  // (the terms added later are never negative), and its impossible
  // combinations are counted only as far as it could still win.
  // In room kept on the thread: a new block for every document made the
  // allocator gather the small blocks the morphology had given back.
  static thread_local std::string W, K;
  W.resize(P.size());
  // Lower-casing keeps the bytes >= 0xC0 there and makes or takes no bad
  // byte: letters and bad bytes are those of P.
  int64_t n = 0, bad = 0;
  for (size_t i = 0; i < P.size(); ++i) {
    const auto c = static_cast<unsigned char>(P[i]);
    W[i] = static_cast<char>(kLowerBytes[c]);
    n += c >= 0xC0 ? 1 : 0;
    bad += kBadBytes[c];
  }
  int64_t best = 64 * bad + 32 * Charset_Count_Pairs(W) - n;
  d.Charset = TCharset::kWin1251;

  // text's bad bytes are given, or counted when text_bad < 0.
  const auto Try = [&](std::string_view text, int64_t letters, int64_t dropped, int64_t text_bad,
                       TCharset cs) {
    int64_t score = -letters;
    if (score >= best) return;
    score += 64 * ((text_bad >= 0 ? text_bad : Charset_Count_Bad(text)) + dropped);
    if (score >= best) return;
    // The fewest combinations that keep it from winning.
    score += 32 * CountPairsUpTo(text, (best - score + 31) / 32);
    if (score >= best) return;
    best = score;
    d.Charset = cs;
  };
  // KOI8-R maps letters onto letters, so its letter count is that of W.
  if (-n < best) {
    K.resize(P.size());
    int64_t koi_bad = 0;
    for (size_t i = 0; i < P.size(); ++i) {
      const unsigned char k = kKoiLowerBytes[static_cast<unsigned char>(P[i])];
      K[i] = static_cast<char>(k);
      koi_bad += kBadBytes[k];
    }
    Try(K, n, 0, koi_bad, TCharset::kKoi8r);
  }
  // The UTF-8 reading drops what it cannot read, so a text in another code
  // page would lose all its bad bytes with its letters and could win on a
  // near-empty reading (a KOI8-R page with no-break spaces, 0x9A, read as
  // UTF-8 keeps nothing of its Russian). Every byte >= 0x80 that begins no
  // well-formed sequence is a bad byte of this reading.
  // Its letters and dropped bytes are counted first: a sample in another
  // code page loses on them alone, and its reading is never made.
  // The count stops once the rest of the sample, were every byte of it a
  // letter, could not bring the reading below the best.
  int64_t letters = 0, illFormed = 0;
  bool hopeless = false;
  for (size_t i = 0; i < P.size();) {
    uint32_t cp = 0;
    const size_t len = WellFormedAt(P, i, cp);
    if (len == 0) {
      cp = static_cast<unsigned char>(P[i]);
      if (cp >= 0x80) ++illFormed;
      ++i;
    } else {
      i += len;
    }
    // Lower-casing keeps a byte >= 0xC0 at or above it and takes none there.
    if (cp >= 0x80 && core::UnicodeToCp1251(cp) >= 0xC0) ++letters;
    if (64 * illFormed - letters - static_cast<int64_t>(P.size() - i) >= best) {
      hopeless = true;
      break;
    }
  }
  if (!hopeless && -letters + 64 * illFormed < best) {
    const std::string U = Charset_Win_LowerCase(Charset_Utf8_Win(P));
    Try(U, letters, illFormed, -1, TCharset::kUtf8);
  }
  d.Score = best;
  return d;
}

}  // namespace internal

std::string Charset_Win_LowerCase(std::string_view S) {
  std::string out(S);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 0xC0 && c <= 0xDF) || (c >= 'A' && c <= 'Z')) ch = static_cast<char>(c + 0x20);
  }
  return out;
}

bool Charset_Set_Win_Changes(std::string_view S) {
  switch (internal::Charset_Decide(S).Charset) {
    case internal::TCharset::kKoi8r:
      return internal::Charset_Koi_Win(S) != S;
    case internal::TCharset::kUtf8:
      return internal::Charset_Utf8_Win(S) != S;
    case internal::TCharset::kAlt:
      return internal::Charset_Alt_Win(S) != S;
    case internal::TCharset::kWin1251:
      break;
  }
  return false;
}

std::string Charset_Set_Win(std::string_view S) {
  switch (internal::Charset_Decide(S).Charset) {
    case internal::TCharset::kKoi8r:
      return internal::Charset_Koi_Win(S);
    case internal::TCharset::kUtf8:
      return internal::Charset_Utf8_Win(S);
    case internal::TCharset::kAlt:
      return internal::Charset_Alt_Win(S);
    case internal::TCharset::kWin1251:
      break;
  }
  return std::string(S);
}

}  // namespace pipeline
