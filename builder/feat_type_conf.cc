/*
 * Turns the built-in table and the settings lines into one set of feature types and answers
 * lookups on it. The constructor sends the built-ins and then each accepted settings line through
 * AddFeatType, which alone hands out ids and refuses duplicates, while the loaders add a record
 * for their kind of type. When all are in, the list is put in id order and written out. Later,
 * names and header fields are resolved through hash maps, and the GetFeatType methods derive flag
 * vectors indexed by type id from the same records.
 */
#include "builder/feat_type_conf.h"

#include <cstdio>
#include <map>

#include "builder/settings.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "index/text/text_scan.h"

namespace builder {
namespace {

struct TBuiltIn {
  const char* name;
  uint16_t id;
};

// Registered in this order after SENT (2), which depends on a setting.
constexpr TBuiltIn kBuiltIns[] = {
    {"TRGM", 9},         {"LEM", 10},     {"HREF", 11},     {"HREFPART", 12},    {"EMAIL", 13},
    {"EMAILPART", 14},   {"HASHTAG", 15}, {"FOLLOWER", 16}, {"TERM", 20},        {"THEME_MAIN", 21},
    {"THEME_LOCAL", 22}, {"SLF", 30},     {"TERMTREE", 40}, {"TERMTREELOW", 50}, {"TEXTENTRY", 60},
    {"KEYWORD", 70},     {"RUBR", 80},    {"RUBRCONJ", 85},
};

// Types whose ids are synchronised whether they are registered or not.
constexpr uint16_t kSyncedBuiltIns[] = {2, 10, 11, 12, 13, 14, 15, 16, 30, 70, 85};

// Looks only at the first character after trimming and is case-sensitive: "Date" counts as D,
// "date" does not.
bool StartsWithTypeLetter(const std::string& field) {
  const std::string t = core::Trim(field);
  return !t.empty() && std::string("DFILS").find(t[0]) != std::string::npos;
}

}  // namespace

TFeatTypeConf::TFeatTypeConf(const core::TStringList& ini_sl, const std::string& sync_dir,
                             bool doc_sent_feat_type, bool doc_date_load_feat_type)
    : FFullFeatList2FileFeatIndex(kMaxFeatTypeId + 1, -1),
      FDocDateLoadFeatType(doc_date_load_feat_type) {
  FeatTypes.SetSorted(true);
  FeatTypes.SetCaseSensitive(true);
  FFeatTypeIdsList.SetSorted(true);
  // SENT and the built-ins go in before the settings are read, so a settings line that reuses one
  // of their ids is the one refused, and its loader throws.
  if (doc_sent_feat_type) AddFeatType(kFtSent, "SENT", "", "");
  for (const TBuiltIn& b : kBuiltIns) AddFeatType(b.id, b.name, "", "");
  LoadHdrFeats(ini_sl);
  // The lines in ascending id order.
  std::map<int32_t, std::string> by_id;
  for (int i = 0; i < FeatTypeSyncList.Count(); ++i)
    by_id[static_cast<int32_t>(FeatTypeSyncList.Objects(i))] = FeatTypeSyncList[i];
  // Registration order need not be id order: a setting with id 100 may come before one with id 90.
  // Refilling from the map loses no line, because AddFeatType never lets an id in twice.
  FeatTypeSyncList.Clear();
  std::string text;
  for (const auto& [id, line] : by_id) {
    FeatTypeSyncList.AddObject(line, id);
    text += line + "\n";
  }
  // Comes after all loaders, so a refused declaration throws before the existing file is touched.
  core::WriteFileAtomic(core::JoinPath(sync_dir, "feat_types.dat"), text);
}

TFeatTypeConf::~TFeatTypeConf() = default;

// The type key is name*part, so LEM and LEM*HDR can exist side by side, but an id can be used only
// once. A negative id asks for the highest id so far plus one: with the built-ins ending at 85,
// the first such type gets 86. The upper limit is not checked here; the loaders test the returned
// id.
int32_t TFeatTypeConf::AddFeatType(int32_t id, const std::string& name, const std::string& part,
                                   const std::string& letter) {
  const std::string key = part.empty() ? name : name + "*" + part;
  int at = 0;
  const bool key_known = FeatTypes.Find(key, &at);
  if (id >= 0 && FFeatTypeIdsList.IndexOf(id) >= 0) {
    PrintLine("FeatTypeDuplicate: " + std::to_string(id) + " " + key);
    return -1;
  }
  if (key_known) {
    PrintLine("FeatTypeDuplicate: " + std::to_string(id) + " " + (id >= 0 ? name : key));
    return -1;
  }
  const int32_t n = id >= 0 ? id : FMaxFeatTypeId + 1;
  FeatTypes.AddObject(key, n);
  FFeatTypeIdsList.Add(n);
  FeatTypeSyncList.AddObject(std::to_string(n) + "\t" + name + "\t" + part + "\t" + letter + "\t0",
                             n);
  // The clamp keeps a large id from wrapping around in the 16-bit field; 65536 would otherwise
  // become 0 and lower the maximum.
  if (n > FMaxFeatTypeId) FMaxFeatTypeId = static_cast<uint16_t>(std::min<int32_t>(n, 65535));
  // Keyed by the bare name, so a later type with the same name and another part takes over the
  // lookup by name.
  FFullFeatList[name] = n;
  return n;
}

void TFeatTypeConf::LoadHdrFeats(const core::TStringList& ini_sl) {
  if (FDocDateLoadFeatType) {
    // Added before any settings line, so this record has index 0 and the begin number 1 points at
    // the first record from the settings. It gets no entry in FHdrFieldTab, so GetHdrFieldIndex
    // never returns it.
    AddFeatType(kFtIndexLoadDate, "INDEX_LOAD_DATE", "HDR", "D");
    THdrFeat h;
    h.FeatType = kFtIndexLoadDate;
    h.Name = "INDEX_LOAD_DATE";
    h.SyncName = '1';
    h.DopInd = "D";
    FHdrFeat.push_back(h);
    FHdrFeatCheckHdrBegNum = 1;
  }
  for (int i = 0; i < ini_sl.Count(); ++i) {
    const std::string& line = ini_sl[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The key must match exactly, including case and spaces; other lines are skipped silently.
    // Only the first equals sign splits, so the value may contain more of them.
    const std::string key = line.substr(0, eq);
    if (key != "FEAT_HDR_INFO" && key != "FEAT_FILE_INFO" && key != "FEAT_RUBR_INFO") continue;
    core::TStringList f;
    idx::DelimTextToSL(std::string_view(line).substr(eq + 1), f, ',', false, '"');
    if (key == "FEAT_HDR_INFO")
      LoadHdrInfo(line, f);
    else if (key == "FEAT_FILE_INFO")
      LoadFileInfo(line, f);
    else
      LoadRubrInfo(line, f);
  }
}

// Fields in order: id, name, header field, multiple flag, then optionally the second header name,
// the type letter and the synchronisation mark. A line with under four fields or a blank name is
// ignored, but a duplicate or an id outside 1..32000 throws.
void TFeatTypeConf::LoadHdrInfo(const std::string& line, const core::TStringList& f) {
  if (f.Count() < 4 || core::Trim(f[1]).empty()) return;
  const bool multy = core::Trim(f[3]) == "1";
  std::string letter;
  if (!multy && f.Count() >= 6 && StartsWithTypeLetter(f[5]))
    letter = std::string(1, core::Trim(f[5])[0]);
  int32_t id = -1;
  // Unlike in the other two loaders, an unreadable id does not drop the line; it becomes -1 and
  // the type is numbered automatically.
  if (!ParseInt32(f[0], &id)) id = -1;
  const int32_t r = AddFeatType(id, f[1], "HDR", letter);
  if (r < 1 || r > kMaxFeatTypeId) throw core::Exception("ERROR INI FEAT TYPE: " + line);
  THdrFeat h;
  h.FeatType = static_cast<uint16_t>(r);
  h.Name = core::Trim(f[1]);
  h.HdrName = core::Trim(f[2]);
  h.HdrMulty = multy;
  if (f.Count() >= 5) h.HdrNameWT = core::Trim(f[4]);
  h.DopInd = multy ? std::string() : letter;
  // A blank field or one starting with A leaves the default '1', which GetFeatTypeSync takes as
  // synchronised. Any other first character replaces it, so "0" turns synchronisation off.
  if (f.Count() >= 7 && !core::Trim(f[6]).empty()) {
    const char c = core::Trim(core::AnsiUpperCaseN(f[6]))[0];
    if (c != 'A') h.SyncName = c;
  }
  h.SaveRank = !h.HdrNameWT.empty();
  h.SavePoss = h.HdrMulty;
  const int32_t index = static_cast<int32_t>(FHdrFeat.size());
  auto it = FHdrFieldTab.find(f[2]);
  if (it == FHdrFieldTab.end()) {
    FHdrFieldTab[f[2]] = THdrField{index, 0};
  } else if (it->second.first_hdr_feat < 0) {
    it->second.first_hdr_feat = index;
  } else {
    // The new record goes right behind the first one of the chain.
    THdrFeat& first = FHdrFeat[static_cast<size_t>(it->second.first_hdr_feat)];
    // With records 0, 1 and 2 on one field, the links end up as 0 to 2 to 1, and the table keeps
    // pointing at 0. The index is the slot the push below will fill; that push may reallocate the
    // vector, so the reference must not be used after it.
    h.PrevHdrFieldUse = first.PrevHdrFieldUse;
    first.PrevHdrFieldUse = index;
  }
  FHdrFeat.push_back(h);
}

// The id is mandatory here: a line without a valid non-negative one is ignored, not numbered
// automatically.
void TFeatTypeConf::LoadFileInfo(const std::string& line, const core::TStringList& f) {
  int32_t id = -1;
  if (f.Count() < 4 || !ParseInt32(f[0], &id) || id < 0 || core::Trim(f[1]).empty()) return;
  const std::string letter = f.Count() >= 7 && StartsWithTypeLetter(f[6]) ? "MS" : "";
  const int32_t r = AddFeatType(id, f[1], "NDX", letter);
  if (r < 1 || r > kMaxFeatTypeId) throw core::Exception("ERROR INI FEAT TYPE: " + line);
  TFileFeat ff;
  ff.FeatType = static_cast<uint16_t>(r);
  ff.Name = core::Trim(f[1]);
  ff.HdrName = core::Trim(f[2]);
  ff.SyncName = core::Trim(f[3]);
  if (f.Count() >= 5) ff.Any = f[4];
  // The flag counts only when the preceding field has text; otherwise it stays false whatever the
  // line says.
  if (f.Count() >= 6 && !ff.Any.empty()) {
    const std::string u = core::Trim(f[5]);
    ff.UseOnlyAny = !u.empty() && (u[0] == '1' || u[0] == 'Y' || u[0] == 'y');
  }
  ff.DopInd = letter;
  // Stores the slot the next push fills. The range check above keeps the id inside the table.
  FFullFeatList2FileFeatIndex[static_cast<size_t>(r)] = static_cast<int32_t>(FFileFeat.size());
  FFileFeat.push_back(ff);
}

void TFeatTypeConf::LoadRubrInfo(const std::string& line, const core::TStringList& f) {
  int32_t id = -1;
  if (f.Count() < 3 || !ParseInt32(f[0], &id) || id < 0 || core::Trim(f[1]).empty() ||
      core::Trim(f[2]).empty())
    return;
  const int32_t r = AddFeatType(id, f[1], "RUBR", "");
  int32_t kind = 0;
  if (f.Count() >= 4 && !ParseInt32(f[3], &kind)) kind = 0;
  // A refused duplicate is an error like one of the other kinds: entered
  // with type -1 it would send the rubrics of that rubricator nowhere.
  if (r < 0 || r > kMaxFeatTypeId) throw core::Exception("ERROR INI RUBR-FEAT TYPE: " + line);
  // The two lists are parallel: one index gives name and id in the first, prefix and kind in the
  // second, so they must always grow together.
  FRubrFeat.AddObject(core::AnsiUpperCaseN(f[1]), r);
  FRubrFeatInfo.AddObject(core::AnsiUpperCaseN(f[2]), kind);
}

// Positions are stored plus one, leaving 0 for a field that is not in the data. For the list date,
// author, date the table gets 1 and 2, and the repeated date is ignored; GetHdrFieldIndex then
// reports 0 and 1.
void TFeatTypeConf::LoadHdrDataField(const core::TStringList& sl) {
  for (int i = 0; i < sl.Count(); ++i) {
    auto it = FHdrFieldTab.find(sl[i]);
    if (it == FHdrFieldTab.end())
      FHdrFieldTab[sl[i]] = THdrField{-1, i + 1};
    else if (it->second.data_pos == 0)
      it->second.data_pos = i + 1;
  }
}

int32_t TFeatTypeConf::GetFeatTypeId(const std::string& name) const {
  auto it = FFullFeatList.find(name);
  return it == FFullFeatList.end() ? -1 : it->second;
}

int32_t TFeatTypeConf::GetFeatTypeIdOfText(std::string_view text) const {
  // Type texts are a few letters, upper-cased here on the stack; a longer
  // one goes the string's way.
  char up[64];
  // Exactly 64 bytes still fit, since the lookup passes the length and needs no terminator.
  if (text.size() > sizeof up) return GetFeatTypeId(core::AnsiUpperCaseN(text));
  core::AnsiUpperCaseInto(text, up);
  auto it = FFullFeatList.find(std::string_view(up, text.size()));
  return it == FFullFeatList.end() ? -1 : it->second;
}

int32_t TFeatTypeConf::GetHdrFieldIndex(const std::string& field_name,
                                        int32_t* data_field_index) const {
  auto it = FHdrFieldTab.find(field_name);
  if (it == FHdrFieldTab.end()) {
    *data_field_index = -1;
    return -1;
  }
  *data_field_index = it->second.data_pos - 1;
  return it->second.first_hdr_feat;
}

int32_t TFeatTypeConf::GetRubricatorFeatInfoId(int index) const {
  return static_cast<int32_t>(FRubrFeat.Objects(index));
}

int32_t TFeatTypeConf::GetRubricatorFeatInfoType(int index) const {
  return static_cast<int32_t>(FRubrFeatInfo.Objects(index));
}

int32_t TFeatTypeConf::FullFeatList2FileFeatIndex(int id) const {
  return id >= 0 && id <= kMaxFeatTypeId ? FFullFeatList2FileFeatIndex[static_cast<size_t>(id)]
                                         : -1;
}

std::vector<bool> TFeatTypeConf::GetFeatTypeSaveLen(bool full) const {
  std::vector<bool> a(FMaxFeatTypeId + 1u, full);
  if (!full) return a;
  // Both ids are within the vector because the built-ins always raise the maximum to at least 85.
  a[kFtLem] = false;
  a[kFtSlf] = false;
  for (const THdrFeat& h : FHdrFeat) a[h.FeatType] = false;
  return a;
}

std::vector<bool> TFeatTypeConf::GetFeatTypeSavePos(bool full) const {
  std::vector<bool> a(FMaxFeatTypeId + 1u, full);
  if (!full) return a;
  // Only header types declared as multiple keep their positions; SaveRank below likewise depends
  // on a second header name being given.
  for (const THdrFeat& h : FHdrFeat)
    if (!h.SavePoss) a[h.FeatType] = false;
  return a;
}

std::vector<bool> TFeatTypeConf::GetFeatTypeSaveRank(bool full) const {
  std::vector<bool> a(FMaxFeatTypeId + 1u, full);
  if (!full) return a;
  for (const THdrFeat& h : FHdrFeat)
    if (!h.SaveRank) a[h.FeatType] = false;
  return a;
}

std::vector<bool> TFeatTypeConf::GetFeatTypeSaveSent(bool full) const {
  std::vector<bool> a(FMaxFeatTypeId + 1u, full);
  if (!full) return a;
  for (const THdrFeat& h : FHdrFeat) a[h.FeatType] = false;
  return a;
}

std::vector<uint8_t> TFeatTypeConf::GetFeatTypeSync() const {
  std::vector<uint8_t> a(FMaxFeatTypeId + 1u, 0);
  for (uint16_t id : kSyncedBuiltIns)
    if (id < a.size()) a[id] = 1;
  for (const THdrFeat& h : FHdrFeat)
    if (h.SyncName == '1') a[h.FeatType] = 1;
  // For entity types any non-blank mark is enough, whereas header types need '1'.
  for (const TFileFeat& f : FFileFeat)
    if (!f.SyncName.empty()) a[f.FeatType] = 1;
  return a;
}

}  // namespace builder
