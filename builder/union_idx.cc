// The driver of the index union and the reconciliation of the input
// folders' descriptions: zones, stored-data fields and feature types, the
// deletion lists, the rebuild of missing additional value indexes and the
// result's description. The document step is union_docs.cc.
#include "builder/union_idx.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <set>

#include "builder/internal/new_file_stream.h"
#include "builder/settings.h"
#include "core/buff_file_stream.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/descr_file.h"
#include "index/doc_index.h"
#include "index/doc_reader.h"
#include "index/dop_ind_format.h"
#include "index/index_dir.h"
#include "index/posting_heads.h"
#include "index/stream_reader.h"
#include "index/text/text_scan.h"

namespace builder {
namespace {

// Written to the result as its VERSION line. UnionZones reads the same line of each input into VR,
// which selects how the stream reader takes that folder's records.
constexpr int32_t kVersion = 920170917;
constexpr char kDelDocsFile[] = "idx_docs_del.dat";
// Field numbers size a per-folder table; anything larger is damage.
constexpr int64_t kMaxDataFieldNumber = 1 << 16;
constexpr int32_t kDopBuffer = 4 << 20;
constexpr uint32_t kListCache = 256 << 10;

std::string Upper(std::string_view s) { return core::AnsiUpperCaseN(s); }

// Position of name in a list sorted without regard to case; false with the
// insertion point when absent.
bool FindNoCase(const std::vector<std::string>& list, const std::string& name, size_t* at) {
  // The list must already be in upper-case order, because lower_bound compares the upper-cased
  // entries. With {"body", "Title"}, "BODY" is found at 0, while "notes" is absent with insertion
  // point 1.
  const std::string key = Upper(name);
  auto it =
      std::lower_bound(list.begin(), list.end(), key,
                       [](const std::string& a, const std::string& k) { return Upper(a) < k; });
  *at = static_cast<size_t>(it - list.begin());
  return it != list.end() && Upper(*it) == key;
}

// Inserting at the point FindNoCase reports keeps the list sorted. A name that differs only in
// case is dropped, so the spelling met first is the one the result carries.
void AddNoCase(std::vector<std::string>& list, const std::string& name) {
  size_t at;
  if (!FindNoCase(list, name, &at))
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), name);
}

// The fields of a list value, split at commas with the double quote as
// quote character.
std::vector<std::string> Fields(std::string_view value) {
  core::TStringList sl;
  idx::DelimTextToSL(value, sl, ',', true, '"');
  std::vector<std::string> f;
  for (int i = 0; i < sl.Count(); ++i) f.push_back(sl[i]);
  return f;
}

struct TDescrLine {
  std::string Name;
  std::string Value;
};

TDescrLine SplitLine(const std::string& line) {
  // Only the first '=' separates, so a value may contain more of them: "PARENT_FOLDER=/a=b" yields
  // the value "/a=b". A line without '=' becomes a name with an empty value.
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return {line, {}};
  return {line.substr(0, eq), line.substr(eq + 1)};
}

// The first matching line wins. An absent name and a name with an empty value both give "", so
// callers cannot tell them apart.
std::string ValueOf(const std::vector<std::string>& lines, std::string_view name) {
  const std::string key = Upper(name);
  for (const std::string& l : lines) {
    const TDescrLine d = SplitLine(l);
    if (Upper(d.Name) == key) return d.Value;
  }
  return {};
}

