#include "pipeline/pre_index_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/short_copy.h"
#include "core/string_list.h"

namespace pipeline {
namespace {

// The byte a field keeps for each byte: TAB, CR, LF and NUL become blanks.
constexpr std::array<char, 256> kFieldByte = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = c == '\t' || c == '\r' || c == '\n' || c == '\0' ? ' ' : static_cast<char>(c);
  return t;
}();

uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Copies a field of eight bytes or more to p with the bytes that would end
// a field or a line (TAB, CR, LF, NUL) blanked; the end of the copy. Eight
// bytes at a time are copied as they are when none of them is below 0x0E
// (all four are), and the last eight overlap the ones before rather than
// going byte by byte.
char* PutLongField(char* p, std::string_view field) {
  const char* s = field.data();
  const size_t n = field.size();
  const auto put8 = [&](size_t at) {
    const uint64_t w = Load8(s + at);
    // Nonzero exactly when some byte of w is below 0x0E.
    if (((w - 0x0E0E0E0E0E0E0E0Eull) & ~w & 0x8080808080808080ull) == 0) {
      std::memcpy(p + at, &w, sizeof w);
    } else {
      for (size_t i = at; i < at + 8; ++i) p[i] = kFieldByte[static_cast<unsigned char>(s[i])];
    }
  };
  for (size_t at = 0; at + 8 <= n; at += 8) put8(at);
  if (n % 8 != 0) put8(n - 8);
  return p + n;
}

// The same for a field of any length: every key of the word pass goes
// through here, and most of its fields are short.
inline char* PutField(char* p, std::string_view field) {
  if (field.size() >= 8) return PutLongField(p, field);
  for (size_t i = 0; i < field.size(); ++i) p[i] = kFieldByte[static_cast<unsigned char>(field[i])];
  return p + field.size();
}

// v in decimal at p, as std::to_chars writes it; the end. Word numbers,
// sentences and ranks are small and never negative: they take the short
// road (the library's call cost about a fifth of every ranked line).
inline __attribute__((always_inline)) char* PutNumber(char* p, int32_t v) {
  if (v < 0 || v >= 10000) return std::to_chars(p, p + 12, v).ptr;
  const auto u = static_cast<uint32_t>(v);
  if (u < 10) {
    *p = static_cast<char>('0' + u);
    return p + 1;
  }
  if (u < 100) {
    std::memcpy(p, &core::kTwoDigits[2 * u], 2);
    return p + 2;
  }
  if (u < 1000) {
    *p = static_cast<char>('0' + u / 100);
    std::memcpy(p + 1, &core::kTwoDigits[2 * (u % 100)], 2);
    return p + 3;
  }
  std::memcpy(p, &core::kTwoDigits[2 * (u / 100)], 2);
  std::memcpy(p + 2, &core::kTwoDigits[2 * (u % 100)], 2);
  return p + 4;
}

void AppendField(std::string& out, std::string_view field) {
  const size_t at = out.size();
  out.resize(at + field.size());
  PutField(out.data() + at, field);
}

void AppendNumber(std::string& out, int32_t v) {
  char buf[12];
  out.append(buf, std::to_chars(buf, buf + sizeof(buf), v).ptr);
}

char* PutPosition(char* p, int32_t first, int32_t count, int32_t sentence) {
  p = PutNumber(p, first);
  *p++ = '|';
  p = PutNumber(p, count);
  *p++ = '|';
  return PutNumber(p, sentence);
}

void AppendPosition(std::string& out, int32_t first, int32_t count, int32_t sentence) {
  char buf[40];
  out.append(buf, PutPosition(buf, first, count, sentence));
}

// "<zone>\t<tag>\t<value>" after out's bytes, grown once: the key of every
// line of the word pass goes through here (one append per field cost about
// twice as much).
void AppendKey(std::string& out, std::string_view zone, std::string_view tag,
               std::string_view value) {
  const size_t at = out.size();
  out.resize(at + zone.size() + tag.size() + value.size() + 2);
  PutPreIndexKey(out.data() + at, zone, tag, value);
}

// The fields after a line's key: "\t<id>\t<rank>\t<position>", and the
// line's LF with newline; laid out in one buffer and appended at once.
// TAB rank TAB position, after a line's id.
char* PutRankPosition(char* p, int32_t rank, int32_t first, int32_t count, int32_t sentence) {
  *p++ = '\t';
  p = PutNumber(p, rank);
  *p++ = '\t';
  return PutPosition(p, first, count, sentence);
}

void AppendIdRankPosition(std::string& out, std::string_view id, int32_t rank, int32_t first,
                          int32_t count, int32_t sentence, bool newline = false) {
  constexpr size_t kMaxInlineId = 64;
  char buf[kMaxInlineId + 64];
  char* p = buf;
  if (id.size() <= kMaxInlineId) {
    *p++ = '\t';
    p = PutField(p, id);
  } else {
    out += '\t';
    AppendField(out, id);
  }
  p = PutRankPosition(p, rank, first, count, sentence);
  if (newline) *p++ = '\n';
  out.append(buf, p);
}

}  // namespace

