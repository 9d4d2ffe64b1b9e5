// Entry texts of TLEDic: cutting a line into words, hyphen variants, groups
// of alternatives, pseudo-lemmas and the thesaurus term trees.
#include <algorithm>

#include "core/concept_tree.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/memory_trees.h"
#include "dictionaries/le_dic.h"

namespace dictionaries {
namespace {

// Looks at the opening two bytes and not for a closing bracket, so an unterminated segment counts
// too. AddLemEntry uses it to keep hyphens inside "$[...]" from being split.
bool IsPsevdo(std::string_view w) { return w.size() >= 2 && w[0] == '$' && w[1] == '['; }

// An alternatives group "$[<...>]": at least 7 bytes.
bool IsGroup(std::string_view w) {
  // The size test comes first, so the substr calls below stay in range. A shorter text such as
  // "$[<A>]" (6 bytes) is handled as an ordinary word.
  return w.size() >= 7 && w.substr(0, 3) == "$[<" && w.substr(w.size() - 2) == ">]";
}

// The alternatives of a group: the text before each "|" as it stands, the
// text after it trimmed before it is split further.
std::vector<std::string> Alternatives(std::string_view group) {
  // Drops the 3 bytes "$[<" and the 2 bytes ">]", hence size - 5.
  std::string rest(group.substr(3, group.size() - 5));
  std::vector<std::string> out;
  for (;;) {
    const size_t bar = rest.find('|');
    if (bar == std::string::npos) {
      out.push_back(rest);
      return out;
    }
    // For "$[<A|B|C>]" the rest goes "A|B|C", "B|C", "C", giving three alternatives. A bar at the
    // very end leaves an empty last alternative.
    out.push_back(rest.substr(0, bar));
    rest = core::Trim(std::string_view(rest).substr(bar + 1));
  }
}

// Cuts an entry text at blanks, never inside a "$[" segment. A segment that
// begins "$[<" ends at the first ">]", any other at the first "]"; an
// unterminated one runs to the end. Words are upper-cased and trimmed;
// empty words (stray or doubled blanks) are dropped, since an empty lemma
// would keep the entry from ever matching.
std::vector<std::string> CutWords(std::string_view s) {
  std::vector<std::string> words;
  size_t start = 0;
  auto take = [&](size_t end) {
    std::string w = core::Trim(core::AnsiUpperCaseN(s.substr(start, end - start)));
    if (!w.empty()) words.push_back(std::move(w));
  };
  size_t i = 0;
  while (i < s.size()) {
    // Only a blank ends a word. Text glued to a segment, as in "$[X]ab", therefore stays in one
    // word with it.
    if (s[i] == ' ') {
      take(i);
      start = ++i;
    } else if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t end;
      if (i + 2 < s.size() && s[i + 2] == '<') {
        end = s.find(">]", i + 3);
        // Moves from ">" to "]", so that end + 1 below lies past the segment for both kinds of
        // closing.
        if (end != std::string_view::npos) ++end;
      } else {
        end = s.find(']', i + 2);
      }
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else {
      ++i;
    }
  }
  take(s.size());
  return words;
}

void CheckLemmaLength(std::string_view w) {
  if (w.size() > hash_unit::kMaxStringLen)
    throw core::Exception("Word longer than 255 bytes cannot be a lemma (" +
                          std::to_string(w.size()) + " bytes)");
}

}  // namespace

// Stores the text as cut, then a second variant with plain hyphenated words split: "A-B C" gives
// the entries "A-B C" and "A B C", both with the same info, type and id. The returned index comes
// from the first pass alone.
int32_t TLEDic::AddLemEntry(std::string_view ALEStr, std::string_view ALEInfoStr, int32_t ALEType,
                            bool LoadPsevdo, int32_t ALEId) {
  if (ALEStr.empty()) return -1;
  const std::vector<std::string> words = CutWords(ALEStr);
  if (words.empty()) return -1;
  // Every lemma the text can give is checked first, so a refused text
  // stores none of its variants.
  for (const std::string& w : words) {
    if (IsGroup(w)) {
      // A group is never a lemma as a whole. Its length may pass 255 bytes as long as each
      // alternative fits.
      for (const std::string& alt : Alternatives(w)) CheckLemmaLength(alt);
    } else {
      CheckLemmaLength(w);
    }
  }
  std::vector<std::string> sl;
  // The index -1 makes the recursion start with a word list of its own, so sl stays empty and can
  // be passed again for the hyphen variant.
  const int32_t result =
      AddLemEntryRecurs(words, ALEInfoStr, ALEType, LoadPsevdo, ALEId, sl, -1, 0);
  // The hyphen variant: every plain word split at each "-" into its parts.
  std::vector<std::string> split;
  bool any = false;
  for (const std::string& w : words) {
    if (IsPsevdo(w) || w.find('-') == std::string::npos) {
      split.push_back(w);
      continue;
    }
    any = true;
    std::string_view rest = w;
    for (;;) {
      const size_t dash = rest.find('-');
      const std::string_view part = rest.substr(0, dash);
      // Leading, trailing and doubled hyphens give empty parts, which are dropped: "A--B" yields
      // "A" and "B".
      if (!part.empty()) split.emplace_back(part);
      if (dash == std::string_view::npos) break;
      rest = rest.substr(dash + 1);
    }
  }
  // A text of hyphens alone leaves no parts, hence the test for an empty list.
  if (any && !split.empty())
    AddLemEntryRecurs(split, ALEInfoStr, ALEType, LoadPsevdo, ALEId, sl, -1, 0);
  return result;
}

// Walks the template word by word, with SL holding the words chosen so far, and stores an entry
// each time the end is reached. Groups multiply: "$[<A|B>] C" stores "A C" and "B C", and two
// groups of 3 and 2 non-empty alternatives other than "?" give 6 combinations.
int32_t TLEDic::AddLemEntryRecurs(const std::vector<std::string>& SLShablon,
                                  std::string_view ALEInfoStr, int32_t ALEType, bool LoadPsevdo,
                                  int32_t ALEId, std::vector<std::string>& SL, int32_t CurrIndex,
                                  int32_t MaxIndex) {
  // The starting call: the SL and MaxIndex passed in are ignored, and the whole template is walked
  // with a fresh list.
  if (CurrIndex < 0) {
    std::vector<std::string> words;
    return AddLemEntryRecurs(SLShablon, ALEInfoStr, ALEType, LoadPsevdo, ALEId, words, 0,
                             static_cast<int32_t>(SLShablon.size()));
  }
  if (CurrIndex >= MaxIndex) {
    // A template shortened to nothing has no entry to give.
    if (SL.empty()) return -1;
    return AddLemEntry(SL, ALEInfoStr, ALEType, LoadPsevdo, ALEId);
  }
  const std::string& word = SLShablon[static_cast<size_t>(CurrIndex)];
  int32_t result = -1;
  auto keep = [&result](int32_t r) {
    // A branch without an entry (-1) does not erase an earlier index. Among branches that gave
    // one, the last wins.
    if (r >= 0) result = r;
  };
  if (IsGroup(word)) {
    for (const std::string& alt : Alternatives(word)) {
      if (alt.empty() || alt == "?") {
        keep(AddLemEntryRecurs(SLShablon, ALEInfoStr, ALEType, LoadPsevdo, ALEId, SL, CurrIndex,
                               MaxIndex - 1));
      } else {
        SL.push_back(alt);
        keep(AddLemEntryRecurs(SLShablon, ALEInfoStr, ALEType, LoadPsevdo, ALEId, SL, CurrIndex + 1,
                               MaxIndex));
        // SL is shared by all branches, so each push needs its pop. Otherwise the next alternative
        // would follow the words of the previous one.
        SL.pop_back();
      }
    }
    return result;
  }
  SL.push_back(word);
  keep(AddLemEntryRecurs(SLShablon, ALEInfoStr, ALEType, LoadPsevdo, ALEId, SL, CurrIndex + 1,
                         MaxIndex));
  SL.pop_back();
  return result;
}

// A look-up that adds nothing. It handles the forms without a value: with Name "X" and Value "7",
// both "$[X]" and "$[X(...)]" look for "@7@". There is no early return, so the last matching row
// of the table decides.
int32_t TLEDic::GetPsevdoLemIndex(std::string_view Str) {
  int32_t result = -1;
  for (const PsevdoType& t : PsevdoList) {
    const size_t n = 2 + t.Name.size();
    if (Str.size() <= n || Str.substr(0, 2) != "$[" || Str.substr(2, t.Name.size()) != t.Name)
      continue;
    // The byte after the name must close it or open a parenthesis. This keeps a row named "A" from
    // matching "$[AB]".
    if (Str[n] != '(' && Str[n] != ']') continue;
    result = GetLemIndex("@" + t.Value + "@");
  }
  return result;
}

// With FKeepPsevdoValue and Value "7", "$[X=abc]" becomes "@7@abc": "=" is at 3, the size is 8,
// and 8 - 3 - 2 = 3 bytes are copied. The last byte is taken to be the closing bracket. Without
// the setting the result is "@7@".
std::string TLEDic::PsevdoValueLemma(const PsevdoType& Type, std::string_view Word) const {
  std::string lemma = "@" + Type.Value + "@";
  if (FKeepPsevdoValue) {
    const size_t eq = Word.find('=');
    if (eq != std::string_view::npos && eq + 1 < Word.size())
      lemma.append(Word.substr(eq + 1, Word.size() - eq - 2));
  }
  return lemma;
}

// The first row that fits decides the lemma. A text that fits no row becomes a lemma as it stands.
int32_t TLEDic::AddPsevdoLemToIndex(std::string_view Str) {
  for (const PsevdoType& t : PsevdoList) {
    const size_t n = 2 + t.Name.size();
    if (Str.size() <= n || Str.substr(0, 2) != "$[" || Str.substr(2, t.Name.size()) != t.Name)
      continue;
    const char c = Str[n];
    if (c == '(' || c == ']') return AddLemToIndex("@" + t.Value + "@");
    if (c == '=') {
      // The term list is keyed by the full text, which has to happen here because the lemma made
      // below may keep only the class.
      if (t.Value == "500") AddTermTree(Str);
      const std::string lemma = PsevdoValueLemma(t, Str);
      // This lemma is built here, so the earlier check of the word does not cover it: a Value more
      // than 2 bytes longer than the Name makes the lemma longer than the word.
      CheckLemmaLength(lemma);
      return LemIdOf(lemma);
    }
  }
  return LemIdOf(Str);
}

// Records in TermTree the concept ids that a term text covers, for CheckTermInTree to search. The
// return value is -1 on each path and carries no result.
int32_t TLEDic::AddTermTree(std::string_view TermPsevdo) {
  // Without a thesaurus no concept can be named: no term list.
  if (!ThesMemTree || TermPsevdo.size() < 6) return -1;
  char letter = 0;
  std::string name;
  // Offsets are fixed for a three-byte class name: "$[ABC=XY]" gives letter N and name "XY",
  // "$[ABC#E=XY]" gives letter E and the same name.
  if (TermPsevdo[5] == '=') {
    letter = 'N';
    name = std::string(TermPsevdo.substr(6, TermPsevdo.size() - 7));
  } else if (TermPsevdo.size() >= 9 && TermPsevdo[5] == '#' && TermPsevdo[7] == '=') {
    letter = TermPsevdo[6];
    name = std::string(TermPsevdo.substr(8, TermPsevdo.size() - 9));
  }
  const int32_t concept_id = ThesMemTree->GetConceptId(name);
  if (concept_id < 0) return -1;
  const std::string key(TermPsevdo);
  // The first list recorded for a text stays, even if another thesaurus has been opened since.
  if (TermTree.count(key) != 0) return -1;
  std::vector<int32_t> ids;
  if (letter == 'E' || letter == 'L') {
    core::TConceptTree tree;
    ThesMemTree->BuildStandardTree(concept_id, tree, false);
    for (int32_t i = 0; i < tree.GetCount(); ++i) {
      const core::TConceptTreeItem* item = tree.Get(i);
      // E takes the children of all tree items, L just those with relation 30. With other letters
      // the list holds the concept alone.
      if (letter == 'E' || item->RelationId == 30) ids.push_back(item->ChildId);
    }
  }
  ids.push_back(concept_id);
  // CheckTermInTree uses a binary search, so the list must be sorted before it is stored.
  std::sort(ids.begin(), ids.end());
  TermTree.emplace(key, std::move(ids));
  return -1;
}

bool TLEDic::CheckTermInTree(int32_t TermId, std::string_view PsevdoMask) const {
  const std::vector<int32_t>* ids = TermTreeOf(PsevdoMask);
  return ids != nullptr && std::binary_search(ids->begin(), ids->end(), TermId);
}

// Call it before loading entries with term texts: those added earlier got no list, and nothing
// here goes back to them. The old thesaurus is released first, so if opening the new one throws,
// none is left and AddTermTree returns early.
void TLEDic::OpenTermInTree(const std::string& Folder) {
  ThesMemTree.reset();
  ThesMemTree = std::make_unique<core::TMemoryTrees>(nullptr, Folder);
  ThesMemTree->CreateConceptNameIndex();
}

std::string TLEDic::OnlyWorlds(std::string_view Str) {
  const size_t zero = Str.find('\0');
  std::string s(Str.substr(0, zero));
  for (char& ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = c >= 0xC0 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= '0' && c <= '9') || c == '-';
    if (!keep) ch = ' ';
  }
  auto replace_all = [&s](std::string_view from, std::string_view to) {
    // Repeats until a pass finds nothing, since one pass can leave new matches: four blanks become
    // two, then one. It ends because each replacement here is shorter than what it replaces.
    while (s.find(from) != std::string::npos) {
      std::string out;
      size_t start = 0;
      for (size_t at; (at = s.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(s, start, at - start);
        out.append(to);
      }
      out.append(s, start, std::string::npos);
      s.swap(out);
    }
  };
  // Removes hyphens that touch a blank and keeps those inside words: "a - b-c -d" becomes "a b-c
  // d".
  replace_all(" - ", " ");
  replace_all(" -", " ");
  replace_all("- ", " ");
  s = core::Trim(s);
  replace_all("  ", " ");
  return s;
}

// Stepping through "ab-c  d" gives the blanks at offset 4, then "d" at 6, then null. Null can thus
// mean that P holds the last run, so a caller must handle P before it steps on.
const char* TLEDic::AnsiStrPos2Sym(const char* P) {
  if (P == nullptr || *P == 0) return nullptr;
  auto word = [](unsigned char c) {
    return c >= 0xC0 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  const auto first = static_cast<unsigned char>(*P);
  const char* q = P + 1;
  // A hyphen continues a word but cannot begin one; a leading hyphen forms a run of its own kind.
  if (word(first)) {
    while (*q != 0 && (word(static_cast<unsigned char>(*q)) || *q == '-')) ++q;
  } else if (first == ' ' || first == '\t') {
    while (*q == ' ' || *q == '\t') ++q;
  } else {
    while (*q != 0 && static_cast<unsigned char>(*q) == first) ++q;
  }
  return *q == 0 ? nullptr : q;
}

}  // namespace dictionaries
