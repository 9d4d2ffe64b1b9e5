/*
 * Reads a request's tagged text with a cursor that only moves forward, and keeps the parsed
 * documents under numeric ids. getQuery has to run before the documents are read, since it looks
 * no further than the first doc tag; ReadDocFromBuf then takes one record per call. A failed
 * document read leaves pos at the end of the request, so later reads fail too. Register numbers
 * and stores the documents, whose date fields StringToDate has turned into seconds.
 */
#include "clusterizer/request.h"

#include <cstring>

#include "clusterizer/internal/c_numbers.h"

namespace clusterizer {

namespace {

constexpr std::string_view kDocStart = "<doc>";
constexpr std::string_view kDocEnd = "</doc>";

// Advances pos to the next place where s stands; false at the end.
bool SeekTo(const SRequest& request, size_t& pos, std::string_view s) {
  while (pos < request.length) {
    const void* hit = std::memchr(request.data + pos, s[0], request.length - pos);
    if (hit == nullptr) break;
    pos = static_cast<size_t>(static_cast<const char*>(hit) - request.data);
    if (CompareStrings(request, pos, s)) return true;
    ++pos;
  }
  pos = request.length;
  return false;
}

// Skips every byte up to and including the next ">"; false at the end.
bool SkipPastTagEnd(const SRequest& request, size_t& pos) {
  const void* hit =
      pos < request.length ? std::memchr(request.data + pos, '>', request.length - pos) : nullptr;
  if (hit == nullptr) {
    pos = request.length;
    return false;
  }
  pos = static_cast<size_t>(static_cast<const char*>(hit) - request.data) + 1;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// atoi of the run of digits at pos (at most 9 of them count); pos moves past
// the run.
int64_t DigitRun(std::string_view s, size_t& pos) {
  // Digits past the ninth are skipped without counting, so the value stays below 1,000,000,000 and
  // the date arithmetic cannot overflow. A pos beyond the text gives 0, as when a date has no
  // time.
  int64_t value = 0;
  int kept = 0;
  for (; pos < s.size() && IsDigit(s[pos]); ++pos)
    if (kept++ < 9) value = value * 10 + (s[pos] - '0');
  return value;
}

int64_t FieldAt(std::string_view s, size_t from, size_t length) {
  return internal::AtoiPrefix(s.substr(from, length));
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counting years from March puts the leap day last. For 1970-01-01, y = 1969, era = 4, yoe =
  // 369, doy = 306 and doe = 135080, so 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

// Keeps the pointer without copying, so the bytes must outlive the request.
SRequest::SRequest(const char* bytes, size_t size) : data(bytes), length(0) {
  // The request ends at its first zero byte, as the end of the text does.
  const void* zero = size > 0 ? std::memchr(bytes, 0, size) : nullptr;
  length = zero == nullptr ? size : static_cast<size_t>(static_cast<const char*>(zero) - bytes);
}

bool CompareStrings(const SRequest& request, size_t pos, std::string_view s) {
  if (pos > request.length || request.length - pos < s.size()) return false;
  return std::memcmp(request.data + pos, s.data(), s.size()) == 0;
}

bool getQuery(const SRequest& request, size_t& pos, std::string& query) {
  query.clear();
  for (;; ++pos) {
    if (pos >= request.length) return false;
    if (request.data[pos] != '<') continue;
    // Stopping here leaves pos on the doc tag, so the documents can still be read when there is no
    // query.
    if (CompareStrings(request, pos, kDocStart)) return false;
    if (CompareStrings(request, pos, "<query>")) break;
  }
  pos += 7;
  const size_t start = pos;
  if (!SeekTo(request, pos, "</query>")) return false;
  query.assign(request.data + start, pos - start);
  return true;
}

bool ReadFromBuf(const SRequest& request, size_t& pos, std::string_view tag, std::string& value) {
  value.clear();
  // The tag is matched without its ">", so attributes are accepted, and so is a longer name with
  // the same beginning: "type" also matches "type_ext".
  std::string open = "<";
  open += tag;
  if (!SeekTo(request, pos, open)) return false;
  pos += open.size();
  if (!SkipPastTagEnd(request, pos)) return false;
  const size_t start = pos;
  std::string close = "</";
  close += tag;
  if (!SeekTo(request, pos, close)) return false;
  value.assign(request.data + start, pos - start);
  pos += close.size();
  return SkipPastTagEnd(request, pos);
}

bool SDoc::ReadDocFromBuf(const SRequest& request, size_t& pos, std::string& text) {
  if (!SeekTo(request, pos, kDocStart)) return false;
  pos += kDocStart.size();
  std::string dateText, rankText, fulltextText, period;
  // The order is part of the format: each search starts where the last one ended, so a tag
  // standing earlier is not seen, and type has to be read before type_ext.
  if (!ReadFromBuf(request, pos, "doc_id", doc_id) ||
      !ReadFromBuf(request, pos, "date", dateText) ||
      !ReadFromBuf(request, pos, "rank", rankText) ||
      !ReadFromBuf(request, pos, "fulltext", fulltextText) ||
      !ReadFromBuf(request, pos, "region", region) || !ReadFromBuf(request, pos, "type", type) ||
      !ReadFromBuf(request, pos, "type_ext", type_ext) ||
      !ReadFromBuf(request, pos, "beg_end_date", period) ||
      !ReadFromBuf(request, pos, "source", source) || !ReadFromBuf(request, pos, "title", title) ||
      !ReadFromBuf(request, pos, "text", text))
    return false;
  date = StringToDate(dateText);
  rank = internal::AtoiPrefix(rankText);
  fulltext = internal::AtoiPrefix(fulltextText) != 0;
  const size_t at = period.find('@');
  if (at == std::string::npos) {
    beg_date = end_date = 0;
  } else {
    beg_date = StringToDate(std::string_view(period).substr(0, at));
    end_date = StringToDate(std::string_view(period).substr(at + 1));
  }
  std::erase_if(title, [](char c) { return c == '\n' || c == '\r'; });
  if (!SeekTo(request, pos, kDocEnd)) return false;
  doc_end = pos;
  pos += kDocEnd.size();
  return true;
}

void CFilesTable::Register(SDoc& doc) {
  doc.internal_id = next_id++;
  docs[doc.internal_id] = doc;
}

void CFilesTable::Clear() {
  docs.clear();
  next_id = 0;
}

const SDoc* CFilesTable::Find(uint64_t internalId) const {
  // Rejects ids that the cast would truncate: 4294967296 would otherwise find document 0.
  if (internalId > UINT32_MAX) return nullptr;
  const auto it = docs.find(static_cast<uint32_t>(internalId));
  return it == docs.end() ? nullptr : &it->second;
}

int64_t StringToDate(std::string_view s) {
  // The length test also keeps the fixed offsets below inside the text; substr would throw past
  // its end.
  if (s.size() < 10) return 0;
  int64_t year, month, day;
  // A digit in third place means the year comes first: "1970-01-02 01:00:05" gives 86400 + 3600 +
  // 5 = 90005, while "02.01.1970" is read day first and gives 86400.
  if (IsDigit(s[2])) {
    year = FieldAt(s, 0, 4), month = FieldAt(s, 5, 2), day = FieldAt(s, 8, 2);
  } else {
    day = FieldAt(s, 0, 2), month = FieldAt(s, 3, 2), year = FieldAt(s, 6, 4);
  }
  size_t pos = 11;
  const int64_t hour = DigitRun(s, pos);
  ++pos;
  const int64_t minute = DigitRun(s, pos);
  ++pos;
  const int64_t second = DigitRun(s, pos);
  // Carry an out-of-range month into the year, as the calendar conversion
  // does, then let days, hours, minutes and seconds add up.
  int64_t m0 = month - 1;
  // Month 0 makes m0 = -1 and becomes December of the year before; month 13 becomes January of the
  // next.
  year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  m0 -= 12 * (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12));
  // Adding the day to the first of the month lets a day too large run on: 2023-02-31 ends up as 3
  // March.
  const int64_t days = DaysFromCivil(year, m0 + 1, 1) + (day - 1);
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace clusterizer