char* PutPreIndexField(char* p, std::string_view field) { return PutField(p, field); }

char* PutPreIndexKey(char* p, std::string_view zone, std::string_view tag, std::string_view value) {
  p = PutField(p, zone);
  *p++ = '\t';
  p = PutField(p, tag);
  *p++ = '\t';
  return PutField(p, value);
}

void AssignPreIndexKey(std::string& out, std::string_view zone, std::string_view tag,
                       std::string_view value) {
  out.clear();
  AppendKey(out, zone, tag, value);
}

std::string PreIndexKey(std::string_view zone, std::string_view tag, std::string_view value) {
  std::string out;
  out.reserve(zone.size() + tag.size() + value.size() + 2);
  AssignPreIndexKey(out, zone, tag, value);
  return out;
}

std::string PreIndexPosition(int32_t first, int32_t count, int32_t sentence) {
  std::string out;
  AppendPosition(out, first, count, sentence);
  return out;
}

std::string PreIndexLine(std::string_view key, std::string_view id, int32_t rank,
                         std::string_view position) {
  std::string out;
  out.reserve(key.size() + id.size() + position.size() + 8);
  out += key;
  out += '\t';
  AppendField(out, id);
  out += '\t';
  AppendNumber(out, rank);
  out += '\t';
  out += position;
  return out;
}

std::string PreIndexLine(std::string_view key, std::string_view id, int32_t rank, int32_t first,
                         int32_t count, int32_t sentence) {
  std::string out;
  out.reserve(key.size() + id.size() + 30);
  out += key;
  AppendIdRankPosition(out, id, rank, first, count, sentence);
  return out;
}

std::string PreIndexLine(std::string_view zone, std::string_view tag, std::string_view value,
                         std::string_view id, int32_t rank, int32_t first, int32_t count,
                         int32_t sentence) {
  std::string out;
  out.reserve(zone.size() + tag.size() + value.size() + id.size() + 32);
  AssignPreIndexKey(out, zone, tag, value);
  AppendIdRankPosition(out, id, rank, first, count, sentence);
  return out;
}

void AppendPreIndexLine(std::string& out, std::string_view key, std::string_view id, int32_t rank,
                        int32_t first, int32_t count, int32_t sentence) {
  out += key;
  AppendIdRankPosition(out, id, rank, first, count, sentence, true);
}

void AppendPreIndexLine(std::string& out, std::string_view zone, std::string_view tag,
                        std::string_view value, std::string_view id, int32_t rank, int32_t first,
                        int32_t count, int32_t sentence) {
  // A line of a few dozen bytes (the word pass's sentence lines) is laid
  // out whole and appended at once: growing out twice for it cost two
  // fifths of the line.
  constexpr size_t kInline = 192;
  if (zone.size() + tag.size() + value.size() + id.size() <= kInline) {
    char buf[kInline + 64];  // the fields, five separators, three numbers, the LF
    char* p = PutPreIndexKey(buf, zone, tag, value);
    *p++ = '\t';
    p = PutField(p, id);
    p = PutRankPosition(p, rank, first, count, sentence);
    *p++ = '\n';
    out.append(buf, p);
    return;
  }
  AppendKey(out, zone, tag, value);
  AppendIdRankPosition(out, id, rank, first, count, sentence, true);
}

size_t DecimalSize(int32_t v) {
  char buf[12];
  return static_cast<size_t>(PutNumber(buf, v) - buf);
}

char* PutRankedLines(char* p, std::string_view key, int32_t rank,
                     std::span<const std::pair<int32_t, int32_t>> occurrences) {
  return PutRankedLines(p, key, "", rank, occurrences);
}

char* PutRankedLines(char* p, std::string_view key_start, std::string_view key_rest, int32_t rank,
                     std::span<const std::pair<int32_t, int32_t>> occurrences) {
  // The line up to its position field is the same for every occurrence:
  // laid out once with the first line, then copied from there. Most keys
  // have one line.
  const char* head = p;
  const auto put = [&p](std::string_view s) {
    core::CopyShort(p, s.data(), s.size());
    p += s.size();
  };
  size_t head_size = 0;
  for (const auto& [word, sentence] : occurrences) {
    if (head_size == 0) {
      put(key_start);
      put(key_rest);
      *p++ = '\t';
      *p++ = '\t';
      p = PutNumber(p, rank);
      *p++ = '\t';
      head_size = static_cast<size_t>(p - head);
    } else {
      core::CopyShort(p, head, head_size);
      p += head_size;
    }
    p = PutNumber(p, word);
    std::memcpy(p, "|1|", 3);
    p = PutNumber(p + 3, sentence);
    *p++ = '\n';
  }
  return p;
}