// Falls back to def for text that is no number and also for one that does not fit 32 bits:
// "70000000000" gives def, not a truncated value.
int32_t IntDefault(const std::string& s, int32_t def) {
  int64_t v;
  if (!core::TryStrToInt64(core::Trim(s), &v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

std::string DescrPath(const std::string& folder) {
  return core::JoinPath(folder, idx::kIdxDescrFileName);
}

[[noreturn]] void BadLine(const std::string& folder, const std::string& line,
                          const std::string& why) {
  throw core::CorruptionError("Bad line \"" + line + "\" in \"" + DescrPath(folder) + "\": " + why);
}

// The number field of a ZONE, DOC_DATA_FIELD or FEAT_TYPE line.
int64_t LineNumber(const std::string& folder, const std::string& line,
                   const std::vector<std::string>& f) {
  // Parsed as 64 bits, so a huge number reaches the range checks of ValidateDescr unchanged
  // instead of wrapping into the valid range. The later steps narrow it without another check.
  int64_t v;
  if (f.empty() || !core::TryStrToInt64(f[0], &v)) BadLine(folder, line, "not an integer");
  return v;
}

// Every number and name the union sizes its tables by is checked here,
// before anything is written.
void ValidateDescr(const std::string& folder, const std::vector<std::string>& lines) {
  std::set<int64_t> zone_nums, field_nums, type_nums;
  std::set<std::string> zone_names, field_names;
  std::vector<std::pair<int64_t, std::string>> zones;
  for (const std::string& line : lines) {
    const TDescrLine d = SplitLine(line);
    // These names are matched exactly, including case, as in the loops of the Union steps that
    // read the same lines.
    if (d.Name != "ZONE" && d.Name != "DOC_DATA_FIELD" && d.Name != "FEAT_TYPE") continue;
    const std::vector<std::string> f = Fields(d.Value);
    const int64_t n = LineNumber(folder, line, f);
    const std::string name = f.size() > 1 ? f[1] : std::string();
    if (d.Name == "ZONE") {
      if (n < 0) BadLine(folder, line, "zone number below 0");
      if (!zone_nums.insert(n).second) BadLine(folder, line, "zone number repeated");
      if (!zone_names.insert(Upper(name)).second) BadLine(folder, line, "zone name repeated");
      // The upper bound for zone numbers is the number of zones, which is known only after the
      // last line, so the lines are kept for a second look.
      zones.emplace_back(n, line);
    } else if (d.Name == "DOC_DATA_FIELD") {
      // Field numbers start at 1 because UnionDocDataFields uses number - 1 as an index; the upper
      // limit bounds the table it allocates.
      if (n < 1 || n > kMaxDataFieldNumber) BadLine(folder, line, "field number out of range");
      if (!field_nums.insert(n).second) BadLine(folder, line, "field number repeated");
      if (!field_names.insert(Upper(name)).second) BadLine(folder, line, "field name repeated");
    } else {
      // The largest type id sets the length of NewReadFeatTypeConf, so it has to be bounded here.
      if (n < 0 || n > idx::kMaxFeatType) BadLine(folder, line, "feature type out of range");
      if (!type_nums.insert(n).second) BadLine(folder, line, "feature type repeated");
    }
  }
  // Together with the checks for repeats and negatives this makes the numbers exactly 0 to count -
  // 1: three zones must be 0, 1 and 2, and a zone 3 among them is refused.
  for (const auto& [n, line] : zones)
    if (n >= static_cast<int64_t>(zones.size()))
      BadLine(folder, line, "zone number beyond the zone count " + std::to_string(zones.size()));
}

std::string B(bool v) { return v ? "1" : "0"; }

}  // namespace

// A setting that is missing or unreadable leaves the head sizes at 16000. The two zip switches
// turn on for the word "true" in any case; another value, such as "1", leaves them off.
TUnionIdx::TUnionIdx(const core::TStringList& ini_sl) {
  DocHeadSize = IntDefault(ini_sl.Values("DocHeadSize"), 16000);
  FeatHeadSize = IntDefault(ini_sl.Values("FeatHeadSize"), 16000);
  ZipDocHead = Upper(core::Trim(ini_sl.Values("ZipDocHead"))) == "TRUE";
  ZipFeatHead = Upper(core::Trim(ini_sl.Values("ZipFeatHead"))) == "TRUE";
}

TUnionIdx::~TUnionIdx() = default;

// The two lists stay parallel. If several folders come with a positive append_state, AppInd points
// at the last of them.
void TUnionIdx::AddFolder(const std::string& folder, int32_t append_state) {
  FFolders.push_back(folder);
  FFoldersAS.push_back(append_state);
  if (append_state > 0) AppInd = static_cast<int32_t>(FFolders.size()) - 1;
}

void TUnionIdx::ClearFolders() {
  FFolders.clear();
  FFoldersAS.clear();
  AppInd = -1;
}

void TUnionIdx::DelDocList(const std::string& file_name) { FDelDocListFN = file_name; }

std::string TUnionIdx::EncodeString(std::string_view str) {
  // Works byte by byte: 0xC0..0xEF move down by 0x40 and 0xF0..0xFF by 0x10, since code page 866
  // splits the lower-case letters into two ranges. So 0xEF becomes 0xAF and 0xF0 becomes 0xE0;
  // bytes below 0xC0 pass unchanged.
  std::string out(str);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0xC0 && c <= 0xEF)
      ch = static_cast<char>(c - 0x40);
    else if (c >= 0xF0)
      ch = static_cast<char>(c - 0x10);
  }
  return out;
}

