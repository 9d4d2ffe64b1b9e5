// The request a host hands to the clusterizer: an optional <query> element
// before the first <doc> record, then records of eleven elements in a fixed
// order (doc_id, date, rank, fulltext, region, type, type_ext, beg_end_date,
// source, title, text). Tags are matched byte for byte, values are taken as
// they stand. The request is read up to its length or its first zero byte,
// whichever comes first; positions are byte offsets that the readers advance.
// SDoc is one record, CFilesTable the records of one request. Stateless
// functions; the table belongs to one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace clusterizer {

// A request as the readers see it: bytes up to the length or the first zero.
struct SRequest {
  SRequest(const char* data, size_t length);
  const char* data;
  size_t length;
};

struct SDoc {
  uint32_t internal_id = 0;  // 0, 1, 2 ... in record order
  int32_t rank = 0;
  uint64_t doc_end = 0;  // byte position of the record's "</doc>"
  bool fulltext = false;
  int64_t date = 0;  // seconds since 1970-01-01, calendar taken as UTC
  std::string doc_id;
  std::string title;  // line feeds and carriage returns removed
  std::string source;
  std::string region;
  std::string type;
  std::string type_ext;  // types each standing between " * " separators
  int64_t beg_date = 0;
  int64_t end_date = 0;

  // Reads the next complete record from pos into this record and its text;
  // false (pos at the end) when the request ends before the record does.
  bool ReadDocFromBuf(const SRequest& request, size_t& pos, std::string& text);
};

class CFilesTable {
 public:
  // Gives the document the next internal id and stores a copy.
  void Register(SDoc& doc);
  void Clear();
  // Nullptr when no document has that id.
  const SDoc* Find(uint64_t internalId) const;
  uint32_t size() const { return next_id; }

  std::map<uint32_t, SDoc> docs;
  uint32_t next_id = 0;
};

// Whether the bytes of s stand at pos, all of them before the end.
bool CompareStrings(const SRequest& request, size_t pos, std::string_view s);

// The query before the first "<doc>": true with pos at its "</query>" when a
// complete query was read; false with pos at the first "<doc>" (no query) or
// at the end.
bool getQuery(const SRequest& request, size_t& pos, std::string& query);

// The next element "<tag...>value</tag...>" from pos; false when the request
// ends first.
bool ReadFromBuf(const SRequest& request, size_t& pos, std::string_view tag, std::string& value);

// Seconds of "YYYY-MM-DD hh:mm:ss" or "DD.MM.YYYY hh:mm:ss" (any separators,
// time optional); 0 for a string of fewer than 10 bytes. Fields out of range
// carry over as a calendar does (month 13 is January of the next year); the
// calendar is UTC, so the host's time zone never changes a result.
int64_t StringToDate(std::string_view s);

}  // namespace clusterizer
