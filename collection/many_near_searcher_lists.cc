// The word lists and data-folder files a collection object loads: the
// clusterization folder, the annotation lists, the clustering replacements,
// the feature-type display names, the rubricator list, synonyms, stop words
// and the collection-wide deleted documents.
#include <algorithm>
#include <filesystem>

#include "collection/many_near_searcher.h"
#include "collection/replace_mask.h"
#include "collection/rubricator.h"
#include "collection/settings_keys.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/program_dir.h"
#include "core/stream.h"
#include "index/feat_id.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"

namespace collection {

namespace fs = std::filesystem;

namespace {

// The form with an error code is used so that an unreadable path counts as no file instead of
// throwing.
bool IsFile(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Loads a file's lines when it exists; false otherwise.
bool LoadIfExists(const std::string& fn, core::TStringList& sl) {
  if (!IsFile(fn)) return false;
  sl.LoadFromFile(fn);
  return true;
}

// "objectIndexFile.txt": a word, a blank or tab, a weight of digits, "." and
// ",". Returns false for a line without a positive weight.
bool ParseObjectIndexLine(const std::string& raw, std::string* word, int32_t* weight) {
  // The weight is cut off from the end, so the word itself may contain blanks: "red fox 1.5" gives
  // "red fox" and 15000, the weight being kept as a whole number of ten-thousandths.
  const std::string line = core::Trim(raw);
  size_t b = line.size();
  while (b > 0 && (std::isdigit(static_cast<unsigned char>(line[b - 1])) || line[b - 1] == '.' ||
                   line[b - 1] == ','))
    --b;
  // Refuses a line without a number, a line that is only a number, and one where the digits belong
  // to the word, such as "A4".
  if (b == line.size() || b == 0 || (line[b - 1] != ' ' && line[b - 1] != '\t')) return false;
  const double w = idx::StrToFloatDef2(line.substr(b), 0);
  // Written as a negation so that a value that is not a number is refused too.
  if (!(w > 0)) return false;
  *word = core::Trim(line.substr(0, b - 1));
  *weight = static_cast<int32_t>(core::Round(static_cast<long double>(w) * 10000));
  return true;
}

}  // namespace

// Without the folder nothing is changed, not even ClustDFactor. Inside it each file is optional.
void TManyNearSearcher::LoadClusterization() {
  const std::string dir = core::JoinPath(FBrommelDir, "Clusterization");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  core::TStringList sl;
  if (LoadIfExists(core::JoinPath(dir, "objectIndexFile.txt"), sl)) {
    for (int i = 0; i < sl.Count(); ++i) {
      std::string word;
      int32_t weight = 0;
      if (!ParseObjectIndexLine(sl[i], &word, &weight)) continue;
      int p;
      // A word listed twice keeps the weight of its last line.
      if (ClustObjectIndexFile.Find(word, &p))
        ClustObjectIndexFile.PutObjectAsInt(p, weight);
      else
        ClustObjectIndexFile.AddDbl(word, weight);
    }
  }
  if (LoadIfExists(core::JoinPath(dir, "StopWords.txt"), sl))
    for (int i = 0; i < sl.Count(); ++i) ClustStopList.Add(sl[i]);
  ClustDFactor = 1.0;
  if (LoadIfExists(core::JoinPath(dir, "config.ini"), sl))
    ClustDFactor = FloatKey(sl, "DFactor", 1.0, true);
}

// Needs FeatFindIndex to be open already: LoadAnnoWords turns words into ids through GetFeatId,
// which finds nothing without it, and the annotation lists would stay empty with no error.
void TManyNearSearcher::LoadDataLists() {
  LoadIfExists(core::JoinPath(FBrommelDir, "anno_bad_sent_beg.lst"), AnnoBadSentBeg);
  LoadIfExists(core::JoinPath(FBrommelDir, "anno_bad_sent_end.lst"), AnnoBadSentEnd);
  LoadIfExists(core::JoinPath(FBrommelDir, "anno_bad_sent_incl.lst"), AnnoBadSentInclude);
  core::TStringList sl;
  if (LoadIfExists(core::JoinPath(FBrommelDir, "repl_clust_reg.lst"), sl)) {
    for (int i = 0; i < sl.Count(); ++i) {
      if (sl[i].empty()) continue;
      // One bad pattern must not take the whole collection down: it is
      // reported and left out.
      try {
        // The expression is compiled before either list grows. A bad pattern throws here and
        // enters neither, so masks and texts keep matching positions.
        FReplaceMasks.push_back(TReplaceMask{sl[i], boost::regex(sl[i], boost::regex::perl)});
        CluterizationReplaceRegularMask.Add(sl[i]);
      } catch (const std::exception& e) {
        std::printf("repl_clust_reg.lst, line %d: bad regular expression skipped: %s\n", i + 1,
                    e.what());
      }
    }
  }
  LoadFeatsSyn();
  LoadAnnoWords("anno_plus_sent_word.lst", AnnoMustBeInSent);
  LoadAnnoWords("anno_minus_sent_word.lst", AnnoMustNotBeInSent);
  LoadAnnoWords("anno_mest.lst", AnnoMestoim);
  LoadIfExists(core::JoinPath(FBrommelDir, "classes.lst"), DocClasses);

  const std::string& b = FBaseUrl;
  const std::string& p = FBaseProtocol;
  // The base address is joined directly with "html/", so it has to end in a slash. An empty one
  // gives relative links.
  HeadInfoSL.Add("  <link rel=\"stylesheet\" href=\"" + b + "html/main.css\" type=\"text/css\"/>");
  HeadInfoSL.Add("  <link rel=\"stylesheet\" href=\"" + b +
                 "html/colorbox.css\" type=\"text/css\"/>");
  // The page script gets "/" when the base address is blank, while the links above and below use
  // the address as it stands.
  const std::string base = (b != "/" && core::Trim(b) != "") ? b : "/";
  HeadInfoSL.Add("  <script language=\"JavaScript\">base_url = \"" + base +
                 "\"; httpprotocol = \"" + p + "\";</script>");
  HeadInfoSL.Add("  <script src=\"" + b + "html/jquery.js\"></script>");
  HeadInfoSL.Add("  <script src=\"" + b + "html/main.js\"></script>");
  HeadInfoSL.Add("  <script src=\"" + b + "html/colorbox.js\"></script>");

  LoadIfExists(core::JoinPath(FBrommelDir, "rep_minus_incl.lst"), ReportBadInclude);
  LoadSynonyms(FSynFile);
  LoadStopList(FStopFile);
}

// Reads lines "stored name=display name" into tables for both directions. "author=Writer" makes
// GetFeatTypeName show WRITER for AUTHOR and lets GetFeatTypeId find AUTHOR from WRITER. Both
// sides are upper-cased, as the lookups expect.
void TManyNearSearcher::LoadFeatsSyn() {
  core::TStringList sl;
  if (!LoadIfExists(FeatsSynLstFileName, sl)) return;
  for (int i = 0; i < sl.Count(); ++i) {
    const std::string& line = sl[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string n = core::AnsiUpperCaseN(line.substr(0, eq));
    const std::string v = core::AnsiUpperCaseN(line.substr(eq + 1));
    int p;
    // Lines with this prefix describe rubricators and go to their own pair of lists; the five
    // characters of the prefix are cut off. The first line for a display name counts.
    if (n.rfind("RUBR/", 0) == 0) {
      if (!Rubricator.Find(v, &p)) {
        p = Rubricator.Add(v);
        RubricatorFull.Insert(p, n.substr(5));
      }
      continue;
    }
    // Only the first line for a stored name sets what is shown. Later ones still add further names
    // by which the type can be found.
    if (!MainFeatTypeSyn.Find(n, &p)) {
      p = MainFeatTypeSyn.Add(n);
      MainFeatTypeSynVal.Insert(p, v);
    }
    // Add returns the position of the new entry, and the partner value goes to the same position
    // in the second list. The pairs are matched by position alone, so both lists must always be
    // changed together.
    p = FeatTypesSynFull.Add(v);
    FeatTypesSynFullVal.Insert(p, n);
  }
}

void TManyNearSearcher::LoadAnnoWords(const std::string& file, core::TInt64List& out) {
  core::TStringList sl;
  if (!LoadIfExists(core::JoinPath(FBrommelDir, file), sl)) return;
  for (int i = 0; i < sl.Count(); ++i) {
    // A word is tried both as a lemma and as a word form, and each id found is stored together
    // with its type, since the same number may occur in both types.
    for (int32_t ft : {kLemFeatType, kFormFeatType}) {
      const int32_t id = GetFeatId(ft, sl[i]);
      if (id >= 0) out.Add(idx::Feat2Int64(static_cast<uint16_t>(ft), id));
    }
  }
}

// Type names are resolved through GetFeatTypeId, so FeatTypes and the synonyms of LoadFeatsSyn
// must be loaded before this is called.
void TManyNearSearcher::LoadRubricatorList() {
  core::TStringList sl;
  if (!LoadIfExists(core::JoinPath(FBrommelDir, "rubricator.lst"), sl)) return;
  for (int i = 0; i < sl.Count(); ++i) {
    const std::string& line = sl[i];
    const size_t eq = line.find('=');
    if (line.empty() || eq == std::string::npos || eq == 0) continue;
    const int32_t ft = GetFeatTypeId(line.substr(0, eq));
    int64_t num = 0;
    // Skips lines with an unknown type, a value that is not a whole number, or one outside 32
    // bits. Of several lines for one type the first is kept.
    if (ft < 0 || !core::TryStrToInt64(line.substr(eq + 1), &num) || num < INT32_MIN ||
        num > INT32_MAX)
      continue;
    int32_t p;
    if (!FRubricatorInfo.Find(ft, &p)) FRubricatorInfo.AddObject(ft, static_cast<intptr_t>(num));
  }
}

// Gathers lines "word - synonym" into one entry per word: "car - auto" and "car - vehicle" become
// "car" with "auto,vehicle". Synonyms and SynonymsList are matched by position.
void TManyNearSearcher::LoadSynonyms(const std::string& fn) {
  core::TStringList lines;
  if (fn.empty() || !LoadIfExists(fn, lines)) return;
  // Sorting brings the lines of one word together, so comparing with the previous word is enough
  // to group them.
  lines.Sort();
  core::TStringList groups;
  std::string last_word;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::string word = core::Trim(line.substr(0, dash));
    const std::string syn = core::Trim(line.substr(dash + 3));
    // The count is tested because last_word starts out empty and would equal an empty word in the
    // first line, when there is no group to extend.
    if (groups.Count() > 0 && word == last_word) {
      groups.Put(groups.Count() - 1, groups[groups.Count() - 1] + "," + syn);
    } else {
      groups.Add(word + "@" + syn);
      last_word = word;
    }
  }
  for (int i = 0; i < groups.Count(); ++i) {
    const std::string& g = groups[i];
    const size_t at = g.find('@');
    const std::string word = core::Trim(g.substr(0, at));
    const std::string text = core::Trim(g.substr(at + 1));
    int p;
    // Drops groups without a word or text. If a word forms a second group, the first one stands.
    if (word.empty() || text.empty() || Synonyms.Find(word, &p)) continue;
    p = Synonyms.Add(word);
    SynonymsList.Insert(p, text);
  }
}

// Replaces the list completely: an empty name or a missing file leaves no stop words at all.
void TManyNearSearcher::LoadStopList(const std::string& fn) {
  StopList.Clear();
  // Sorting is off while lines are added and switched on once at the end, instead of placing each
  // line separately.
  StopList.SetSorted(false);
  StopList.SetDuplicates(core::TDuplicates::dupIgnore);
  std::string name = core::Trim(fn);
  // A relative name is taken from the program folder, not from the current directory. A leading
  // slash or a drive such as "C:\" marks a full path.
  if (!name.empty() && name[0] != '/' && name.find(":\\") == std::string::npos)
    name = core::JoinPath(FProgramDir, name);
  core::TStringList lines;
  if (!name.empty()) LoadIfExists(name, lines);
  // Stored in upper case, so a word must be upper-cased before it is looked up.
  for (int i = 0; i < lines.Count(); ++i) StopList.Add(core::AnsiUpperCaseN(lines[i]));
  StopList.SetSorted(true);
  // Sorting keeps equal lines; the list answers lookups, so one of each.
  for (int i = StopList.Count() - 1; i > 0; --i)
    if (StopList[i] == StopList[i - 1]) StopList.Delete(i);
}

// Despite its name, replaces the former set instead of adding to it. A missing file leaves the
// current set in force.
void TManyNearSearcher::AddMinusDocs(const std::string& fn) {
  if (fn.empty() || !IsFile(fn)) return;
  auto ms = std::make_unique<core::TMemoryStream>();
  ms->LoadFromFile(fn);
  // The file is a row of 8-byte entries, so another length means it was cut or damaged. The check
  // comes before the assignment, and a bad file therefore leaves the former set in place.
  if (ms->Size() % 8 != 0)
    throw core::CorruptionError("Minus documents file \"" + fn + "\": length " +
                                std::to_string(ms->Size()) + " is not a multiple of 8");
  FMinusDocs = std::move(ms);
}

}  // namespace collection
