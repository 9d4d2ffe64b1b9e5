/*
 * Turns the word table of a text into lemma entries, each gathering the vocabulary terms that
 * begin at one offset with their allowed concepts, and then settles which concept each ambiguous
 * entry means. The constructor slides a window of candidate words over the text to get rows, then
 * groups the rows into entries. TConcepts is built from the finished entries and adds the
 * relations between their concepts, which LinkConcepts needs. ResolvePolysemy and LinkConcepts
 * share the pair SelTE and SelConcept as the choice; LinkConcepts fills only entries where SelTE
 * is still -1.
 */
#include "thematic/lem_entrys.h"

#include <algorithm>
#include <deque>
#include <iostream>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/console.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/pchar_list.h"
#include "core/plm_file.h"
#include "core/polysemy_candidate_stream.h"
#include "core/string_list_n.h"
#include "thematic/concept_index.h"
#include "thematic/geo_lists.h"
#include "thematic/ini_params.h"
#include "thematic/quorvy_vocs.h"
#include "thematic/res_polysemy.h"

namespace thematic {

// Splits by the comma-text rules, replacing what Items held. A text with a double quote goes
// through the string list's own parser; the others take the direct scan below.
void SplitCommaText(std::string_view Text, std::vector<std::string>& Items) {
  Items.clear();
  if (Text.find('"') != std::string_view::npos) {
    core::TStringList l;
    l.SetCommaText(Text);
    for (int i = 0; i < l.Count(); ++i) Items.push_back(l[i]);
    return;
  }
  // Without quotes the comma-text rule is: commas and blanks part items,
  // empty items come only from commas.
  size_t p = 0;
  const size_t n = Text.size();
  auto blank = [&](size_t i) { return static_cast<unsigned char>(Text[i]) <= 32; };
  while (p < n && blank(p)) ++p;
  // Each turn takes one item and the separator after it. "1, 2,,3" gives "1", "2", an empty item
  // and "3", while "a b" gives two items because blanks alone also part them.
  while (p < n) {
    size_t e = p;
    while (e < n && Text[e] != ',' && !blank(e)) ++e;
    Items.emplace_back(Text.substr(p, e - p));
    while (e < n && blank(e)) ++e;
    if (e < n && Text[e] == ',') {
      ++e;
      while (e < n && blank(e)) ++e;
      // A comma at the very end still announces an item: "7," gives "7" and an empty one.
      if (e >= n) Items.emplace_back();
    }
    p = e;
  }
}

std::vector<int32_t> ConceptIdsOfInfo(std::string_view Info) {
  std::vector<std::string> items;
  // Only the part before '@' lists concepts: "12,15@a" gives 12 and 15. Without '@' find answers
  // npos and substr keeps the whole text.
  SplitCommaText(Info.substr(0, Info.find('@')), items);
  std::vector<int32_t> ids;
  ids.reserve(items.size());
  for (const std::string& item : items) ids.push_back(ParseIntOr(item, -1));
  return ids;
}

// The marker tells the polysemy library both the kind of entry and the present choice. A sole
// reading is "T", or when doubtful "  A" until chosen and "T_A" after; among several readings the
// chosen one is "T_M" and the others "  M". A leading T thus means chosen, which is how
// ResolvePolysemy reads the reply.
const char* ReadingMarker(const TLemEntry& Entry, int32_t TextEntry, int32_t Concept) {
  const bool single = Entry.TECount == 1 && Entry.TextEntries[0].ConcCount == 1;
  const TTextEntry& te = Entry.TextEntries[static_cast<size_t>(TextEntry)];
  if (single && !te.Ambig) return "T";
  if (single) return Entry.SelTE == -1 ? "  A" : "T_A";
  return TextEntry == Entry.SelTE && Concept == Entry.SelConcept ? "T_M" : "  M";
}

// Binary search, so RelIds must stay ascending; InsertRel sees to that. The answer also indexes
// RelKinds and RelMarks, and is -1 when there is no relation to id.
int32_t TTextConcept::FindRel(int32_t id) const {
  auto it = std::lower_bound(RelIds.begin(), RelIds.end(), id);
  return it != RelIds.end() && *it == id ? static_cast<int32_t>(it - RelIds.begin()) : -1;
}

namespace {

// Carries the parentheses flag inside a row's name: FindRows appends it, BuildEntries cuts it off
// and sets InParentheses instead.
constexpr char kInParenthesesMark[] = "#M";

}  // namespace

// Whether a concept's domain is allowed, asked once per concept of a text:
// the common words of a thesaurus stand for many concepts each, and every
// one is met again at each of its words.
class AllowedConcepts {
 public:
  // Holds references only, so the configuration and the vocabulary must outlive this object.
  AllowedConcepts(const TIniParam& p, TQuorvyVocs& v) : p_(p), v_(v) {}
  bool operator()(int32_t id) {
    auto [it, fresh] = cache_.try_emplace(id, false);
    // The false stored by try_emplace is a placeholder; the vocabulary is asked only when the id
    // was new.
    if (fresh) it->second = p_.IsAllowedDomain(v_.GetConceptDomain(id));
    return it->second;
  }
  // Stops at the first allowed concept. An empty list answers false, so a row without concepts is
  // dropped in FindRows.
  bool Any(const std::vector<int32_t>& ids) {
    for (int32_t c : ids)
      if ((*this)(c)) return true;
    return false;
  }