// Log receives the text as given; only the console copy is converted.
void TUnionIdx::LogWrite(const std::string& str) {
  if (Log != nullptr) Log->Add(str);
  if (core::IsConsoleProgram()) PrintLine(EncodeString(str));
}

void TUnionIdx::LogTime(const std::string& str) {
  LogWrite("<" + core::FormatDateTime("hh:nn:ss.zzz", core::Now()) + "> " + str);
}

// Fills FDelDoc from the deletion file inside each input folder and FDelDocs from the list named
// by DelDocList, which applies across folders. The folder files are read while holding the lock,
// the named list after its release.
void TUnionIdx::ReadDeletionLists() {
  if (FFolders.empty()) throw core::Exception("Union: no index folders to unite");
  // A named list that is missing would silently keep documents meant to go.
  if (!FDelDocListFN.empty() && !core::FileExists(FDelDocListFN))
    throw core::FileError("Union: deletion list \"" + FDelDocListFN + "\" not found");

  // The lock of the folder above the first input: for a level folder of the
  // live index that is the index root, whose "exclusive.tmp" the servers
  // take while they record deletions.
  std::string p = std::filesystem::absolute(FFolders[0]).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // The parent is cut off by hand so that a folder directly under the root works: "/idx/a" gives
  // "/idx", "/a" gives "/".
  const size_t slash = p.rfind('/');
  const std::string lock_dir = slash == 0 ? "/" : p.substr(0, slash);
  const std::string lock_fn = core::JoinPath(lock_dir, idx::RenameIdxFile);
  {
    std::unique_ptr<core::TFileStream> lock =
        idx::CreateWaitingFile(lock_fn, idx::kExclusiveWaitMs);
    // One entry per folder, in the order of FFolders. A folder without a deletion file keeps an
    // empty list, so the indexes still match.
    FDelDoc.assign(FFolders.size(), {});
    for (size_t i = 0; i < FFolders.size(); ++i) {
      const std::string fn = core::JoinPath(FFolders[i], kDelDocsFile);
      if (!core::FileExists(fn)) continue;
      core::TDocIdList l;
      l.LoadFromFile(fn);
      std::vector<idx::TDocId>& d = FDelDoc[i];
      for (int32_t k = 0; k < l.Count(); ++k) d.push_back(l[k]);
      // Sorted and freed of repeats, as the declaration of FDelDoc promises to its readers.
      std::sort(d.begin(), d.end());
      d.erase(std::unique(d.begin(), d.end()), d.end());
    }
    ::unlink(lock_fn.c_str());
  }

  FDelDocs.clear();
  if (FDelDocListFN.empty()) return;
  std::string text;
  if (!core::ReadWholeFile(FDelDocListFN, text))
    throw core::FileError("Union: cannot read deletion list \"" + FDelDocListFN + "\"");
  // Takes one id per line. The last line needs no line end: end becomes the text size and the next
  // round stops. Lines that do not parse, blank ones among them, are passed over, and so is the id
  // -1.
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    int64_t id;
    if (core::TryStrToInt64(core::Trim(std::string_view(text).substr(at, end - at)), &id) &&
        id != -1)
      FDelDocs.push_back(id);
    at = end + 1;
  }
  std::sort(FDelDocs.begin(), FDelDocs.end());
  FDelDocs.erase(std::unique(FDelDocs.begin(), FDelDocs.end()), FDelDocs.end());
}

// Keeps two views of each description: the raw lines, from which the names and numbers are
// reconciled, and a TDescrFile for the flags and the per-type settings. The later steps rely on
// the checks made here and index their tables without repeating them.
void TUnionIdx::LoadDescriptions() {
  DescrLines.assign(FFolders.size(), {});
  OldDescrs.clear();
  for (size_t i = 0; i < FFolders.size(); ++i) {
    std::string text;
    if (!core::ReadWholeFile(DescrPath(FFolders[i]), text))
      throw core::FileError("Union: cannot read \"" + DescrPath(FFolders[i]) + "\"");
    std::vector<std::string>& lines = DescrLines[i];
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      // Accepts files with CR LF line ends; a CR left in place would become part of the last
      // field, so the same zone name from two folders could differ.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      at = end + 1;
    }
    ValidateDescr(FFolders[i], lines);
    OldDescrs.push_back(std::make_unique<idx::TDescrFile>(FFolders[i]));
  }
}

