/*
 * Loads word and phrase lists from text files and uses them to mask lemmas around marker words in
 * a PLM text. The constructor fills sorted word lists with arrays running parallel to them, and
 * stores each phrase list as a tree whose nodes link by index. Look-ups find a word's position in
 * its sorted list and read the arrays at that position, so a list and its arrays must grow
 * together. ApplyMinusBeg asks IsMinusBeg for a marker and MatchMinusNotUseTE for a phrase that
 * cancels it, then masks the neighbouring words through MaskLines.
 */
#include "thematic/geo_lists.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iostream>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/plm_file.h"
#include "thematic/le_index.h"

namespace thematic {

namespace {

// "ReplTE.lst: нет "!" в строке: "
const char kReplTENoMark[] = "ReplTE.lst: \xED\xE5\xF2 \"!\" \xE2 \xF1\xF2\xF0\xEE\xEA\xE5: ";

bool Exists(const std::string& path) { return std::filesystem::is_regular_file(path); }

// A missing file reads as an empty list, so the loaders simply loop over nothing instead of
// failing.
core::TStringList ReadLines(const std::string& path) {
  core::TStringList l;
  if (Exists(path)) l.LoadFromFile(path);
  return l;
}

// The order matters beyond look-up: Add returns the place where a word went in, and the parallel
// arrays insert their entry at that same place.
core::TStringList SortedList() {
  core::TStringList l;
  l.SetSorted(true);
  l.SetDuplicates(core::TDuplicates::dupIgnore);
  return l;
}

// Loads a plain word list: lines unchanged, a repeated line dropped.
void LoadWordList(core::TStringList& list, const std::string& path) {
  core::TStringList lines = ReadLines(path);
  for (int i = 0; i < lines.Count(); ++i) list.Add(lines[i]);
}

// One word takes LemCountVar rows from t on, one per lemma, and every one of them is overwritten.
// Setting LemmaStr twice changes nothing, but each call with markForm appends one more "*" to the
// form. The count is cut at the end of the text.
void MaskLines(core::TPLMFile& Plm, int32_t t, bool markForm) {
  const int32_t n = Plm.GetPlmStrs(t)->LemCountVar;
  for (int32_t j = 0; j < n && t + j < Plm.Count(); ++j) {
    core::TPLMStr* r = Plm.GetPlmStrs(t + j);
    r->LemmaStr = "*";
    if (markForm) r->UpperFirstStr += '*';
  }
}

// The count test guarantees that MaskLines, called on such a row, changes at least one row.
bool IsWord(const core::TPLMFile& Plm, int32_t t) {
  return Plm.GetPropIsLemma(t) && Plm.GetPlmStrs(t)->LemCountVar > 0;
}

}  // namespace

// ---- Phrase trees.

void TGeoPhraseList::AddGeoPhrase(std::string_view Line) {
  // Adding "A B" to an empty tree gives record 0 as root of A (level 1), record 1 as root of B
  // (level 0, since B begins no phrase) and record 2 as the level 2 node of B below record 0, with
  // its own index as EndIdx. Count stays equal to the size of Tree, so it doubles as the index of
  // the next record.
  std::string rest = core::Trim(Line);
  int32_t i = 1;
  int32_t prev = -1;
  while (!rest.empty()) {
    std::string word;
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos) {
      word = rest;
      rest.clear();
    } else {
      word = core::Trim(std::string_view(rest).substr(0, blank));
      rest = core::Trim(std::string_view(rest).substr(blank + 1));
    }
    int at = 0;
    // A word new to the list gets its number and root record whatever its place in the phrase. The
    // number is the list size after the Add and never changes, while the position in Words shifts
    // as other words are inserted before it; tree nodes therefore hold the number.
    if (!Words.Find(word, &at)) {
      at = Words.Add(word);
      const int32_t num = Words.Count();
      WordNums.insert(WordNums.begin() + at, num);
      Roots.insert(Roots.begin() + at, Count);
      TWrdInfo root;
      root.WordNum = num;
      Tree.push_back(root);
      ++Count;
    }
    const int32_t r = Roots[static_cast<size_t>(at)];
    const int32_t w = WordNums[static_cast<size_t>(at)];
    int32_t node;
    if (i == 1) {
      TWrdInfo& root = Tree[static_cast<size_t>(r)];
      // Level 0 means the root was made for a word met later in a phrase; now that the word begins
      // one, the root is promoted. A root already at level 1 keeps its children and its end mark.
      if (root.Level == 0) {
        root.Level = 1;
        root.EndIdx = root.FirstChild = root.NextSibling = -1;
      }
      if (rest.empty()) root.EndIdx = r;
      node = r;
    } else {
      TWrdInfo fresh;
      fresh.Level = static_cast<uint8_t>(i);
      fresh.WordNum = w;
      node = Tree[static_cast<size_t>(prev)].FirstChild;
      // With no child yet, the fresh node becomes the first child, and the two tests below then
      // find it at once. Tree is indexed anew after each push_back because growth may move the
      // records.
      if (node == -1) {
        node = Count++;
        Tree.push_back(fresh);
        Tree[static_cast<size_t>(prev)].FirstChild = node;
      }
      // Stops at the sibling with the same word or at the last one, after which a new node is
      // chained. Phrases with a common beginning thus share nodes.
      while (Tree[static_cast<size_t>(node)].WordNum != w &&
             Tree[static_cast<size_t>(node)].NextSibling != -1)
        node = Tree[static_cast<size_t>(node)].NextSibling;
      if (Tree[static_cast<size_t>(node)].WordNum != w) {
        const int32_t added = Count++;
        Tree.push_back(fresh);
        Tree[static_cast<size_t>(node)].NextSibling = added;
        node = added;
      }
      if (rest.empty()) Tree[static_cast<size_t>(node)].EndIdx = node;
    }
    prev = node;
    ++i;
  }
}