 private:
  const TIniParam& p_;
  TQuorvyVocs& v_;
  std::unordered_map<int32_t, bool> cache_;
};

namespace {

// English articles and possessive forms are passed over like punctuation,
// so they never break a term.
bool SkippedWord(const core::TPLMStr& r) {
  // The code is tested along with the lemma, so a word "a" of another kind is not passed over.
  if (r.CodeMorphInf == "Th") {
    std::string l = core::AnsiLowerCaseN(r.LemmaStr);
    if (l == "the" || l == "a" || l == "an") return true;
  }
  const std::string& u = r.UpperFirstStr;
  return u.size() >= 2 && u.compare(u.size() - 2, 2, "'S") == 0;
}

// One place in the window: the table row it came from and its candidate lemmas, each with its
// vocabulary word id. The list sits behind a pointer because the matching step takes an array of
// list pointers.
struct WindowPos {
  int32_t Word = 0;
  std::unique_ptr<core::TStringListN> Cands = std::make_unique<core::TStringListN>();
};

}  // namespace

TLemEntrys::TLemEntrys(core::TPLMFile& Plm, int32_t MaxLen, const TIniParam& Param,
                       TQuorvyVocs& Vocs) {
  // Done before the rows are sought, so that FindRows already sees the table as this call leaves
  // it.
  if (Vocs.GeoListsLoaded()) Vocs.ApplyMinusBeg(Plm);
  FWordsCount = Plm.WordsCount();
  // Must precede FindRows, which looks a sentence up with Find before adding it.
  FCodeGroupSents.SetSorted(true);
  // One cache serves both steps, so a concept's domain is fetched once for the whole text.
  AllowedConcepts allowed(Param, Vocs);
  std::vector<Row> rows = FindRows(Plm, MaxLen, Param, Vocs, allowed);
  BuildEntries(Plm, rows, Param, Vocs, allowed);
  for (size_t n = 0; n < Plm.SentNum().size(); ++n)
    FSentTexts.Add(Plm.GetSentText(static_cast<int32_t>(n), true));
  Plm.GetListSentHaveMest(FMestSents, Param.WordPosForMestSent, &Param.MestLems);
  FHeaderSent =
      Plm.FindSentenceAsHeader(Param.HDRTag, Param.IdenticalHeaderBegLem, Param.LikenessHeaderCoef,
                               FSentenceHeaderBeg, FSentenceHeaderEnd);
}

// Collects the vocabulary terms of the text. take adds words at the back of the window, flush
// matches at its front and drops that front, so each kept position gets its turn as the start of a
// term. The window is emptied at a paragraph change, so no term crosses paragraphs. Sentences with
// a group code are noted on the way in FCodeGroupSents.
std::vector<TLemEntrys::Row> TLemEntrys::FindRows(const core::TPLMFile& Plm, int32_t MaxLen,
                                                  const TIniParam& Param, TQuorvyVocs& Vocs,
                                                  AllowedConcepts& allowed) {
  std::vector<Row> rows;
  const int32_t count = Plm.Count();
  // With 0 even an empty window would count as full and flush would read a front that is not
  // there.
  if (MaxLen < 1) MaxLen = 1;
  std::deque<WindowPos> window;
  std::vector<core::TStringListN*> lists;
  int32_t cur_par = count > 0 ? Plm.GetPlmStrs(0)->Paragraph : 0;
  int32_t i = 0;
  int32_t def_visit = 0;  // visits made to the hyphen-joined word at i
  bool have_prev = false;
  // Span of the last stored row, and the place in rows of the last one appended; later rows are
  // accepted or refused against these.
  int32_t prev_beg = 0, prev_end = 0;
  size_t prev_index = 0;
  core::TIntegerList ids, wcnts;
  core::TStringList strs, infos;

  // Adds a lemma only if the vocabulary knows the word and its id is not in the list yet, so two
  // readings with the same word id make one candidate.
  auto offer = [&](const std::string& lemma, core::TStringListN& cands) {
    int32_t id = Vocs.GetWordId(lemma);
    if (id < 0) return false;
    for (int k = 0; k < cands.Count(); ++k)
      if (cands.GetObjectAsInt(k) == id) return false;
    cands.AddObject(lemma, id);
    return true;
  };

  // Adds the position(s) of the word at i and moves the cursor.
  auto take = [&](const core::TPLMStr& r) {
    int32_t at = 0;
    if (!FCodeGroupSents.Find(r.Sentence, &at) && HasCodeInChGroup(r.CodeMorphInf))
      FCodeGroupSents.Add(r.Sentence);
    WindowPos pos;
    pos.Word = i;
    const int32_t d = Plm.GetDefCount(i);
    // Limited to the rows left: a count of 3 on the last row reads just one.
    const int32_t readings = std::min<int32_t>(r.LemCountVar, count - i);
    // A word without joined parts, or any word when PosDefFullLen is set, becomes a single
    // position holding all its readings. In the second case the rows flagged as parts are left
    // out.
    if (d == 0 || Param.PosDefFullLen) {
      if (Param.CheckForm) offer(r.UpperFirstStr, *pos.Cands);
      for (int32_t j = 0; j < readings; ++j) {
        if (d > 0 && Plm.GetPropIsDef(i + j)) continue;
        offer(Plm.GetPlmStrs(i + j)->LemmaStr, *pos.Cands);
      }
      // Pushed even without candidates: an unknown word has to keep its place, or the words on
      // both sides of it would look adjacent.
      window.push_back(std::move(pos));
      i += std::max(readings, 1);
      return;
    }
    // A joined word is visited d + 1 times with i standing still, and each visit adds one
    // position. With d = 2 the visits 1, 2 and 3 make three positions, and only the third moves i
    // on.
    ++def_visit;
    core::TPCharList parts(8);
    int32_t index_of_lem = i;
    const_cast<core::TPLMFile&>(Plm).GetDefLemmaByNum(i, def_visit, Param.CheckForm, parts,
                                                      index_of_lem);
    for (int32_t k = 0; k < parts.Count(); ++k) offer(parts[k], *pos.Cands);
    // The call may have moved index_of_lem to another row; offsets and properties of this position
    // are then read from there.
    pos.Word = index_of_lem;
    window.push_back(std::move(pos));
    if (def_visit >= d + 1) {
      def_visit = 0;
      i += std::max(readings, 1);
    }
  };

  // Needs a window that is not empty. Looks for terms starting at the front word, stores those
  // that pass the filters, and drops the front whether or not anything was found, which is what
  // keeps the main loop moving.
  auto flush = [&] {
    const core::TPLMStr& first = *Plm.GetPlmStrs(window.front().Word);
    const int32_t beg = first.Pos;
    lists.clear();
    for (const WindowPos& p : window) lists.push_back(p.Cands.get());
    ids.Clear();
    wcnts.Clear();
    strs.Clear();
    infos.Clear();
    bool stored = false;
    // The replacement list goes first, and the dictionary is asked only if it gave nothing. A
    // front without candidates can start no term, so both are skipped.
    const bool regional = !window.front().Cands->Empty() &&
                          FindReplRows(Plm, window.front().Word, *window.front().Cands, Vocs, ids,
                                       wcnts, strs, infos);
    if (regional || (!window.front().Cands->Empty() &&
                     Vocs.FindTextEntries(lists, ids, wcnts, strs, infos,
                                          Param.Lang_In == '\0' ? 'X' : Param.Lang_In))) {
      for (int32_t r = 0; r < ids.Count(); ++r) {
        // Keeps window[len - 1] valid: in a window of 3 a count of 5 becomes 3 and a count of 0
        // becomes 1.
        const int32_t len =
            std::clamp<int32_t>(wcnts.Get(r), 1, static_cast<int32_t>(window.size()));
        const int32_t first_word = window.front().Word;
        const int32_t last_word = window[len - 1].Word;
        if (Plm.GetPropIsObor(first_word) && Plm.GetPropIsObor(last_word)) continue;
        // Holds only if every word of the term is in parentheses and none of them in a citation.
        bool in_paren = true;
        for (int32_t k = 0; k < len; ++k) {
          const int32_t w = window[k].Word;
          if (!Plm.GetPropInParentheses(w) || Plm.GetPropInParenthesesCitate(w)) in_paren = false;
        }
        const core::TPLMStr& last = *Plm.GetPlmStrs(last_word);
        // Inclusive end: a last word at 10 with length 5 ends at 14.
        const int32_t end = last.Pos + last.FLen - 1;
        // A row must reach beyond the previous one, or share its begin and end no earlier. After
        // 10..30 was stored, 15..25 is dropped as lying inside it, 15..35 is kept, and a second
        // 10..30 is kept as another reading.
        if (have_prev && !(end > prev_end || (beg == prev_beg && end >= prev_end))) continue;
        // Tested before the prev values change, so a term with no allowed concept cannot hide a
        // shorter one that follows.
        if (!allowed.Any(ConceptIdsOfInfo(infos[r]))) continue;
        Row row{beg,
                end,
                first_word,
                ids.Get(r),
                strs[r] + (in_paren ? kInParenthesesMark : ""),
                infos[r],
                first.Sentence};
        // Rows of equal span go in before the last appended one, and prev_index stays where it is:
        // A, B, C arriving in that order end up as C, B, A.
        if (have_prev && beg == prev_beg && end == prev_end) {
          rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(prev_index), std::move(row));
        } else {
          rows.push_back(std::move(row));
          prev_index = rows.size() - 1;
        }
        have_prev = true;
        prev_beg = beg;
        prev_end = end;
        stored = true;
      }
    }
    const int32_t dropped = window.front().Word;
    window.pop_front();
    // After a hit the following positions that come from the same or an earlier table row, as
    // parts of a joined word may, are dropped too. A position without candidates ends this.
    if (stored)
      while (!window.empty() && !window.front().Cands->Empty() && window.front().Word <= dropped)
        window.pop_front();
    // The paragraph follows the new front, or the next unread word when the window ran empty; min
    // keeps the index valid once i has reached the end.
    if (!window.empty()) {
      cur_par = Plm.GetPlmStrs(window.front().Word)->Paragraph;
    } else if (count > 0) {
      cur_par = Plm.GetPlmStrs(std::min(i, count - 1))->Paragraph;
    }
  };