// Works in two passes. Adding a name shifts the ones behind it, so result zone numbers are final
// only once the names of all folders are in; the second pass then maps them.
void TUnionIdx::UnionZones() {
  const size_t n = FFolders.size();
  Pack.assign(n, 0);
  VR.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const std::vector<std::string>& lines = DescrLines[i];
    // One input with document texts is enough to set the flag for the result.
    if (ValueOf(lines, "DOC_TEXT_IN_INDEX") == "1") DocTextInIndex = true;
    for (const std::string& l : lines) {
      const TDescrLine d = SplitLine(l);
      if (d.Name != "ZONE") continue;
      const std::vector<std::string> f = Fields(d.Value);
      AddNoCase(NewZones, f.size() > 1 ? f[1] : std::string());
    }
    // Missing lines count as 0. Pack and VR are also needed by the rebuild that UnionFeatTypes may
    // start, which is why this step must run before it.
    Pack[i] = IntDefault(ValueOf(lines, "INDEX_SENT_PACK"), 0);
    VR[i] = IntDefault(ValueOf(lines, "VERSION"), 0);
  }
  OldZones.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    std::vector<int32_t>& oz = OldZones[i];
    // With result zones {body, title}, a folder whose only zone is "0,title" gets {-1, 0, 1}: no
    // body, title is its zone 0, and one zone in all.
    oz.assign(NewZones.size() + 1, -1);
    oz.back() = 0;
    for (const std::string& l : DescrLines[i]) {
      const TDescrLine d = SplitLine(l);
      if (d.Name != "ZONE") continue;
      const std::vector<std::string> f = Fields(d.Value);
      size_t z;
      if (FindNoCase(NewZones, f.size() > 1 ? f[1] : std::string(), &z))
        oz[z] = static_cast<int32_t>(LineNumber(FFolders[i], l, f));
      ++oz.back();
    }
  }
}

// Maps in the opposite direction to UnionZones: the table is indexed by the folder's own number
// and holds the result's. Names are again collected from all folders before any number is
// assigned.
void TUnionIdx::UnionDocDataFields() {
  const size_t n = FFolders.size();
  for (size_t i = 0; i < n; ++i)
    for (const std::string& l : DescrLines[i]) {
      const TDescrLine d = SplitLine(l);
      if (d.Name != "DOC_DATA_FIELD") continue;
      const std::vector<std::string> f = Fields(d.Value);
      AddNoCase(NewDocDataField, f.size() > 1 ? f[1] : std::string());
    }
  OldDocDataField.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    // Own numbers may leave gaps: the table reaches the largest of them.
    int64_t largest = static_cast<int64_t>(NewDocDataField.size());
    for (const std::string& l : DescrLines[i]) {
      const TDescrLine d = SplitLine(l);
      if (d.Name == "DOC_DATA_FIELD")
        largest = std::max(largest, LineNumber(FFolders[i], l, Fields(d.Value)));
    }
    std::vector<int32_t>& m = OldDocDataField[i];
    // One slot more than the largest number holds the count. With result fields {author, title}
    // and a folder having only "5,title", largest is 5 and the table is {-1, -1, -1, -1, 2, 1}.
    m.assign(static_cast<size_t>(largest) + 1, -1);
    m.back() = 0;
    for (const std::string& l : DescrLines[i]) {
      const TDescrLine d = SplitLine(l);
      if (d.Name != "DOC_DATA_FIELD") continue;
      const std::vector<std::string> f = Fields(d.Value);
      size_t k;
      if (FindNoCase(NewDocDataField, f.size() > 1 ? f[1] : std::string(), &k))
        m[static_cast<size_t>(LineNumber(FFolders[i], l, f) - 1)] = static_cast<int32_t>(k) + 1;
      ++m.back();
    }
  }
}