// A word that begins no phrase still yields its root here, so a result other than -1 is no match
// by itself: the caller has to look at EndIdx and FirstChild.
int32_t TGeoPhraseList::FindGeoStep(int32_t Parent, std::string_view Word) const {
  int at = 0;
  if (!Words.Find(Word, &at)) return -1;
  if (Parent == -1) return Roots[static_cast<size_t>(at)];
  const int32_t w = WordNums[static_cast<size_t>(at)];
  for (int32_t n = Tree[static_cast<size_t>(Parent)].FirstChild; n != -1;
       n = Tree[static_cast<size_t>(n)].NextSibling)
    if (Tree[static_cast<size_t>(n)].WordNum == w) return n;
  return -1;
}

std::string TGeoPhraseList::Describe() const {
  std::string s;
  for (int32_t i = 0; i < Count; ++i) {
    const TWrdInfo& n = Tree[static_cast<size_t>(i)];
    if (i) s += ' ';
    s += std::to_string(i) + ":" + std::to_string(n.Level) + "/" + std::to_string(n.EndIdx) + "/" +
         std::to_string(n.WordNum) + "/" + std::to_string(n.FirstChild) + "/" +
         std::to_string(n.NextSibling);
  }
  return s;
}

// ---- Loading.

TGeoLists::TGeoLists(const std::string& GeoDir)
    : MinusBegWords(SortedList()),
      ReplTEWords(SortedList()),
      ReplVerb(SortedList()),
      ReplNoun(SortedList()),
      ReplPlusWord(SortedList()) {
  // This must precede the first AddGeoPhrase, which relies on the sorted order for Find and for
  // its insert positions.
  MinusTE.Words = SortedList();
  ReplMinusTE.Words = SortedList();
  MinusNotUseTE.Words = SortedList();
  const std::string dir = GeoDir + "/";
  LoadWordList(ReplVerb, dir + "ReplVerb.lst");
  LoadWordList(ReplNoun, dir + "ReplNoun.lst");
  LoadWordList(ReplPlusWord, dir + "ReplPlusWord.lst");
  ReadReplTE(dir + "ReplTE.lst");
  ReplTEIndex = std::make_unique<TWordIndex>(ReplTEWords, 1024);
  // Without both files the masking lists stay empty and MinusBegIndex stays null, which IsMinusBeg
  // answers with false. The replacement lists above are loaded before this test and work either
  // way.
  if (!Exists(dir + "MinusBeg.lst") || !Exists(dir + "MinusTE.lst")) return;
  MinusTE.Tree.reserve(10000);
  ReplMinusTE.Tree.reserve(1000);
  MinusNotUseTE.Tree.reserve(1000);
  auto phrases = [&](TGeoPhraseList& list, const char* name) {
    core::TStringList lines = ReadLines(dir + name);
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string line = core::Trim(lines[i]);
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      // The level of a node is one byte; a longer line would wrap it and
      // hang its tail under the wrong words.
      int32_t words = 0;
      for (size_t p = 0; p < line.size();) {
        while (p < line.size() && line[p] == ' ') ++p;
        if (p >= line.size()) break;
        ++words;
        while (p < line.size() && line[p] != ' ') ++p;
      }
      // A line of exactly 255 words is still taken; with 256 the level of the last node would wrap
      // to 0, the mark of a root that begins no phrase.
      if (words > kMaxGeoPhraseWords) continue;
      list.AddGeoPhrase(core::AnsiUpperCaseN(line));
    }
  };
  phrases(MinusTE, "MinusTE.lst");
  phrases(MinusNotUseTE, "MinusNotUseTE.lst");
  phrases(ReplMinusTE, "ReplMinusTE.lst");
  ReadMinusBeg(dir + "MinusBeg.lst");
  MinusBegIndex = std::make_unique<TWordIndex>(MinusBegWords, 4096);
}