  // Each turn does one thing: match at the front, note a new paragraph, or consume a word. It ends
  // when the text is read and the window drained.
  while (true) {
    if (static_cast<int32_t>(window.size()) >= MaxLen) {
      flush();
      continue;
    }
    if (i >= count) {
      if (window.empty()) break;
      flush();
      continue;
    }
    const core::TPLMStr& r = *Plm.GetPlmStrs(i);
    // The word at i is not consumed here. The window is drained one front per turn until this
    // word's paragraph is the current one.
    if (r.Paragraph != cur_par) {
      if (!window.empty()) {
        flush();
      } else {
        cur_par = r.Paragraph;
      }
      continue;
    }
    // Rows failing this are stepped over without a window position, so a term still matches across
    // them.
    const bool word =
        Plm.GetPropIsLemma(i) && !Plm.GetPropIsHidden(i) && r.Sentence >= 0 && r.LemCountVar > 0;
    if (word && !SkippedWord(r)) {
      take(r);
    } else {
      ++i;
    }
  }
  return rows;
}

// Decides by context whether the front word counts as a listed replacement term. On false the
// output lists are untouched and the caller can hand them to the dictionary; on true each listed
// entry has been added.
bool TLemEntrys::FindReplRows(const core::TPLMFile& Plm, int32_t FirstWord,
                              const core::TStringList& Cands, TQuorvyVocs& Vocs,
                              core::TIntegerList& Ids, core::TIntegerList& WCnts,
                              core::TStringList& Strs, core::TStringList& Infos) {
  std::vector<int32_t> nums, flags;
  core::TStringList found, texts;
  Vocs.FindReplTE(Cands, nums, flags, found, texts);
  if (nums.empty() || Vocs.HasMinusNotUseTEBefore(FirstWord, 3, Plm)) return false;
  const int32_t count = Plm.Count();
  // True if one reading of the word at row w passes the test; the second condition stops at the
  // end of the table.
  auto readings = [&](int32_t w, auto&& test) {
    const int32_t n = Plm.GetPlmStrs(w)->LemCountVar;
    for (int32_t j = 0; j < n && w + j < count; ++j)
      if (test(*Plm.GetPlmStrs(w + j))) return true;
    return false;
  };
  auto firstHasCode = [&](bool (*code)(std::string_view)) {
    return readings(FirstWord, [&](const core::TPLMStr& r) { return code(r.CodeMorphInf); });
  };
  // Words after and before the first word, at most Max of them.
  auto wordsAfter = [&](bool onlyLemma, int32_t max, auto&& test) {
    int32_t seen = 0;
    // Starts behind all readings of the first word, which would otherwise be taken for its
    // neighbours.
    for (int32_t w = FirstWord + std::max<int32_t>(Plm.GetPlmStrs(FirstWord)->LemCountVar, 1);
         w < count && seen < max; ++w) {
      // Rows that are skipped do not use up the allowance; seen counts words only.
      if (Plm.GetPlmStrs(w)->LemCountVar <= 0) continue;
      if (!(onlyLemma ? Plm.GetPropIsLemmaOnly(w) : Plm.GetPropIsLemma(w))) continue;
      ++seen;
      if (readings(w, test)) return true;
    }
    return false;
  };
  auto wordsBefore = [&](bool onlyLemma, int32_t max, auto&& test) {
    int32_t seen = 0;
    for (int32_t w = FirstWord - 1; w >= 0 && seen < max; --w) {
      if (Plm.GetPlmStrs(w)->LemCountVar <= 0) continue;
      if (!(onlyLemma ? Plm.GetPropIsLemmaOnly(w) : Plm.GetPropIsLemma(w))) continue;
      ++seen;
      if (readings(w, test)) return true;
    }
    return false;
  };
  // Wraps a word list of the vocabulary as a test on a reading's lemma.
  auto in = [&](bool (TQuorvyVocs::*list)(std::string_view) const) {
    return [&Vocs, list](const core::TPLMStr& r) { return (Vocs.*list)(r.LemmaStr); };
  };
  // One of four contexts is enough: a listed verb within 3 words after a first word whose code
  // passes the A test, a listed noun as the word directly before with the B test, or a listed plus
  // word within 3 words on either side, whatever the code.
  const bool keep =
      (wordsAfter(true, 3, in(&TQuorvyVocs::IsReplVerb)) && firstHasCode(HasCodeSecondLetterA)) ||
      (wordsBefore(true, 1, in(&TQuorvyVocs::IsReplNoun)) && firstHasCode(HasCodeSecondLetterB)) ||
      wordsAfter(false, 3, in(&TQuorvyVocs::IsReplPlusWord)) ||
      wordsBefore(false, 3, in(&TQuorvyVocs::IsReplPlusWord));
  if (!keep) return false;
  for (size_t r = 0; r < nums.size(); ++r) {
    Ids.Add(nums[r]);
    // Length 1 makes the row in flush cover the front word alone.
    WCnts.Add(1);
    Strs.Add(found[static_cast<int>(r)]);
    Infos.Add(texts[static_cast<int>(r)]);
  }
  return true;
}