// Merges types by id, not by name, and they keep their ids in the result. Needs OldDescrs from
// LoadDescriptions and, for the rebuild at its end, Pack and VR from UnionZones.
void TUnionIdx::UnionFeatTypes() {
  const size_t n = FFolders.size();
  // When the flags are computed, a detail is on in the result if at least one input has it;
  // otherwise the values set by the caller stand and limit the settings below.
  if (Calc_Has_Feat_Params) {
    HAS_FEAT_SENT = HAS_FEAT_LEN = HAS_FEAT_POS = HAS_FEAT_RANK = false;
    SaveDocFileName = false;
  }
  OldReadFeatTypeConf.assign(n, {});
  FolderFeatTypes.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    const idx::TDescrFile& descr = *OldDescrs[i];
    OldReadFeatTypeConf[i] = descr.ReadFeatTypeConf;
    if (Calc_Has_Feat_Params) {
      HAS_FEAT_SENT = HAS_FEAT_SENT || descr.Has_Feat_Sent;
      HAS_FEAT_LEN = HAS_FEAT_LEN || descr.Has_Feat_Len;
      HAS_FEAT_POS = HAS_FEAT_POS || descr.Has_Feat_Pos;
      HAS_FEAT_RANK = HAS_FEAT_RANK || descr.Has_Feat_Rank;
      SaveDocFileName = SaveDocFileName || descr.FileNameInStrDat;
    }
    for (const std::string& l : DescrLines[i]) {
      const TDescrLine d = SplitLine(l);
      if (d.Name != "FEAT_TYPE") continue;
      const std::vector<std::string> f = Fields(d.Value);
      const auto id = static_cast<int32_t>(LineNumber(FFolders[i], l, f));
      const std::string kind = f.size() > 2 ? f[2] : std::string();
      // The three parallel lists are changed at the same position, which keeps ids, names and
      // kinds aligned and the ids ascending.
      auto it = std::lower_bound(NewFeatTypes.begin(), NewFeatTypes.end(), id);
      const auto j = it - NewFeatTypes.begin();
      if (it != NewFeatTypes.end() && *it == id) {
        // The first folder with the type supplies its name, but an empty kind gives way to the
        // first non-empty one found later.
        if (NewFeatTypeDop[static_cast<size_t>(j)].empty() && !kind.empty())
          NewFeatTypeDop[static_cast<size_t>(j)] = kind;
      } else {
        NewFeatTypes.insert(it, id);
        NewFeatType.insert(NewFeatType.begin() + j, f.size() > 1 ? f[1] : std::string());
        NewFeatTypeDop.insert(NewFeatTypeDop.begin() + j, kind);
      }
      FolderFeatTypes[i].push_back(id);
    }
    // The positions stored in OldFeatType refer to this order and are found by binary search, so
    // the list has to be sorted first.
    std::sort(FolderFeatTypes[i].begin(), FolderFeatTypes[i].end());
  }
  NewReadFeatTypeConf.clear();
  // Indexed by type id, not by list position: types {3, 10} need 11 entries.
  if (!NewFeatTypes.empty())
    NewReadFeatTypeConf.assign(static_cast<size_t>(NewFeatTypes.back()) + 1, 0);
  OldFeatType.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    const std::vector<int32_t>& conf = OldReadFeatTypeConf[i];
    for (size_t t = 0; t < conf.size() && t < NewReadFeatTypeConf.size(); ++t) {
      if (conf[t] <= 0) continue;
      int32_t& v = NewReadFeatTypeConf[t];
      // Unites the bits of all folders, then clears those for details the result does not keep: 4
      // sentence, 8 length, 2 position, 1 rank. Settings 5 and 8 unite to 13, and without
      // HAS_FEAT_LEN 5 remains.
      v |= conf[t];
      if (!HAS_FEAT_SENT) v &= ~4;
      if (!HAS_FEAT_LEN) v &= ~8;
      if (!HAS_FEAT_POS) v &= ~2;
      if (!HAS_FEAT_RANK) v &= ~1;
    }
    std::vector<int32_t>& of = OldFeatType[i];
    // With result types {3, 10, 30} and a folder having 10 and 30, the row becomes {-1, 0, 1, 2}:
    // type 3 is absent, the others stand at positions 0 and 1, and the count is 2.
    of.assign(NewFeatTypes.size() + 1, -1);
    of.back() = 0;
    for (int32_t id : FolderFeatTypes[i]) {
      const auto j =
          std::lower_bound(NewFeatTypes.begin(), NewFeatTypes.end(), id) - NewFeatTypes.begin();
      const auto p = std::lower_bound(FolderFeatTypes[i].begin(), FolderFeatTypes[i].end(), id) -
                     FolderFeatTypes[i].begin();
      of[static_cast<size_t>(j)] = static_cast<int32_t>(p);
      ++of.back();
    }
  }
  // Done after the folders are merged, because a later folder's settings could otherwise set the
  // bit again.
  for (size_t t : {size_t{10}, size_t{30}})
    if (t < NewReadFeatTypeConf.size()) NewReadFeatTypeConf[t] &= ~8;

  // Goes through the result's types, not the folder's own, so a folder that lacks a type of kind
  // "S" or "MS" also gets an index file for it.
  for (size_t i = 0; i < n; ++i) {
    std::vector<std::pair<std::string, int32_t>> need;
    for (size_t j = 0; j < NewFeatTypes.size(); ++j) {
      const std::string& kind = NewFeatTypeDop[j];
      if ((kind == "MS" || kind == "S") &&
          !core::FileExists(core::JoinPath(FFolders[i], idx::DopIndFileName(NewFeatTypes[j]))))
        need.emplace_back(kind, NewFeatTypes[j]);
    }
    if (!need.empty()) CheckAndCreateNeededDopFeatType(static_cast<int32_t>(i), need);
  }
}

