/*
 * Reads configuration files of "name=value" lines into parameter sets and keeps these sets in a
 * list. The TIniParam constructor loads the lines and passes them to ReadKeys, which looks up one
 * key after another; an exception there stops the reading, and the key in hand is recorded while
 * the fields already read keep their values. The order of keys matters, since general limits serve
 * as defaults for the entries of single rubricators. TIniParams builds one set per readable file,
 * finds sets by name or index and can rebuild them in place from the same files.
 */
#include "thematic/ini_params.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <limits>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "thematic/post_rubr.h"
#include "thematic/res_polysemy.h"

namespace thematic {

// Both messages are cp1251 bytes. This one is thrown when the TIniParams constructor could open
// none of its files, the next by CheckLoaded when the list is empty.
const char kNoIniFiles[] = "\xCD\xE5\xF2 ini-\xF4\xE0\xE9\xEB\xEE\xE2";
const char kIniNotLoaded[] =
    "Ini-\xF4\xE0\xE9\xEB\xFB \xED\xE5 \xE7\xE0\xE3\xF0\xF3\xE6\xE5\xED\xFB";

namespace {

// A rule set for an existing rule file; null when there is none or it did
// not load.
std::shared_ptr<TPostRubr> LoadRules(const std::string& RuleFile, const std::string& DicFile) {
  // With the error code a path that cannot be examined counts as no file instead of throwing. The
  // null result lets ApplyPostRubr fall back on the common rules.
  std::error_code ec;
  if (RuleFile.empty() || !std::filesystem::is_regular_file(RuleFile, ec)) return nullptr;
  auto rules = std::make_shared<TPostRubr>(RuleFile, DicFile);
  return rules->LoadFailed ? nullptr : rules;
}

// The value of the first line whose name (text before the first "=")
// equals key ignoring letter case; empty when there is none.
std::string Value(const core::TStringList& lines, std::string_view key) {
  const std::string want = core::AnsiUpperCaseN(key);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    // Only the first "=" separates, so "a=b=c" gives the value "b=c". Blanks around the name are
    // not removed and would prevent a match.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (core::AnsiUpperCaseN(std::string_view(line).substr(0, eq)) == want)
      return line.substr(eq + 1);
  }
  return {};
}

// Text that is no number and numbers outside 32 bits both give the default: 3000000000 yields def,
// not a wrapped value.
int32_t IntLenient(std::string_view v, int32_t def) {
  int64_t n = 0;
  if (!core::TryStrToInt64(v, &n) || n < INT32_MIN || n > INT32_MAX) return def;
  return static_cast<int32_t>(n);
}

// Unlike ReadFloat this neither turns a comma into a point nor throws; what cannot be read gives
// the default.
double NumberAsItStands(std::string_view v, double def) {
  long double d = 0;
  if (!core::TryStrToFloat(v, &d, '.')) return def;
  return static_cast<double>(d);
}

// Accepts exactly this spelling, whereas the two tests below ignore letter case: "true" is false
// here and true there. Changing the test used for a key changes which files switch it on.
bool FlagTrue(std::string_view v) { return v == "True"; }
bool FlagUpper(std::string_view v) { return core::AnsiUpperCaseN(v) == "TRUE"; }
bool FlagLower(std::string_view v) { return core::AnsiLowerCaseN(v) == "true"; }

// Sorted because InSorted does a binary search on the result.
void NumbersList(std::string_view v, core::TIntegerList& list) {
  list.SetCommaText(v);
  list.Sort();
}

// Needs an ascending list. For 2, 5, 9 and v = 9 the middle is 5, lo moves to 2 and the next probe
// hits. An empty list starts with hi = -1 and gives false.
bool InSorted(const core::TIntegerList& list, int32_t v) {
  int32_t lo = 0, hi = list.Count() - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t x = list.Get(mid);
    if (x == v) return true;
    if (x < v)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

// An entry matches when all its bits are set in domain: entry 6 matches 14 (14 & 6 = 6) but not 12
// (12 & 6 = 4). An entry of 0 matches every domain.
bool BitMaskMatch(const core::TIntegerList& list, int32_t domain) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    int32_t v = list.Get(i);
    if ((v & domain) == v) return true;
  }
  return false;
}

// A name that begins with "/" is a full path and is taken as it stands;
// anything else lies in the configuration's folder.
bool IsAbsolute(std::string_view name) { return !name.empty() && name[0] == '/'; }