// Rows must come with equal begin offsets side by side, as FindRows delivers them. Every run is
// built into a local entry and appended only when complete.
void TLemEntrys::BuildEntries(const core::TPLMFile& Plm, const std::vector<Row>& Rows,
                              const TIniParam& Param, TQuorvyVocs& Vocs, AllowedConcepts& allowed) {
  // One lemma entry per run of rows with one begin offset: the entry count
  // is the number of runs, whatever the windows counted.
  for (size_t a = 0; a < Rows.size();) {
    size_t b = a;
    while (b < Rows.size() && Rows[b].Beg == Rows[a].Beg) ++b;
    // A failure costs this run alone: its half-built entry is discarded and the loop goes on with
    // the next offset.
    try {
      TLemEntry e;
      const Row& head = Rows[a];
      e.BegPos = head.Beg;
      e.EndPos = head.End;
      const core::TPLMStr& w = *Plm.GetPlmStrs(head.Word);
      e.PosInSent = w.PosInSent;
      e.PosInDoc = w.PosInDoc;
      e.Sentence = head.Sent;
      // Shared by the whole run, so a concept stays only under the first text entry naming it. If
      // the rows list 5,7 and then 7, the second loses its only concept and is left out below.
      std::set<int32_t> used;
      for (size_t k = a; k < b; ++k) {
        TTextEntry te;
        te.Id = Rows[k].Id;
        te.Name = Rows[k].Name;
        if (te.Name.size() >= 2 &&
            te.Name.compare(te.Name.size() - 2, 2, kInParenthesesMark) == 0) {
          te.Name.resize(te.Name.size() - 2);
          te.InParentheses = true;
        }
        const std::string& info = Rows[k].Info;
        size_t at = info.find('@');
        // Doubtful when 'a' directly follows the '@', as in "12@a", or when the term stands in
        // parentheses.
        te.Ambig = (at != std::string::npos && at + 1 < info.size() && info[at + 1] == 'a') ||
                   te.InParentheses;
        for (int32_t c : ConceptIdsOfInfo(info)) {
          if (!allowed(c) || !used.insert(c).second) continue;
          TSynConcept sc;
          sc.Id = c;
          Vocs.GetConceptName(sc.Name, c, Param.Lang_Out != 'E');
          te.Concepts.push_back(std::move(sc));
        }
        if (te.Concepts.empty()) continue;
        te.ConcCount = static_cast<int32_t>(te.Concepts.size());
        e.TextEntries.push_back(std::move(te));
      }
      e.TECount = static_cast<int32_t>(e.TextEntries.size());
      // An entry left without text entries has nothing to analyse.
      if (e.TECount > 0) {
        // Selected at once, since there is nothing to choose; LinkConcepts starts from such
        // entries.
        if (e.Unambiguous()) e.SelTE = e.SelConcept = 0;
        FItems.push_back(std::move(e));
      }
    } catch (const std::exception&) {
      if (core::IsConsoleProgram()) std::cout << FItems.size() << std::endl;
    }
    a = b;
  }
}