std::string TUnionIdx::StoredDataFile(int32_t folder) const {
  // The first-stage folders keep the stored data apart from the feature
  // lists; the searcher reads it from there when it exists.
  const std::string str = core::JoinPath(FFolders[static_cast<size_t>(folder)], "idx_docs_str.dat");
  if (core::FileExists(str)) return str;
  return core::JoinPath(FFolders[static_cast<size_t>(folder)], idx::DocSentFile2Name);
}

// Reads the folder's documents in id order, picks the entries of the wanted type out of each
// feature list and writes them as a value index. Each item is built in a pass of its own, under a
// staged name.
void TUnionIdx::CheckAndCreateNeededDopFeatType(
    int32_t folder_index, const std::vector<std::pair<std::string, int32_t>>& items) {
  const auto fi = static_cast<size_t>(folder_index);
  const std::string& folder = FFolders[fi];
  LogTime("Recreate DopIndex in " + folder + ": ");
  const std::vector<int32_t>& conf = OldReadFeatTypeConf[fi];
  // A type outside the folder's table counts as having no settings, so neither sentence nor length
  // is read for it.
  auto conf_of = [&conf](int32_t t) {
    return t >= 0 && static_cast<size_t>(t) < conf.size() ? conf[static_cast<size_t>(t)] : 0;
  };
  for (const auto& [kind, type] : items) {
    LogWrite(kind + " = " + std::to_string(type));
    idx::TDocReader docs(core::JoinPath(folder, idx::DocFile1NameDatSrt),
                         StoredDataFile(folder_index), OldDescrs[fi]->FileNameInStrDat);
    // The feature lists come from this file even where StoredDataFile has chosen
    // "idx_docs_str.dat" for the stored data.
    core::TBuffFileStream lists(core::JoinPath(folder, idx::DocSentFile2Name),
                                core::fmOpenRead | core::fmShareDenyWrite, 2 << 20);
    const int64_t lists_size = lists.Size();
    const std::string final_name = core::JoinPath(folder, idx::DopIndFileName(type));
    const std::string staged = core::JoinPath(folder, idx::StagedName(idx::DopIndFileName(type)));
    try {
      internal::TNewFileStream file(staged);
      {
        core::TBuffFileStream out(&file, kDopBuffer, false);
        std::vector<char> cache(kListCache);
        // Last document written to an "MS" index, not last one read, since those blocks store the
        // distance between ids. If documents 5 and 9 have values and 7 has none, the distances are
        // 5 and 4.
        idx::TDocId prev_doc = 0;
        // Starts at the lowest value so that the first document passes the order check even with
        // an id of 0 or below.
        idx::TDocId last_seen = INT64_MIN;
        for (; !docs.Eof(); docs.Next()) {
          const idx::TDoc2& d = docs.Current();
          if (d.DocId <= last_seen)
            throw core::CorruptionError("Union: document ids do not ascend in \"" + folder +
                                        "\" at " + std::to_string(d.DocId));
          last_seen = d.DocId;
          std::vector<idx::TDopValue> values;
          const idx::TDocPLF plf = docs.CurrPLFs().empty() ? idx::TDocPLF{} : docs.CurrPLFs()[0];
          if (plf.DocSentCount > 0 && plf.DocSentPos >= 0) {
            // Compares the length with what remains after the position instead of adding the two,
            // which could overflow. In a file of 100 bytes, position 90 with length 20 fails
            // because only 10 remain.
            if (plf.Len < 0 || plf.DocSentPos > lists_size || plf.Len > lists_size - plf.DocSentPos)
              throw core::CorruptionError("Union: feature list of document " +
                                          std::to_string(d.DocId) + " lies outside \"" +
                                          core::JoinPath(folder, idx::DocSentFile2Name) + "\"");
            idx::TStreamReader r(idx::TDataAction::daRead, &lists, plf.DocSentPos, plf.Len,
                                 static_cast<uint8_t>(Pack[fi]), VR[fi],
                                 static_cast<uint32_t>(cache.size()), cache.data());
            for (int32_t k = 0; k < plf.DocSentCount; ++k) {
              const idx::TDocSentFeat1 e = r.ReadDocSentFeat1(conf);
              const int32_t c = conf_of(e.FeatType);
              // The position records lie between one feature entry and the next, so they must be
              // read even when the type is not wanted; skipping them would leave the reader in the
              // middle of a record. The settings tell which parts each one has.
              for (int32_t o = 0; o < e.PosCount; ++o)
                r.ReadDocSentFeat2((c & 4) != 0, (c & 8) != 0);
              // Relies on the list being ordered by type. Looking for 10 in types 3, 10, 10, 30,
              // it passes over 3, takes both 10s and stops at 30; kind "S" stops after its first
              // value.
              if (e.FeatType < type) continue;
              if (e.FeatType > type) break;
              values.push_back({.F = 0, .I = e.FeatId, .Rank = e.Rank});
              if (kind == "S") break;
            }
          }
          // Kind "S" gets one record for each document with its full id, using feature id -1 where
          // there is no value. Kind "MS" writes a block only for documents that have values.
          if (kind == "S") {
            const idx::TDopValue v =
                values.empty() ? idx::TDopValue{.F = 0, .I = -1, .Rank = 1} : values[0];
            out.WriteString(idx::EncodeDopSingleRecord('S', d.DocId, v));
          } else if (!values.empty()) {
            out.WriteString(idx::EncodeDopMultiBlock('S', d.DocId - prev_doc, values));
            prev_doc = d.DocId;
          }
        }
        // The buffer has to reach the file before Close, and out must be gone by then because it
        // writes through file.
        out.SaveBuffer();
      }
      file.Close();
      // The final name appears only after the file is written and closed. UnionFeatTypes decides
      // by that name whether an index is missing, so a half-built file must not carry it.
      if (::rename(staged.c_str(), final_name.c_str()) != 0)
        throw core::FileError("Union: cannot rename \"" + staged + "\" to \"" + final_name + "\"");
    } catch (...) {
      ::unlink(staged.c_str());
      // The staged file is removed first, then the error ends the union.
      throw;
    }
  }
}