char* PutPaddedRankedLines(char* p, const char* key_start, size_t key_start_size,
                           const uint64_t* key_rest, size_t key_rest_size, int32_t rank,
                           std::span<const std::pair<int32_t, int32_t>> occurrences) {
  if (occurrences.empty()) return p;
  // Every copy is of whole words, and the bytes it writes past its piece
  // are written again by the next piece; the head of the later lines is
  // copied from the first one sixteen bytes at a time.
  char* const head = p;
  std::memcpy(p, key_start, 16);
  p += key_start_size;
  for (size_t w = 0; w <= key_rest_size / 8; ++w) std::memcpy(p + 8 * w, key_rest + w, 8);
  p += key_rest_size;
  *p++ = '\t';
  *p++ = '\t';
  p = PutNumber(p, rank);
  *p++ = '\t';
  const size_t head_size = static_cast<size_t>(p - head);
  for (size_t i = 0; i < occurrences.size(); ++i) {
    if (i > 0) {
      for (size_t k = 0; k < head_size; k += 16) {
        char piece[16];
        std::memcpy(piece, head + k, 16);
        std::memcpy(p + k, piece, 16);
      }
      p += head_size;
    }
    p = PutNumber(p, occurrences[i].first);
    std::memcpy(p, "|1|", 3);
    p = PutNumber(p + 3, occurrences[i].second);
    *p++ = '\n';
  }
  return p;
}

size_t ShiftLinesMost(std::span<const std::pair<int32_t, int32_t>> lines) {
  // Room for the longest numbers there are.
  int32_t most = 0, least = 0;
  for (const auto& [word, position] : lines) {
    most = std::max({most, word, position});
    least = std::min({least, word, position});
  }
  return lines.size() * (2 * std::max(DecimalSize(most), DecimalSize(least)) + 2);
}

char* PutShiftLines(char* p, std::span<const std::pair<int32_t, int32_t>> lines) {
  for (const auto& [word, position] : lines) {
    p = PutNumber(p, word);
    *p++ = '\t';
    p = PutNumber(p, position);
    *p++ = '\n';
  }
  return p;
}

void AppendShiftLine(std::string& out, int32_t word, int32_t position) {
  char buf[32];
  char* p = PutNumber(buf, word);
  *p++ = '\t';
  p = PutNumber(p, position);
  *p++ = '\n';
  out.append(buf, p);
}

std::string ShiftLine(int32_t word, int32_t position) {
  char buf[24];
  char* p = std::to_chars(buf, buf + 11, word).ptr;
  *p++ = '\t';
  p = std::to_chars(p, p + 12, position).ptr;
  return std::string(buf, p);
}

std::string BuildPreIndexText(const core::TStringList& shifts, const core::TStringList& index) {
  static constexpr std::string_view kHead = "<shifts>\n", kMiddle = "</shifts>\n<index>\n",
                                    kTail = "</index>\n";
  size_t size = kHead.size() + kMiddle.size() + kTail.size();
  for (int i = 0; i < shifts.Count(); ++i) size += shifts[i].size() + 1;
  for (int i = 0; i < index.Count(); ++i) size += index[i].size() + 1;
  std::string out;
  out.reserve(size);
  out += kHead;
  for (int i = 0; i < shifts.Count(); ++i) (out += shifts[i]) += '\n';
  out += kMiddle;
  for (int i = 0; i < index.Count(); ++i) (out += index[i]) += '\n';
  out += kTail;
  return out;
}

std::string BuildPreIndexText(std::string_view shifts, std::string_view index,
                              const core::TStringList& more) {
  std::string out;
  BuildPreIndexText(out, shifts, index, more);
  return out;
}

namespace {
constexpr std::string_view kHead = "<shifts>\n", kMiddle = "</shifts>\n<index>\n",
                           kTail = "</index>\n";
}  // namespace

size_t PreIndexTextSize(std::string_view shifts, std::string_view index,
                        const core::TStringList& more) {
  size_t size = kHead.size() + shifts.size() + kMiddle.size() + index.size() + kTail.size();
  for (int i = 0; i < more.Count(); ++i) size += more[i].size() + 1;
  return size;
}

void BuildPreIndexText(std::string& out, std::string_view shifts, std::string_view index,
                       const core::TStringList& more) {
  out.clear();
  out.reserve(PreIndexTextSize(shifts, index, more));
  out += kHead;
  out += shifts;
  out += kMiddle;
  out += index;
  for (int i = 0; i < more.Count(); ++i) (out += more[i]) += '\n';
  out += kTail;
}

}  // namespace pipeline