// Answers false only when no library is bound. A rejected reply still answers true, with the
// earlier choices left as they were.
bool TLemEntrys::ResolvePolysemy(const TIniParam& Param) {
  if (!Param.ResPolysemy) return false;
  core::TPolysemyCandidateStream request;
  request.Entries.reserve(FItems.size());
  // Entries, variants and candidates are written in the order of the own arrays, so positions in
  // the reply can be used as SelTE and SelConcept directly.
  for (const TLemEntry& e : FItems) {
    core::TPolysemyEntry& pe = request.Entries.emplace_back();
    pe.BegPos = e.BegPos;
    pe.EndPos = e.EndPos;
    for (int32_t t = 0; t < e.TECount; ++t) {
      const TTextEntry& te = e.TextEntries[static_cast<size_t>(t)];
      core::TPolysemyVariant& v = pe.Variants.emplace_back();
      v.TEId = te.Id;
      for (int32_t c = 0; c < te.ConcCount; ++c)
        v.Candidates.push_back({te.Concepts[static_cast<size_t>(c)].Id, ReadingMarker(e, t, c)});
    }
  }
  const std::string answer =
      Param.ResPolysemy->Resolve(core::EncodePolysemyCandidateStream(request));
  // The whole reply is checked before any choice changes: a library that
  // answers short or with other counts must not leave half the entries
  // chosen by it and half unchosen.
  core::TPolysemyCandidateStream reply;
  try {
    reply = core::DecodePolysemyCandidateStream(answer, "polysemy reply");
    if (reply.Entries.size() != request.Entries.size())
      throw core::CorruptionError("polysemy reply: " + std::to_string(reply.Entries.size()) +
                                  " entries for " + std::to_string(request.Entries.size()));
    for (size_t i = 0; i < reply.Entries.size(); ++i) {
      const auto& got = reply.Entries[i].Variants;
      const auto& sent = request.Entries[i].Variants;
      // The sizes are compared before anything is indexed, and same in the loop conditions stops
      // at the first difference.
      bool same = got.size() == sent.size();
      for (size_t t = 0; same && t < got.size(); ++t) {
        same = got[t].TEId == sent[t].TEId && got[t].Candidates.size() == sent[t].Candidates.size();
        for (size_t c = 0; same && c < got[t].Candidates.size(); ++c)
          same = got[t].Candidates[c].ConceptId == sent[t].Candidates[c].ConceptId;
      }
      if (!same)
        throw core::CorruptionError("polysemy reply: entry " + std::to_string(i) +
                                    " has other counts or ids than the request");
    }
  } catch (const core::CorruptionError& e) {
    if (core::IsConsoleProgram()) std::cout << e.what() << std::endl;
    return true;
  }
  for (size_t i = 0; i < FItems.size(); ++i) {
    TLemEntry& e = FItems[i];
    // Earlier choices are cleared as well, so an entry the reply leaves unmarked stays open for
    // LinkConcepts. If several candidates are marked, the last one wins.
    e.SelTE = e.SelConcept = -1;
    const auto& variants = reply.Entries[i].Variants;
    for (size_t t = 0; t < variants.size(); ++t)
      for (size_t c = 0; c < variants[t].Candidates.size(); ++c) {
        const std::string& mark = variants[t].Candidates[c].Mark;
        if (!mark.empty() && mark[0] == 'T') {
          e.SelTE = static_cast<int32_t>(t);
          e.SelConcept = static_cast<int32_t>(c);
        }
      }
  }
  return true;
}