// Must run after the document, feature and string steps, because it records their counts and
// StrAndShiftSize.
void TUnionIdx::WriteDescrFile() {
  std::string out;
  auto line = [&out](const std::string& s) { out += s + "\n"; };
  line("PROGRAM=Pembrik");
  line("VERSION=" + std::to_string(kVersion));
  line("DOC_COUNT=" + std::to_string(DocCount));
  line("INDEX_SENT_PACK=2");
  line("FEAT_TYPE_SIZE=2");
  line("INDEX_FEAT_LEN=1");
  line("SIZE_OF_DOC_ID=8");
  line("FEAT_COUNT=" + std::to_string(FeatCount));
  line("DOC_TEXT_IN_INDEX=" + B(DocTextInIndex));
  line("CREATE=" + core::FormatDateTime("yyyy.mm.dd hh:nn:ss.zzz", core::Now()));
  line("HAS_FEAT_SENT=" + B(HAS_FEAT_SENT));
  line("HAS_FEAT_LEN=" + B(HAS_FEAT_LEN));
  line("HAS_FEAT_POS=" + B(HAS_FEAT_POS));
  line("HAS_FEAT_RANK=" + B(HAS_FEAT_RANK));
  line("HAS_LOAD_DOC_FILENAME=" + B(SaveDocFileName));
  line("TEXT_FIELD_SHIFT_SIZE=" + std::to_string(StrAndShiftSize));
  for (const std::string& f : FFolders) line("PARENT_FOLDER=" + f);
  line("CLASSES=");
  // Zones are numbered from 0 and stored-data fields from 1, the same ranges ValidateDescr
  // demands, so the result can serve as an input later.
  for (size_t z = 0; z < NewZones.size(); ++z)
    line("ZONE=" + std::to_string(z) + "," + NewZones[z]);
  // Types are written with their own ids. The settings lookup stays in range because the table
  // reaches the largest id, the last in NewFeatTypes.
  for (size_t j = 0; j < NewFeatTypes.size(); ++j)
    line("FEAT_TYPE=" + std::to_string(NewFeatTypes[j]) + "," + NewFeatType[j] + "," +
         NewFeatTypeDop[j] + "," +
         std::to_string(NewReadFeatTypeConf[static_cast<size_t>(NewFeatTypes[j])]));
  for (size_t k = 0; k < NewDocDataField.size(); ++k)
    line("DOC_DATA_FIELD=" + std::to_string(k + 1) + "," + NewDocDataField[k]);
  internal::TNewFileStream f(core::JoinPath(FResFolder, idx::StagedName(idx::ResConfDataFile)));
  f.WriteString(out);
  f.Close();
}