std::string Resolve(const std::string& folder, const std::string& value) {
  if (IsAbsolute(value)) return value;
  return folder + "/" + value;
}

// The configuration's folder is tried first, then the name as it stands, which covers full paths
// and names relative to the current folder. If neither is a file, the list stays as it was and no
// error is raised.
void LoadKeywordFile(const std::string& folder, const std::string& raw, core::TStringList& list) {
  const std::string value = core::Trim(raw);
  if (value.empty()) return;
  const std::string beside = folder + "/" + value;
  if (std::filesystem::is_regular_file(beside)) {
    list.LoadFromFile(beside);
  } else if (std::filesystem::is_regular_file(value)) {
    list.LoadFromFile(value);
  }
}

// Collects every line with one of the three names, where Value would stop at the first. The
// enclosing "^" signs let a phrase begin or end with blanks: "^ ab^" gives " ab". Names are
// compared with letter case.
void MarkedPhrases(const core::TStringList& lines, TIniParam& p) {
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string_view name = std::string_view(line).substr(0, eq);
    std::string_view v = std::string_view(line).substr(eq + 1);
    // Fewer than three characters leave nothing between the two marks.
    if (v.size() < 3 || v.front() != '^' || v.back() != '^') continue;
    std::string inner(v.substr(1, v.size() - 2));
    if (name == "BadSentBeg")
      p.BadSentBeg.Add(inner);
    else if (name == "BadSentEnd")
      p.BadSentEnd.Add(inner);
    else if (name == "BadSentPosl")
      p.BadSentPosl.Add(inner);
  }
}

}  // namespace

// Commas are accepted as decimal signs, so "0,5" and "0.5" both give 0.5.
double TIniParam::ReadFloat(std::string_view Text) {
  std::string t(Text);
  for (char& c : t)
    if (c == ',') c = '.';
  return static_cast<double>(core::StrToFloat(t, '.'));
}

// Errors while loading or reading keys do not leave the constructor; they show in FailedKey_ and,
// in a console program, on the output.
TIniParam::TIniParam(const std::string& AFileName) {
  core::TStringList lines;
  try {
    lines.LoadFromFile(AFileName);
  } catch (const std::exception& e) {
    // Nothing was read: every field keeps its initial value.
    FailedKey_ = "(file)";
    if (core::IsConsoleProgram()) std::cout << AFileName << ": " << e.what() << std::endl;
    return;
  }
  // Declared outside the try block so that the handler can still name the key that ReadKeys was
  // working on.
  std::string key;
  try {
    ReadKeys(lines, AFileName, key);
  } catch (const std::exception& e) {
    FailedKey_ = key;
    if (core::IsConsoleProgram())
      std::cout << AFileName << ": " << key << ": " << e.what() << std::endl;
  }
  // Done after the handler, so the keyword lists are sorted even when reading stopped at a bad
  // key.
  KeyWordConc.Sort();
  KeyWordTE.Sort();
}

TIniParam::~TIniParam() = default;