// Chooses readings from the concepts that are certain in the text. An entry takes a reading that
// is itself known, else the one whose related known concept stands nearest, with relation counts
// and relation kinds to break ties. Entries for which none of this decides keep -1.
void TLemEntrys::LinkConcepts(const TConcepts& Concepts, const TIniParam& Param) {
  // known holds concepts of entries that needed no choice and grows below; ambiguous holds the
  // concepts of all entries still open at the start and is not reduced later.
  std::unordered_set<int32_t> known, ambiguous;
  for (const TLemEntry& e : FItems) {
    if (e.SelTE >= 0 && e.Unambiguous()) {
      int32_t c = e.TextEntries[0].Concepts[0].Id;
      if (Concepts.IndexOf(c) >= 0) known.insert(c);
    }
  }
  for (const TLemEntry& e : FItems)
    if (e.SelTE < 0)
      for (const TTextEntry& te : e.TextEntries)
        for (const TSynConcept& c : te.Concepts) ambiguous.insert(c.Id);

  // Selects the first place of the concept in the entry and changes nothing if it is not there.
  auto choose = [](TLemEntry& e, int32_t id) {
    for (size_t j = 0; j < e.TextEntries.size(); ++j)
      for (size_t k = 0; k < e.TextEntries[j].Concepts.size(); ++k)
        if (e.TextEntries[j].Concepts[k].Id == id) {
          e.SelTE = static_cast<int32_t>(j);
          e.SelConcept = static_cast<int32_t>(k);
          return;
        }
  };
  // Support for a candidate: the neighbouring entry has a reading that is known and related to it.
  auto holds_known_related = [&](const TLemEntry& e, const TTextConcept& cand) {
    for (const TTextEntry& te : e.TextEntries)
      for (const TSynConcept& c : te.Concepts)
        if (known.count(c.Id) != 0 && cand.FindRel(c.Id) >= 0) return true;
    return false;
  };
  constexpr int32_t kFar = 99999999;
  const int32_t n = FCount();
  // Repeated because a doubtful concept confirmed late in one round becomes known and can decide
  // earlier entries in the next.
  for (int round = 0; round < 3; ++round) {
    for (int32_t q = 0; q < n; ++q) {
      TLemEntry& e = FItems[q];
      if (e.SelTE != -1) continue;
      // A sole but doubtful reading is confirmed when its concept is known elsewhere, or is
      // related to a concept that is known or was never in an open entry. In the related case it
      // joins known itself. Otherwise it stays open and is tried again next round.
      if (e.TECount == 1 && e.TextEntries[0].ConcCount == 1 && e.TextEntries[0].Ambig) {
        const int32_t c = e.TextEntries[0].Concepts[0].Id;
        const TTextConcept* tc = Concepts.Find(c);
        if (tc == nullptr) continue;
        if (known.count(c) != 0) {
          e.SelTE = e.SelConcept = 0;
          continue;
        }
        for (int32_t r : tc->RelIds) {
          if (known.count(r) != 0 || ambiguous.count(r) == 0) {
            e.SelTE = e.SelConcept = 0;
            known.insert(c);
            break;
          }
        }
        continue;
      }
      // With several readings, the first whose concept is known wins, before any distances are
      // measured.
      bool done = false;
      for (const TTextEntry& te : e.TextEntries) {
        for (const TSynConcept& c : te.Concepts)
          if (known.count(c.Id) != 0) {
            choose(e, c.Id);
            done = true;
            break;
          }
        if (done) break;
      }
      if (done) continue;
      // Dist is the number of entries to the nearest support, kFar when there is none; Rels counts
      // the relations within this text.
      struct Cand {
        int32_t Id, Rels, Dist;
      };
      std::vector<Cand> cands;
      for (const TTextEntry& te : e.TextEntries) {
        for (const TSynConcept& c : te.Concepts) {
          const TTextConcept* tc = Concepts.Find(c.Id);
          Cand cd{c.Id, tc ? static_cast<int32_t>(tc->RelIds.size()) : 0, kFar};
          if (tc != nullptr && !tc->RelIds.empty()) {
            int32_t w = 0;
            bool irregular = false;
            for (int32_t x = 0; x < Param.IrregularTextrelatDomains.Count(); ++x)
              irregular = irregular || Param.IrregularTextrelatDomains.Get(x) == c.Id;
            // How many entries to look at on each side: 3 for a concept whose id is on the list,
            // else TextRelBound.
            w = irregular ? 3 : Param.TextRelBound;
            for (int32_t k = 1; k <= w && q - k >= 0; ++k)
              if (holds_known_related(FItems[q - k], *tc)) {
                cd.Dist = k;
                break;
              }
            // The nearer side counts: support 4 entries back and 2 ahead gives 2.
            for (int32_t k = 1; k <= w && q + k < n; ++k)
              if (holds_known_related(FItems[q + k], *tc)) {
                if (k < cd.Dist) cd.Dist = k;
                break;
              }
          }
          cands.push_back(cd);
        }
      }
      if (cands.empty()) continue;
      int32_t best = kFar;
      for (const Cand& cd : cands) best = std::min(best, cd.Dist);
      // Between two candidates where one stands above the other, the kind
      // of their relation decides.
      auto by_kind = [&](const Cand& c0, const Cand& c1) {
        // Kinds 10 and 20 choose the related concept c1, 30 and 40 choose c0 itself. Where
        // TConcepts derived 30 as the reverse of 10, the order of the two arguments makes no
        // difference.
        const TTextConcept* t0 = Concepts.Find(c0.Id);
        int32_t r = t0 ? t0->FindRel(c1.Id) : -1;
        if (r < 0) return false;
        int32_t kind = t0->RelKinds[r];
        if (kind == 10 || kind == 20) {
          choose(e, c1.Id);
          return true;
        }
        if (kind == 30 || kind == 40) {
          choose(e, c0.Id);
          return true;
        }
        return false;
      };
      // No candidate has support nearby; only a pair related to each other can still be settled.
      if (best == kFar) {
        if (cands.size() == 2) by_kind(cands[0], cands[1]);
        continue;
      }
      std::vector<const Cand*> at_best;
      for (const Cand& cd : cands)
        if (cd.Dist == best) at_best.push_back(&cd);
      if (at_best.size() == 1) {
        choose(e, at_best[0]->Id);
        continue;
      }
      int32_t m = 0;
      for (const Cand* cd : at_best) m = std::max(m, cd->Rels);
      bool contested = false;
      // Contested if another candidate has more than half the largest relation count without
      // equalling it. With a largest count of 10, a rival with 4 is ignored and one with 7
      // contests. Candidates that tie at the largest do not contest, and the first of them is
      // taken.
      for (const Cand* cd : at_best) contested = contested || (cd->Rels > m / 2 && cd->Rels != m);
      if (!contested) {
        for (const Cand* cd : at_best)
          if (cd->Rels == m) {
            choose(e, cd->Id);
            break;
          }
      } else if (at_best.size() == 2) {
        // Three or more contested candidates stay unchosen.
        by_kind(*at_best[0], *at_best[1]);
      }
    }
  }
}