// Reads and checks the inputs before the result folder is created, so a refused input leaves no
// trace there. The reconciliation comes next, then the two parallel steps, and the commit last.
int32_t TUnionIdx::UnionIndex(const std::string& res_folder) {
  ReadDeletionLists();
  LoadDescriptions();
  CheckFeatIdsAgree();
  if (res_folder.empty()) throw core::FileError("Union: no result folder given");
  FResFolder = res_folder;
  // The error code is not looked at; the test below decides, which also accepts a folder that
  // already exists.
  std::error_code ec;
  std::filesystem::create_directories(FResFolder, ec);
  if (!IsDir(FResFolder))
    throw core::FileError("Union: cannot create folder \"" + FResFolder + "\"");
  LogTime("Union Params:");
  for (size_t i = 0; i < FFolders.size(); ++i)
    LogWrite(std::string("Folder") + (FFoldersAS[i] > 0 ? "[Append]" : "") + " N" +
             std::to_string(i) + ": " + FFolders[i]);
  LogWrite("Folder[Result]: " + FResFolder);
  UnionZones();
  UnionFeatTypes();
  UnionDocDataFields();
  // Has to finish before the feature thread starts, as both parallel steps read the selection.
  SelectDocs();
  {
    // The feature step reads only the kept documents and the
    // reconciliation: it writes its files while the document step writes
    // its own, and its protocol lines follow the document step's.
    std::future<int32_t> feats = std::async(std::launch::async, [this] { return WriteFeats(); });
    try {
      DocCount = UnionDocs();
    } catch (...) {
      // The other thread still uses this object's members, so it must end before the error leaves.
      // An error of its own is dropped in favour of the document step's.
      feats.wait();
      throw;
    }
    LogTime("Union feats, feat-poss");
    // Waits for the feature step and rethrows here what it raised, so no later step runs on
    // incomplete files.
    FeatCount = feats.get();
    PrintLine("<" + core::FormatDateTime("hh:nn:ss.zzz", core::Now()) + "> " +
              FormatThousands(FeatCount) + " feats total");
  }
  UnionFeatStrs();
  WriteDescrFile();
  idx::CreateIndexSpgFile(FResFolder, "~");
  // Files of the index layer's writers: on disk before anything is committed.
  for (const char* name :
       {"~idx_feat_srt.dat", "~idx_feat_srt.spg", "~idx_feats.spg", "~idx_docs.spg"})
    internal::SyncFile(core::JoinPath(FResFolder, name));
  // The folder is synced after its files and before the renames, so the staged names are on disk
  // before the commit relies on them.
  internal::SyncFolder(FResFolder);
  // With RenameDir off, the result stays under its "~" names.
  if (RenameDir) RenameDirFiles();
  LogTime("Union end");
  return 0;
}

}  // namespace builder