TGeoLists::~TGeoLists() = default;

// Reads lines of the form name=number!text: "abc=12!xyz" stores the upper-cased name, 12 and
// "xyz". Blank names and names starting with "#" or ";" are passed over.
void TGeoLists::ReadReplTE(const std::string& Path) {
  core::TStringList lines = ReadLines(Path);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    const std::string name = core::Trim(
        eq == std::string::npos ? std::string_view(line) : std::string_view(line).substr(0, eq));
    if (name.empty() || name[0] == '#' || name[0] == ';') continue;
    const std::string key = core::AnsiUpperCaseN(name);
    int at = 0;
    // The first accepted line for a name wins. A line rejected below for its missing "!" does not
    // claim the name, so a later line may still supply it.
    if (ReplTEWords.Find(key, &at)) continue;
    const std::string value =
        eq == std::string::npos ? std::string() : core::Trim(std::string_view(line).substr(eq + 1));
    const size_t mark = value.find('!');
    if (mark == std::string::npos) {
      if (core::IsConsoleProgram()) std::cout << kReplTENoMark << line << std::endl;
      continue;
    }
    int64_t parsed = 0;
    const int32_t num = core::TryStrToInt64(value.substr(0, mark), &parsed) &&
                                parsed >= INT32_MIN && parsed <= INT32_MAX
                            ? static_cast<int32_t>(parsed)
                            : -1;
    // All three containers take the entry at the same position; leaving one out would shift every
    // later look-up.
    at = ReplTEWords.Add(key);
    ReplTENums.insert(ReplTENums.begin() + at, num);
    ReplTETexts.Insert(at, value.substr(mark + 1));
  }
}

void TGeoLists::ReadMinusBeg(const std::string& Path) {
  core::TStringList lines = ReadLines(Path);
  for (int i = 0; i < lines.Count(); ++i) {
    std::string word = core::Trim(lines[i]);
    // A lone "." would leave an empty word once its dot is removed.
    if (word.empty() || word == ".") continue;
    word = core::AnsiUpperCaseN(word);
    int32_t dot = 0;
    // A final dot is cut off and kept as a flag, because the text holds the dot in a row of its
    // own: "ab." is stored as "AB" with 1, "ab" as "AB" with 0.
    if (word.back() == '.') {
      word.pop_back();
      dot = 1;
    }
    int at = 0;
    if (MinusBegWords.Find(word, &at)) {
      MinusBegDots[static_cast<size_t>(at)] = dot;  // the last line wins
      continue;
    }
    at = MinusBegWords.Add(word);
    MinusBegDots.insert(MinusBegDots.begin() + at, dot);
  }
}

// ---- Look-ups.

bool TGeoLists::Has(const core::TStringList& List, std::string_view Word) {
  int at = 0;
  return List.Find(Word, &at);
}