// Fills the fields in a fixed order; after an exception all keys further down keep their initial
// values. Moving a key therefore changes what survives a faulty line.
void TIniParam::ReadKeys(const core::TStringList& L, const std::string& AFileName,
                         std::string& key) {
  // Notes the key before looking it up, for the error report. The name is copied into key, so the
  // c_str() of a temporary string may be passed in.
  auto text = [&](const char* k) {
    key = k;
    return Value(L, k);
  };
  // Number keys with a default: empty gives the default, anything else must
  // be a number.
  auto number = [&](const char* k, double def) {
    std::string v = text(k);
    return v.empty() ? def : ReadFloat(v);
  };
  // These two have no default: a missing key reaches the conversion as an empty string. The
  // lenient form below takes its default instead.
  auto required = [&](const char* k) { return ReadFloat(text(k)); };
  auto strict = [&](const char* k) { return core::StrToInt(text(k)); };
  auto lenient = [&](const char* k, int32_t def) { return IntLenient(text(k), def); };

  std::string v = text("ConfigName");
  ConfigName = v.empty() ? AFileName : v;
  // Set only once the file could be read; Reload skips a set whose FileName is empty.
  FileName = AFileName;
  // Relative names lie in the configuration's folder, or in the current
  // folder for a bare file name.
  std::string folder = core::ExtractFilePath(AFileName);
  // Resolve adds its own slash. A lone "/" is kept, as it would otherwise become empty and be
  // taken for the current folder on the next line.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) folder = std::filesystem::current_path().string();

  // The numbering must start at 1 and have no gap: with AnnotColor_1 and AnnotColor_3 only the
  // first is read. The four standard colours apply only when none is given.
  for (int n = 1;; ++n) {
    std::string c = text(("AnnotColor_" + std::to_string(n)).c_str());
    if (c.empty()) break;
    AnnotColors.Add(c);
  }
  if (AnnotColors.Count() == 0)
    for (const char* c : {"red", "green", "blue", "gray"}) AnnotColors.Add(c);
  AnnoAbzStr = text("AnnoAbzStr");
  if (AnnoAbzStr.empty()) AnnoAbzStr = "<BR>";
  v = core::AnsiUpperCaseN(text("Lang_In"));
  if (!v.empty()) {
    unsigned char c = static_cast<unsigned char>(v[0]);
    // Only the first letter counts, either Latin or its cp1251 Cyrillic lookalike (0xC5 for Е,
    // 0xC0 for А). Any other letter gives R, while an empty value leaves the initial setting.
    Lang_In = (c == 'E' || c == 0xC5) ? 'E' : (c == 'A' || c == 0xC0) ? 'A' : 'R';
  }
  HDRTag = text("HDRTag");
  Lang_Out = text("Lang_Out") == "E" ? 'E' : 'R';
  MjuLimit = number("MjuLimit", 1);
  LikenessHeaderCoef = number("LikenessHeaderCoef", 0.5);
  IdenticalHeaderBegLem = lenient("IdenticalHeaderBegLem", 5);
  MaxLemInQuote = lenient("MaxLemInQuote", 4);
  MaxSentWithMestSent = lenient("MaxSentWithMestSent", 0);
  // Zero stands for no limit; a missing or unreadable value arrives here as 0 too.
  if (MaxSentWithMestSent == 0) MaxSentWithMestSent = std::numeric_limits<int32_t>::max();
  WordPosForMestSent = lenient("WordPosForMestSent", 5);
  MestLems.SetCommaText(text("MestLems"));
  MestLems.Sort();
  PosDefFullLen = FlagLower(text("PosDefFullLen"));
  // On unless switched off: every value but "false", in any letter case, including a missing one,
  // gives true.
  AddHeaderInAnnotation = core::AnsiLowerCaseN(text("AddHeaderInAnnotation")) != "false";
  ShowLemInfoInCIF = FlagLower(text("ShowLemInfoInCIF"));
  // Must be read before the rubricator loop below, which takes it as the default for each
  // LowLimit_ key; the same goes for UpperRubrs.
  LowLimit = number("LowLimit", 0);
  MaxMainCenter = number("MaxMainCenter", 1);
  MaxMainLine = number("MaxMainLine", 0.8);
  MaxLocalCenter = number("MaxLocalCenter", 0.7);
  MaxLocalLine = number("MaxLocalLine", 0.5);
  MaxMentioned = number("MaxMentioned", 0.3);
  MaxAmbigious = NumberAsItStands(text("MaxAmbigious"), 0.02);
  TextRelStep = lenient("TextRelStep", 3);
  SentRelStep = lenient("SentRelStep", 7);
  MinAmbigious = NumberAsItStands(text("MinAmbigious"), 0);
  BitMask = FlagUpper(text("BitMask"));
  CheckForm = FlagUpper(text("CheckForm"));
  CenterBitMask = FlagUpper(text("CenterBitMask"));
  MainFreqFactor = required("MainFreqFactor");
  LocalFreqFactor = required("LocalFreqFactor");
  StopListParam = strict("StopListParam");
  NumbersList(text("Allowed Domains"), AllowedDomains);
  AllowedDomains.SetSorted(true);
  NumbersList(text("NoJunction Domain"), NoJunctionDomains);
  NumbersList(text("Center Allowed Domains"), CenterAllowedDomains);
  NumbersList(text("Irregular Textrelat Domains"), IrregularTextrelatDomains);
  // Only the low byte is kept, so 300 would become 44.
  EndOfSent = static_cast<uint8_t>(strict("EndOfSent") & 0xFF);
  Space = static_cast<uint8_t>(strict("Space") & 0xFF);
  Rel = FlagTrue(text("Rel"));
  StopList = FlagTrue(text("StopList"));
  AddThemes = FlagTrue(text("AddThemes"));
  ABZ_POS_INCREMENT = IntLenient(core::Trim(text("ABZ_POS_INCREMENT")), 0);
  XMLDataFile = FlagTrue(text("XMLDataFile"));
  OldType = FlagTrue(text("OldType"));
  UpperRubrs = FlagTrue(text("UpperRubrs"));
  ShowOut = FlagTrue(text("ShowOut"));
  ShowCIF = FlagTrue(text("ShowCIF"));
  TextRelBound = strict("TextRelBound");
  LoadKeywordFile(folder, text("KeyWordConc"), KeyWordConc);
  LoadKeywordFile(folder, text("KeyWordTE"), KeyWordTE);
  v = core::Trim(text("MaxAnno"));
  // "20%" sets the percent flag and leaves 20. The sign has to be erased before the conversion,
  // which would otherwise fall back to -1.
  MaxAnnoPercent = v.find('%') != std::string::npos;
  std::erase(v, '%');
  MaxAnno = IntLenient(v, -1);

  // The ids are sorted first, so RubricatorDets follows their ascending order and entry i belongs
  // to Rubricators.Get(i).
  NumbersList(text("Rubricators"), Rubricators);
  for (int32_t i = 0; i < Rubricators.Count(); ++i) {
    RubricatorDet d;
    d.RubricatorId = Rubricators.Get(i);
    const std::string n = std::to_string(d.RubricatorId);
    d.Hierarchy = FlagTrue(text(("Hierarchy_" + n).c_str()));
    d.RName = text(("RName_" + n).c_str());
    d.REngName = text(("REngName_" + n).c_str());
    d.LowLimit = NumberAsItStands(text(("LowLimit_" + n).c_str()), LowLimit);
    std::string up = text(("UpperRubrs_" + n).c_str());
    // An empty value inherits the general flag; any other text decides for itself, with only
    // "true" in any letter case giving true.
    d.UpperRubrs = up.empty() ? UpperRubrs : FlagUpper(up);
    std::string rules = text(("PostRubrFile_" + n).c_str());
    if (!rules.empty()) {
      d.PostRubrFileName = Resolve(folder, rules);
      std::string dic = text(("PostRubrDic_" + n).c_str());
      if (!dic.empty()) d.PostRubrDicName = Resolve(folder, dic);
      d.PostRubr = LoadRules(d.PostRubrFileName, d.PostRubrDicName);
    }
    RubricatorDets.push_back(std::move(d));
  }
  // MarkedPhrases does its own look-up and does not go through text, so the key for a possible
  // error report is set by hand.
  key = "BadSentBeg";
  MarkedPhrases(L, *this);

  v = text("StopListFile");
  StopListFile = v.empty() ? folder + "/" : Resolve(folder, v);
  // The stop list is opened only when the flag read above is on; otherwise just its name is
  // stored.
  if (StopList) {
    StopIds.LoadFromFile(StopListFile);
    StopIds.Sort();
  }
  v = text("VocsDir");
  if (!v.empty()) {
    VocsDir = Resolve(folder, v);
    if (VocsDir.size() > 1 && VocsDir.back() == '/') VocsDir.pop_back();
  }
  v = text("VocsType");
  VocsType = v == "AliaseWork" ? 2 : v == "AliaseLoadIndex" ? 1 : 0;
  VocsPassPhrase = text("VocsPassPhrase");
  // Each of the three polysemy names is decided on its own.
  std::string ini = text("ResPolysIni"), dll = text("ResPolysDLL"), dic = text("ResPolysDic");
  // A single missing name leaves all three fields unset and creates no polysemy object.
  if (!ini.empty() && !dll.empty() && !dic.empty()) {
    ResPolysIniName = Resolve(folder, ini);
    ResPolysDLLName = Resolve(folder, dll);
    ResPolysDicName = Resolve(folder, dic);
    // Caught here rather than in the constructor, so a failure costs only this object: the keys
    // below are still read and FailedKey_ is not set.
    try {
      ResPolysemy =
          std::make_shared<TOutResPolysemy>(ResPolysIniName, ResPolysDLLName, ResPolysDicName);
    } catch (const std::exception& e) {
      if (core::IsConsoleProgram()) std::cout << AFileName << ": " << e.what() << std::endl;
    }
  }
  v = text("PostRubrFile");
  if (!v.empty()) {
    PostRubrFileName = Resolve(folder, v);
    std::string d = text("PostRubrDic");
    if (!d.empty()) PostRubrDicName = Resolve(folder, d);
    PostRubr = LoadRules(PostRubrFileName, PostRubrDicName);
  }
  key.clear();
}

