/*
 * Turns the key=value lines of an index description into flags, sorted lists and per-type tables.
 * Both constructors end in Build, which first reads the single keys with defaults for bad values,
 * then walks the lines for the repeatable keys, and last derives the tables indexed by type number
 * from the collected FeatTypes and DefFeatTypeRead. In the repeatable lines a bad number or
 * missing field throws, except in CLASSES, where the item is skipped. FeatTypes stays ascending
 * and its companion lists share its positions, so an index from FeatTypeIndex fits them as well.
 */
#include "index/descr_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "index/text/text_scan.h"

namespace idx {
namespace {

// Integer of a text as the runtime converts it: leading blanks allowed,
// nothing after the digits.
bool ParseInt64(std::string_view s, int64_t* out) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // from_chars accepts a minus sign but no plus, so the plus is removed by hand.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  // The whole text must be used up: " 12" gives 12, but "12 " fails, which is why several callers
  // trim first. Overflow fails through ec.
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

int64_t IntDef(std::string_view s, int64_t def) {
  int64_t v;
  return ParseInt64(s, &v) ? v : def;
}

int32_t IntOrThrow(std::string_view s) {
  int64_t v;
  // Parsing in 64 bits first lets 3000000000 be rejected here instead of wrapping to a negative
  // number.
  if (!ParseInt64(s, &v) || v < INT32_MIN || v > INT32_MAX)
    throw core::ConvertError("'" + std::string(s) + "' is not a valid integer value");
  return static_cast<int32_t>(v);
}

// The value's fields at commas, untrimmed, without quote handling.
std::vector<std::string> SplitCommas(std::string_view s) {
  core::TStringList sl;
  DelimTextToSL(s, sl, ',', false, '"');
  std::vector<std::string> out;
  for (int i = 0; i < sl.Count(); ++i) out.push_back(sl[i]);
  return out;
}

const std::string& Field(const std::vector<std::string>& f, size_t i) {
  if (i >= f.size()) throw core::ListError("List index (" + std::to_string(i) + ") out of bounds");
  return f[i];
}

void InsertSorted(std::vector<int32_t>& v, int32_t x) {
  auto it = std::lower_bound(v.begin(), v.end(), x);
  // Keeps v ascending and free of duplicates: adding 4 to {3, 5} gives {3, 4, 5}, adding 5 changes
  // nothing.
  if (it == v.end() || *it != x) v.insert(it, x);
}

}  // namespace

TDescrFile::TDescrFile(const std::string& index_dir) {
  core::TStringList sl;
  const std::string fn = index_dir + "/" + kIdxDescrFileName;
  sl.LoadFromFile(fn);
  // Every writer puts the version and the packing in it: an empty file is a
  // cut or emptied one, which would read as an index of packing 0.
  if (sl.Count() == 0)
    throw core::CorruptionError("Damaged index file \"" + fn + "\": it is empty");
  Build(sl, index_dir);
}

TDescrFile::TDescrFile(const core::TStringList& sl, const std::string& index_dir) {
  Build(sl, index_dir);
}

int TDescrFile::FeatTypeIndex(int32_t feat_type) const {
  auto it = std::lower_bound(FeatTypes.begin(), FeatTypes.end(), feat_type);
  return it != FeatTypes.end() && *it == feat_type ? static_cast<int>(it - FeatTypes.begin()) : -1;
}

void TDescrFile::Build(const core::TStringList& sl, const std::string& index_dir) {
  // Both lists must be sorted before the first Find and AddObject below, which rely on that order.
  DocDataFieldInfo.SetSorted(true);
  Zones.SetSorted(true);
  DescrSL.AddStrings(sl);
  FMaxDocId = IntDef(DescrSL.Values("MAX_DOC_ID"), 0);
  auto flag = [&](const char* key) { return core::Trim(DescrSL.Values(key)) == "1"; };
  Has_Feat_Sent = flag("HAS_FEAT_SENT");
  Has_Feat_Len = flag("HAS_FEAT_LEN");
  Has_Feat_Pos = flag("HAS_FEAT_POS");
  Has_Feat_Rank = flag("HAS_FEAT_RANK");
  // Only a value that reads as 0 clears its bit: an absent key keeps it.
  DefFeatTypeRead = 15;
  // Each key owns one bit of the mask; with only HAS_FEAT_LEN=0 the 15 becomes 7.
  if (IntDef(DescrSL.Values("HAS_FEAT_SENT"), 1) == 0) DefFeatTypeRead &= ~4;
  if (IntDef(DescrSL.Values("HAS_FEAT_LEN"), 1) == 0) DefFeatTypeRead &= ~8;
  if (IntDef(DescrSL.Values("HAS_FEAT_POS"), 1) == 0) DefFeatTypeRead &= ~2;
  if (IntDef(DescrSL.Values("HAS_FEAT_RANK"), 1) == 0) DefFeatTypeRead &= ~1;
  FIndexPack = static_cast<int32_t>(IntDef(core::Trim(DescrSL.Values("INDEX_SENT_PACK")), 0));
  const std::string feat_type_size = DescrSL.Values("FEAT_TYPE_SIZE");
  if (IntDef(core::Trim(feat_type_size), 0) != 2 && core::IsConsoleProgram()) {
    std::printf("Warning! FeatTypeIndex: %s; FeatTypeSrch: 2; %s\n", feat_type_size.c_str(),
                index_dir.c_str());
    std::fflush(stdout);
  }
  DocTextInStrDat = DescrSL.Values("DOC_TEXT_IN_INDEX") == "1";
  // An absent key counts as true here, whereas DOC_TEXT_IN_INDEX above must be exactly "1".
  FileNameInStrDat = DescrSL.Values("HAS_LOAD_DOC_FILENAME") != "0";
  FVersion = static_cast<int32_t>(IntDef(DescrSL.Values("VERSION"), 0));

  std::vector<int32_t> overrides;  // parallel to FeatTypes
  for (int i = 0; i < DescrSL.Count(); ++i) {
    const std::string& line = DescrSL[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view name(line.data(), eq);
    if (name != "ZONE" && name != "CLASSES" && name != "DOC_DATA_FIELD" && name != "FEAT_TYPE")
      continue;
    const std::vector<std::string> f = SplitCommas(std::string_view(line).substr(eq + 1));
    if (name == "ZONE" || name == "DOC_DATA_FIELD") {
      core::TStringList& list = name == "ZONE" ? Zones : DocDataFieldInfo;
      const std::string& item = Field(f, 1);
      const int32_t number = IntOrThrow(Field(f, 0));
      int at;
      // The first line with a given name wins; later duplicates are dropped, though their number
      // must still be valid.
      if (!list.Find(item, &at)) list.AddObject(item, number);
    } else if (name == "CLASSES") {
      for (const std::string& item : f) {
        const size_t br = item.find('[');
        if (br == std::string::npos) continue;
        // The class number stands before the bracket: "12[abc]" gives 12. A bad number becomes -1
        // and is skipped.
        const int64_t id = IntDef(std::string_view(item).substr(0, br), -1);
        if (id >= 0 && id <= INT32_MAX) InsertSorted(DocClasses, static_cast<int32_t>(id));
      }
    } else {
      const int32_t t = IntOrThrow(Field(f, 0));
      // The highest type sets the size of the tables built below, so this bound also limits their
      // memory.
      if (t < 0 || t > kMaxFeatType)
        throw core::CorruptionError("FEAT_TYPE " + std::to_string(t) + " outside 0.." +
                                    std::to_string(kMaxFeatType) + " in the description of \"" +
                                    index_dir + "\"");
      const std::string& type_name = Field(f, 1);
      auto it = std::lower_bound(FeatTypes.begin(), FeatTypes.end(), t);
      if (it != FeatTypes.end() && *it == t) continue;
      // The position is taken before the insert, which invalidates the iterator. Inserting at the
      // same k in all four lists keeps them parallel.
      const auto k = it - FeatTypes.begin();
      FeatTypes.insert(it, t);
      FeatTypeNames.insert(FeatTypeNames.begin() + k, type_name);
      FeatTypeDopInd.insert(FeatTypeDopInd.begin() + k, f.size() >= 3 ? f[2] : std::string());
      overrides.insert(overrides.begin() + k, -1);
      if (type_name.size() > 4 && type_name.compare(type_name.size() - 4, 4, "*HDR") == 0)
        InsertSorted(HdrFeatTypes, t);
      // An override that is not a number becomes -1, the same as having none.
      if (f.size() > 3 && !core::Trim(f[3]).empty())
        overrides[static_cast<size_t>(k)] = static_cast<int32_t>(IntDef(core::Trim(f[3]), -1));
    }
  }
  if (FeatTypes.empty()) return;
  // The last element is the greatest, so types {2, 30} give 31 entries; numbers without a line of
  // their own keep the defaults.
  const size_t size = static_cast<size_t>(FeatTypes.back()) + 1;
  IsHdrFeatType.assign(size, false);
  ReadFeatTypeConf.assign(size, DefFeatTypeRead);
  for (int32_t t : HdrFeatTypes) IsHdrFeatType[static_cast<size_t>(t)] = true;
  // Lemmas and word forms store no length unless their line says otherwise.
  for (size_t t : {size_t{10}, size_t{30}})
    if (t < size) ReadFeatTypeConf[t] &= ~8;
  // Overrides come last so that they beat the cleared length bit: with a default of 15, type 10
  // ends as 7, but as 15 if its line says 15.
  for (size_t k = 0; k < FeatTypes.size(); ++k)
    if (overrides[k] >= 0) ReadFeatTypeConf[static_cast<size_t>(FeatTypes[k])] = overrides[k];
}

}  // namespace idx