bool TGeoLists::IsMinusBeg(std::string_view Word, bool& NeedsDot) {
  // The index only tells whether the word is known; its position, needed for the dot flag, comes
  // from the sorted list.
  if (!MinusBegIndex || !MinusBegIndex->Contains(Word)) return false;
  int at = 0;
  if (!MinusBegWords.Find(Word, &at)) return false;
  NeedsDot = MinusBegDots[static_cast<size_t>(at)] == 1;
  return true;
}

// Tries each lemma of the word at or after Pos as the next step below Parent and returns the row
// where the last word of the farthest-reaching phrase starts, or -1. Rows that are no lemma are
// skipped between words. The recursion continues behind all lemmas of the current word: a word at
// row 5 with 2 lemmas resumes at row 7.
int32_t TGeoLists::MatchMinusNotUseTE(int32_t Parent, int32_t Pos,
                                      const core::TPLMFile& Plm) const {
  int32_t p = std::max(Pos, 0);
  while (p < Plm.Count() && !Plm.GetPropIsLemma(p)) ++p;
  if (p >= Plm.Count()) return -1;
  int32_t result = -1;
  const int32_t n = Plm.GetPlmStrs(p)->LemCountVar;
  for (int32_t j = 0; j < n && p + j < Plm.Count(); ++j) {
    const int32_t node = MinusNotUseTE.FindGeoStep(Parent, Plm.GetPlmStrs(p + j)->LemmaStr);
    if (node == -1) continue;
    const TWrdInfo& info = MinusNotUseTE.Tree[static_cast<size_t>(node)];
    // A phrase may end here and also go on; the longer match replaces this one when the recursion
    // finds it.
    if (info.EndIdx != -1 && p >= result) result = p;
    if (info.FirstChild != -1) {
      const int32_t r = MatchMinusNotUseTE(node, p + n, Plm);
      if (r >= result) result = r;
    }
  }
  return result;
}

// Walks back from the row before Pos and tests a phrase start at each counted word, nearest first.
// Only the start has to lie before Pos; the phrase may run past it. The test comes before the
// count, so one word is tried even when MaxWords is 0.
bool TGeoLists::HasMinusNotUseTEBefore(int32_t Pos, int32_t MaxWords,
                                       const core::TPLMFile& Plm) const {
  int32_t counted = 0;
  for (int32_t t = std::min(Pos, Plm.Count()) - 1; t >= 0; --t) {
    if (!Plm.GetPropIsLemmaOnly(t)) continue;
    if (MatchMinusNotUseTE(-1, t, Plm) != -1) return true;
    if (++counted >= MaxWords) return false;
  }
  return false;
}

// Each hit appends one entry to all four outputs, which keeps them parallel; what they held before
// stays. The result is 0 whether or not anything was found.
int32_t TGeoLists::FindReplTE(const core::TStringList& Words, std::vector<int32_t>& Nums,
                              std::vector<int32_t>& Flags, core::TStringList& Found,
                              core::TStringList& Texts) {
  for (int i = 0; i < Words.Count(); ++i) {
    if (!ReplTEIndex || !ReplTEIndex->Contains(Words[i])) continue;
    int at = 0;
    if (!ReplTEWords.Find(Words[i], &at)) continue;
    Nums.push_back(ReplTENums[static_cast<size_t>(at)]);
    Flags.push_back(1);
    Found.Add(Words[i]);
    Texts.Add(ReplTETexts[at]);
  }
  return 0;
}