// Applies one rule set at most: that of the rubricator at this position (an index into
// RubricatorDets, not an id) or, if the index is out of range or it has no rules, the common one.
// With neither, nothing is called.
void TIniParam::ApplyPostRubr(core::TIntegerList& RubricIds, core::TIntegerList& RubricRanks,
                              int32_t RubricatorIndex) const {
  const TPostRubr* rules = nullptr;
  if (RubricatorIndex >= 0 && RubricatorIndex < static_cast<int32_t>(RubricatorDets.size()))
    rules = RubricatorDets[static_cast<size_t>(RubricatorIndex)].PostRubr.get();
  if (rules == nullptr) rules = PostRubr.get();
  if (rules != nullptr) (void)rules->Apply(RubricIds, RubricRanks);
}

// BitMask switches the meaning of the list entries from exact numbers to bit patterns. The centre
// test below has its own switch, and the junction test compares exact numbers only.
bool TIniParam::IsAllowedDomain(int32_t Domain) const {
  return BitMask ? BitMaskMatch(AllowedDomains, Domain) : InSorted(AllowedDomains, Domain);
}

bool TIniParam::IsCenterAllowedDomain(int32_t Domain) const {
  return CenterBitMask ? BitMaskMatch(CenterAllowedDomains, Domain)
                       : InSorted(CenterAllowedDomains, Domain);
}