// ---- TConcepts.

namespace {

// The bytes C0 and C2 are the Cyrillic capitals A and Ve in CP1251; they become the Latin letters
// that SwapMark compares with. '0' and a missing mark both give the empty mark.
std::string MarkOf(char m) {
  if (m == '\xC0') return "A";
  if (m == '\xC2') return "B";
  if (m == '0' || m == '\0') return "";
  return std::string(1, m);
}

// The mark as seen from the other end of the relation; marks outside the two pairs read the same
// both ways.
std::string SwapMark(const std::string& m) {
  if (m == "1") return "2";
  if (m == "2") return "1";
  if (m == "A") return "B";
  if (m == "B") return "A";
  return m;
}

// Inserts at the same place in three parallel lists, keeping RelIds ascending for FindRel. A
// relation already present is kept and the new one ignored.
void InsertRel(TTextConcept& c, int32_t id, int32_t kind, const std::string& mark) {
  auto it = std::lower_bound(c.RelIds.begin(), c.RelIds.end(), id);
  if (it != c.RelIds.end() && *it == id) return;
  // Taken before the insert, which invalidates the iterator.
  const auto at = it - c.RelIds.begin();
  c.RelIds.insert(it, id);
  c.RelKinds.insert(c.RelKinds.begin() + at, kind);
  c.RelMarks.insert(c.RelMarks.begin() + at, mark);
}

}  // namespace