// Masking around the address markers: the run of words just before the
// marker (parted by commas, its last two words perhaps by "И"), the word
// after it, and the capitalised words next to it in its sentence.
void TGeoLists::ApplyMinusBeg(core::TPLMFile& Plm) {
  const std::string kAnd = "\xC8";  // И
  for (int32_t s = 0; s < Plm.Count(); ++s) {
    if (!Plm.GetPropIsLemma(s)) continue;
    const int32_t n = Plm.GetPlmStrs(s)->LemCountVar;
    bool hit = false, needsDot = false;
    // Stops at the first lemma that is a marker, so needsDot belongs to that lemma.
    for (int32_t j = 0; j < n && s + j < Plm.Count() && !hit; ++j)
      hit = IsMinusBeg(Plm.GetPlmStrs(s + j)->LemmaStr, needsDot);
    if (!hit) continue;
    // The row after all lemmas of the marker must hold the dot, if one is required.
    if (needsDot && (s + n >= Plm.Count() || Plm.GetPlmStrs(s + n)->FirstStr != ".")) continue;
    if (MatchMinusNotUseTE(-1, s, Plm) != -1) continue;

    bool conjPassed = false;
    int32_t t = s - 1;
    while (t >= 1) {
      if (!IsWord(Plm, t)) {
        --t;
        continue;
      }
      // A word already masked, for instance by an earlier marker, ends the run.
      if (Plm.GetPlmStrs(t)->LemmaStr == "*") break;
      MaskLines(Plm, t, true);
      // With a word at row 11, a blank at 10 and "И" or a comma at 9, the walk goes on at row 8.
      // "И" counts only as the first link met going back; after any link only commas carry on. The
      // test on t keeps the rows read inside the text.
      const bool more =
          t > 2 && Plm.GetPropIsRzd(t - 1) &&
          ((!conjPassed && Plm.GetPropIsLemma(t - 2) && Plm.GetPlmStrs(t - 2)->LemmaStr == kAnd) ||
           (Plm.GetPropIsZpr(t - 2) && Plm.GetPlmStrs(t - 2)->UpperFirstStr == ","));
      if (!more) break;
      conjPassed = true;
      t -= 3;
    }

    // From here s stands on the first row behind the marker, and the steps below search from
    // there.
    s += std::max<int32_t>(n, 1);
    if (s >= Plm.Count()) break;
    // Looks at no more than 21 rows, s to s + 20, and masks only the first word found, even across
    // a sentence end.
    for (int32_t u = s; u < Plm.Count() && u - s <= 20; ++u)
      if (IsWord(Plm, u)) {
        MaskLines(Plm, u, true);
        break;
      }
    const int32_t sent = Plm.GetPlmStrs(s)->Sentence;
    // k is the nearest word at or after s and m the nearest at or before it, both within the
    // sentence of row s. The first word met ends each search, whether or not it passes the Bs
    // test.
    int32_t k = -1, m = -1;
    for (int32_t u = s; u < Plm.Count() && Plm.GetPlmStrs(u)->Sentence == sent; ++u)
      if (IsWord(Plm, u)) {
        if (Plm.GetPropIsBs(u)) k = u;
        break;
      }
    for (int32_t u = s; u >= 0 && Plm.GetPlmStrs(u)->Sentence == sent; --u)
      if (IsWord(Plm, u)) {
        if (Plm.GetPropIsBs(u)) m = u;
        break;
      }
    // The form is left alone, since these words may have received their "*" in the steps above.
    if (k >= 0) MaskLines(Plm, k, false);
    if (m >= 0) MaskLines(Plm, m, false);
  }
}

// ---- Code tests.

namespace {

template <class Pred>
bool AnyCode(std::string_view Codes, Pred pred) {
  // Comparing i + 1 with the size, rather than i with size() - 1, keeps an empty string from
  // wrapping the unsigned bound.
  for (size_t i = 0; i + 1 < Codes.size(); i += 2)
    if (pred(static_cast<unsigned char>(Codes[i]), static_cast<unsigned char>(Codes[i + 1])))
      return true;
  return false;
}

}  // namespace

bool HasCodeInChGroup(std::string_view Codes) {
  // The letters are cp1251 bytes above 0x7F, hence unsigned char: a signed char would never equal
  // them. 0xFA (ъ) lies inside the range but does not count.
  return AnyCode(Codes, [](unsigned char a, unsigned char) {
    return a == 0xF7 || a == 0xF8 || a == 0xF9 || a == 0xFB;
  });
}

bool HasCodeSecondLetterA(std::string_view Codes) {
  return AnyCode(Codes, [](unsigned char, unsigned char b) { return b == 0xE0; });
}

bool HasCodeSecondLetterB(std::string_view Codes) {
  return AnyCode(Codes, [](unsigned char, unsigned char b) { return b == 0xE1; });
}

}  // namespace thematic