bool TIniParam::IsNoJunctionDomain(int32_t Domain) const {
  return InSorted(NoJunctionDomains, Domain);
}

// ---- TIniParams.

TIniParams::TIniParams(std::string_view ListText) {
  size_t p = 0;
  // "a;b" gives "a" from 0, "b" from 2, then p = 4 passes the size 3 and ends the loop. Empty
  // pieces, such as those between \r and \n, are skipped. Names that cannot be opened are passed
  // over silently as long as at least one set is created.
  while (p <= ListText.size()) {
    size_t e = ListText.find_first_of(";\r\n", p);
    if (e == std::string_view::npos) e = ListText.size();
    std::string name(ListText.substr(p, e - p));
    if (!name.empty()) AddParam(name);
    p = e + 1;
  }
  if (Items.empty()) throw core::Exception(kNoIniFiles);
}

TIniParams::~TIniParams() = default;

// Returns the index of the new set, or -1. A readable file is added even when one of its keys was
// bad, because the TIniParam constructor keeps such errors to itself.
int32_t TIniParams::AddParam(const std::string& FileName) {
  // An unreadable file counts as a missing one.
  if (FileName.empty() || !std::filesystem::is_regular_file(FileName) ||
      access(FileName.c_str(), R_OK) != 0)
    return -1;
  Items.push_back(std::make_unique<TIniParam>(FileName));
  return static_cast<int32_t>(Items.size()) - 1;
}

void TIniParams::CheckLoaded() const {
  if (Items.empty()) throw core::Exception(kIniNotLoaded);
}

// An unknown name gives the first set, so the result is never null; an empty list throws.
// FindParamByName is the form that reports a miss with null.
TIniParam* TIniParams::GetParamByName(std::string_view Name) const {
  CheckLoaded();
  TIniParam* p = FindParamByName(Name);
  return p != nullptr ? p : Items[0].get();
}

TIniParam* TIniParams::FindParamByName(std::string_view Name) const {
  // Exact comparison, letter case included; of several sets with one name the first added wins.
  for (const auto& p : Items)
    if (p->ConfigName == Name) return p.get();
  return nullptr;
}

// An index out of range gives null, but an empty list throws for any index.
TIniParam* TIniParams::GetParamByIndex(int32_t Index) const {
  CheckLoaded();
  if (Index < 0 || Index >= Count()) return nullptr;
  return Items[Index].get();
}

// Rebuilds each set in its old place, so indexes stay valid, but pointers handed out earlier by
// the Get and Find methods dangle once their set is replaced. A set whose file is gone or
// unreadable stays as it is. After -1 the sets before the failing one are already new and the rest
// are still old.
int32_t TIniParams::Reload() {
  try {
    for (auto& p : Items) {
      const std::string name = p->FileName;
      if (name.empty() || !std::filesystem::is_regular_file(name) ||
          access(name.c_str(), R_OK) != 0)
        continue;
      p = std::make_unique<TIniParam>(name);
    }
  } catch (...) {
    return -1;
  }
  return 0;
}

}  // namespace thematic