// Gathers each concept of the entries once, orders them by id, reads their relation strings, and
// completes the relations in both directions. The items must all be in place before relations are
// read, because a relation counts only if its target occurs in this text too.
TConcepts::TConcepts(const TLemEntrys& Entrys, TQuorvyVocs& Vocs, const TIniParam& Param) {
  std::set<int32_t> seen;
  std::vector<std::pair<TTextConcept, std::string>> found;  // with its relation string
  for (const TLemEntry& e : Entrys.FItems)
    for (const TTextEntry& te : e.TextEntries)
      for (const TSynConcept& sc : te.Concepts) {
        // Ids that fail the checks below are remembered as well, so they are not looked up again.
        if (!seen.insert(sc.Id).second) continue;
        TTextConcept c;
        std::string rel;
        c.Id = sc.Id;
        if (!Vocs.GetConceptInfo(sc.Id, c.Name, c.EngName, c.Domain, rel)) continue;
        if (!Param.IsAllowedDomain(c.Domain)) continue;
        found.emplace_back(std::move(c), std::move(rel));
      }
  // IndexOf searches FIds by halves, and FIds and FItems must share one order.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first.Id < b.first.Id; });
  for (auto& f : found) {
    FIds.push_back(f.first.Id);
    // Moves out the concept only; the relation string stays in found at the same index and is read
    // below.
    FItems.push_back(std::move(f.first));
  }
  std::vector<std::string> items;
  for (size_t i = 0; i < found.size(); ++i) {
    SplitCommaText(found[i].second, items);
    for (size_t k = 0; k < items.size(); ++k) {
      const std::string& item = items[k];
      size_t eq = item.find('=');
      int32_t target =
          eq == std::string::npos ? -1 : ParseIntOr(std::string_view(item).substr(0, eq), -1);
      // An item is a target id, '=', one digit and an optional mark: "205=12" means target 205,
      // kind 10, mark "2". A malformed item ends the construction with an exception.
      if (eq == 0 || eq == std::string::npos || target == -1 || eq + 1 >= item.size() ||
          item[eq + 1] < '0' || item[eq + 1] > '9')
        throw core::Exception("Bad relation item \"" + item + "\" of concept " +
                              std::to_string(FItems[i].Id));
      if (IndexOf(target) < 0) continue;
      const int32_t kind = (item[eq + 1] - '0') * 10;
      InsertRel(FItems[i], target, kind, MarkOf(eq + 2 < item.size() ? item[eq + 2] : '\0'));
    }
  }
  // Relations hold both ways.
  for (size_t i = 0; i < FItems.size(); ++i) {
    const TTextConcept c = FItems[i];
    for (size_t r = 0; r < c.RelIds.size(); ++r) {
      TTextConcept& t = FItems[IndexOf(c.RelIds[r])];
      // A relation the other concept states itself takes precedence over the derived one.
      if (t.FindRel(c.Id) >= 0) continue;
      const int32_t kind = c.RelKinds[r];
      const std::string& mark = c.RelMarks[r];
      // The reverse of 10 is 30, of 20 is 40, and of 60 is 50 with mark "2". Other kinds keep
      // their number and swap the mark, so a 50 marked "1" comes back as 50 marked "2".
      if (kind == 10)
        InsertRel(t, c.Id, 30, mark);
      else if (kind == 20)
        InsertRel(t, c.Id, 40, mark);
      else if (kind == 60)
        InsertRel(t, c.Id, 50, "2");
      else
        InsertRel(t, c.Id, kind, SwapMark(mark));
    }
  }
}

// Position shared by FIds and FItems, -1 for a concept that was not taken into the list.
int32_t TConcepts::IndexOf(int32_t Id) const {
  auto it = std::lower_bound(FIds.begin(), FIds.end(), Id);
  return it != FIds.end() && *it == Id ? static_cast<int32_t>(it - FIds.begin()) : -1;
}

const TTextConcept* TConcepts::Find(int32_t Id) const {
  int32_t i = IndexOf(Id);
  return i < 0 ? nullptr : &FItems[i];
}

}  // namespace thematic
