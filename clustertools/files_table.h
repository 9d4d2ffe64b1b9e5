// The register of every document the brick builder has taken in: TDoc, its
// one-line tab-separated text form, the date reader ParseTableDate, and
// TFilesTable, written by the brick builder and read by the two later tools.
// Date-times are days since 1899-12-30 (the fraction the time of day; 0 for
// no date), written as "dd.mm.yyyy hh:nn:ss". Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/date_time.h"

namespace clustertools {

using core::TDateTime;

struct TDoc {
  TDoc() = default;
  // From one files-table line; throws the conversion error on a bad field.
  explicit TDoc(std::string_view line);
  // The thirteen fields joined by TAB.
  std::string ToString() const;

  uint32_t id = 0;
  uint32_t rank = 0;
  uint32_t end_pos = 0;  // offset of the record's "</doc>" in its input file
  bool fulltext = false;
  TDateTime date = 0;
  std::string doc_id;
  std::string title;
  std::string source;
  std::string region;
  std::string type;
  std::string type_ext;
  TDateTime beg_date = 0;
  TDateTime end_date = 0;
  int32_t type_count = 0;  // " * " in type_ext; set by the matrix builder
};

// "yyyy?mm?dd" or "dd?mm?yyyy", then from the 12th byte hour, minute, second
// and millisecond as runs of digits; 0 for texts of at most 9 bytes. Throws
// the conversion error on a part that is no number or an impossible date or
// time (31.02.2012, hour 24).
TDateTime ParseTableDate(std::string_view text);
// The forms the files table writes: "dd.mm.yyyy" and "hh:nn:ss".
std::string FormatTableDate(TDateTime value);      // date, and time when not 0
std::string FormatTableDateTime(TDateTime value);  // the date-time type's text form
// TAB, CR and LF become blanks: the line form has no escape.
std::string LineSafe(std::string_view text);

class TFilesTable {
 public:
  // Gives doc the next id and stores a copy; returns the id.
  uint32_t Add(TDoc& doc);
  // Written under a temporary name and renamed into place.
  void SaveToFile(const std::string& path) const;
  // Replaces the table by the file; a missing file is a warning and leaves
  // the table as it was. Returns whether the file was read.
  bool LoadFromFile(const std::string& path);

  uint32_t next_id = 1;
  std::map<uint32_t, TDoc> docs;
};

}  // namespace clustertools
