/*
 * Turns document records into tab-separated lines and back, and keeps them in a table by id.
 * Saving joins the fields in ToString; loading splits each line in the TDoc constructor, which
 * reads the dates with ParseTableDate. Both must use the same field order, since a line carries no
 * field names. A load fills a separate map, and next_id follows the highest id read.
 */
#include "clustertools/files_table.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "clustertools/tool_error.h"
#include "clustertools/tool_ini.h"
#include "clustertools/tool_units.h"
#include "core/file_util.h"

namespace clustertools {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int32_t Part(std::string_view text, size_t from, size_t length) {
  return StrToToolInt(text.substr(from, length));
}

// Empty fields are kept, so positions hold: n tabs give n + 1 fields. The views point into the
// line and are valid only as long as its text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::string TimeText(TDateTime value) { return core::FormatDateTime("hh:nn:ss", value); }
std::string DateText(TDateTime value) { return core::FormatDateTime("dd.mm.yyyy", value); }

}  // namespace

TDateTime ParseTableDate(std::string_view text) {
  // The shortest date takes ten bytes, so this test also keeps the fixed offsets below inside the
  // text.
  if (text.size() <= 9) return 0;
  int32_t year, month, day;
  // The third byte tells the two forms apart: it is a digit in a leading year and a separator
  // after a leading day.
  if (IsDigit(text[2])) {
    year = Part(text, 0, 4), month = Part(text, 5, 2), day = Part(text, 8, 2);
  } else {
    day = Part(text, 0, 2), month = Part(text, 3, 2), year = Part(text, 6, 4);
  }
  TDateTime date = 0;
  if (!core::TryEncodeDate(year, month, day, &date))
    throw ConvertError("'" + std::string(text) + "' is not a valid date");
  int parts[4] = {0, 0, 0, 0};
  // The time starts after the ten date bytes and one separator. "05.03.2012 14:07:30" gives 14, 7,
  // 30 and 0, since a run past the end of the text is empty.
  size_t pos = 11;
  for (int& part : parts) {
    int64_t value = 0;
    size_t digits = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++digits)
      if (digits < 9) value = value * 10 + (text[pos] - '0');
    part = static_cast<int>(value);
    ++pos;  // the byte that ended the run
  }
  TDateTime time = 0;
  if (!core::TryEncodeTime(parts[0], parts[1], parts[2], parts[3], &time))
    throw ConvertError("'" + std::string(text) + "' is not a valid time");
  // Before the zero day the day number is negative and the time is still counted away from zero:
  // day -2 at 06:00 is -2.25, not -1.75.
  return date > 0 ? date + time : date - time;
}

std::string FormatTableDate(TDateTime value) {
  const double fraction = std::fabs(value - std::trunc(value));
  return fraction == 0 ? DateText(value) : DateText(value) + " " + TimeText(value);
}

std::string FormatTableDateTime(TDateTime value) {
  // No date, stored as 0, is written as "00:00:00". These eight bytes are too short for
  // ParseTableDate, which reads them back as 0.
  if (value < 1) return TimeText(value);
  if (value == std::trunc(value)) return DateText(value);
  return DateText(value) + " " + TimeText(value);
}

std::string LineSafe(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

TDoc::TDoc(std::string_view line) {
  const std::vector<std::string_view> f = SplitTabs(line);
  // A field missing at the end of a short line is read as empty text, which gives 0 for a date.
  // Fields after the thirteenth are ignored.
  auto field = [&](size_t k) { return k < f.size() ? f[k] : std::string_view(); };
  id = StrToToolUnsigned(field(0));
  rank = StrToToolUnsigned(field(1));
  end_pos = StrToToolUnsigned(field(2));
  fulltext = StrToToolInt(field(3)) != 0;
  date = ParseTableDate(field(4));
  doc_id = field(5);
  title = field(6);
  source = field(7);
  region = field(8);
  type = field(9);
  type_ext = field(10);
  beg_date = ParseTableDate(field(11));
  end_date = ParseTableDate(field(12));
}

// The texts go out as they are, so a TAB or line break in one would shift the fields on reading;
// LineSafe has to be applied beforehand. type_count is not written.
std::string TDoc::ToString() const {
  return std::to_string(id) + "\t" + std::to_string(rank) + "\t" + std::to_string(end_pos) + "\t" +
         (fulltext ? "1" : "0") + "\t" + FormatTableDate(date) + "\t" + doc_id + "\t" + title +
         "\t" + source + "\t" + region + "\t" + type + "\t" + type_ext + "\t" +
         FormatTableDateTime(beg_date) + "\t" + FormatTableDateTime(end_date);
}

uint32_t TFilesTable::Add(TDoc& doc) {
  doc.id = next_id++;
  docs[doc.id] = doc;
  return doc.id;
}

void TFilesTable::SaveToFile(const std::string& path) const {
  std::cout << "Saving file: " << path << "\n";
  std::string bytes;
  {
    TProgressString progress(static_cast<uint32_t>(docs.size()));
    for (const auto& [id, doc] : docs) {
      progress.Inc();
      bytes += doc.ToString();
      bytes += "\r\n";
    }
    MakeFolderFor(path);
    try {
      core::WriteFileAtomic(path, bytes);
    } catch (const std::exception& e) {
      throw FileError(e.what());
    }
  }
}

bool TFilesTable::LoadFromFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::cout << "Warning; file not exists: " << path << "\n";
    return false;
  }
  std::cout << "Loading file: " << path << "\n";
  const std::vector<std::string> lines = TextLines(ReadWholeFile(path));
  // Read into a new table, so a bad line leaves this one as it was.
  std::map<uint32_t, TDoc> loaded;
  uint32_t next = 0;
  {
    TProgressString progress(static_cast<uint32_t>(lines.size()));
    for (size_t k = 0; k < lines.size(); ++k) {
      progress.Inc();
      TDoc doc;
      try {
        doc = TDoc(lines[k]);
      } catch (const TToolError& e) {
        // Keeps the class name of the error and adds the path and the line number, counted from 1.
        throw TToolError(e.ClassName(), path + ", line " + std::to_string(k + 1) + ": " + e.what());
      }
      // When an id occurs twice, the first line wins.
      loaded.emplace(doc.id, doc);
      // Ids 4, 9 and 6 give 10. At the highest 32-bit id the counter stays there instead of
      // wrapping to 0.
      if (doc.id >= next) next = doc.id == UINT32_MAX ? UINT32_MAX : doc.id + 1;
    }
  }
  docs = std::move(loaded);
  next_id = next;
  return true;
}

}  // namespace clustertools
