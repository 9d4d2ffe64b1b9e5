// Extended matching of TLEDic (entry elements may be text entries found
// earlier in the document, spanning several words, and term elements accept
// a text entry only when its concept is in the term's tree) and the
// thematic library's matching at one position of its own word lists.
#include <algorithm>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/string_list_n.h"
#include "core/typed_list.h"
#include "dictionaries/internal/candidates.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"
#include "dictionaries/text_entry_list.h"

namespace dictionaries {
namespace {

// The prefix is five CP1251 bytes and the text must have at least eight, so the prefix with two
// more bytes or fewer isn't a term.
bool IsTermText(std::string_view s) {
  static const std::string prefix = core::Cp("$[ТРМ");
  return s.size() > 7 && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The position table of one ProcPLMExt call and its searches.
class TLEDicExtMatcher {
 public:
  // w_ limits the number of entry elements, not of words, and is at least 2. The text entries are
  // copied in list order, which BuildPositions relies on: they must come by ascending BegPLMIndex.
  TLEDicExtMatcher(TLEDic& dic, const core::TPLMFile& plm, const TTextEntryList& tel)
      : d_(dic), p_(plm), w_(std::max(dic.FMaxLemCountInTE, 2)) {
    tel_.reserve(static_cast<size_t>(tel.Count()));
    for (int32_t i = 0; i < tel.Count(); ++i) tel_.push_back(tel.GetItems(i));
  }

  void Run(TLERes& res) {
    BuildPositions();
    // Both searches write into the dictionary's own work arrays, indexed by element number, so
    // these are brought to w_ slots first.
    if (d_.XArrLen() < w_) d_.GrowWorkArrays(w_);
    const int32_t npos = static_cast<int32_t>(word_pos_.size());
    int32_t i = 0;
    while (i < npos) {
      const int32_t check_len = std::min(w_, npos - i);
      // WriteHit reads the alternative at word_pos_[start]; for a position with none, that index
      // would belong to a later position or lie past the end.
      if (word_pos_cnt_[static_cast<size_t>(i)] == 0) {
        ++i;
        continue;
      }
      int32_t k = -1, last = -1;
      found_pos_.clear();
      found_feat_.clear();
      bool found;
      if (d_.ListMode()) {
        found = CheckList(i, check_len, k, last);
      } else {
        found = CheckHash(i, 1, check_len, 1, 1, k, last) && !found_pos_.empty();
      }
      if (!found) {
        ++i;
        continue;
      }
      // Both searches set last to the position where the final element begins. If a text entry met
      // that element, its remaining words are added: begun at position 5 with length 3, it moves
      // last to 7, and without intersection the next search starts at 8.
      const int32_t last_alt =
          found_pos_[static_cast<size_t>(d_.LELen[static_cast<size_t>(k)] - 1)];
      if (tel_index_[static_cast<size_t>(last_alt)] >= 0)
        last += lens_[static_cast<size_t>(last_alt)] - 1;
      WriteHit(i, k, last, last_alt, res);
      i = d_.FIntersect == TIntersect::isNone ? last + 1 : i + 1;
    }
  }

 private:
  bool ValidRecord(int32_t r) const { return r >= 0 && r < p_.Count(); }

  // Appends to the position opened last, so the alternatives of one position lie side by side,
  // from word_pos_ on, word_pos_cnt_ of them. The five arrays must grow together; tel is -1 when
  // no text entry is involved.
  void AddAlt(int32_t key, int32_t len, int32_t main, int32_t rec, int32_t tel) {
    words_.push_back(key);
    lens_.push_back(len);
    plm_main_.push_back(main);
    plm_.push_back(rec);
    tel_index_.push_back(tel);
    ++word_pos_cnt_.back();
  }

  // Position p stands for the word with PosInDoc p + 1. Record 0 is left out, and the first record
  // with the expected number opens the position; further records with that number don't open
  // another.
  void BuildPositions() {
    int32_t expected = 1;
    // n runs through tel_ once for the whole document: entries beginning before the current record
    // are dropped, so one that is out of order would be missed.
    size_t n = 0;
    for (int32_t i = 1; i < p_.Count(); ++i) {
      const core::TPLMStr& r = *p_.GetPlmStrs(i);
      if (r.PosInDoc != expected) continue;
      word_pos_.push_back(static_cast<int32_t>(words_.size()));
      word_pos_cnt_.push_back(0);
      ++expected;
      const int32_t variants = internal::LemmaVariants(p_, i);
      for (int32_t j = 0; j < variants; ++j) {
        const int32_t rec = i + j;
        if (const auto key = d_.MatchKey(core::AnsiUpperCaseN(p_.GetPlmStrs(rec)->LemmaStr)))
          AddAlt(*key, 1, i, rec, -1);
        while (n < tel_.size() && tel_[n].BegPLMIndex < rec) ++n;
        for (; n < tel_.size() && tel_[n].BegPLMIndex == rec; ++n) {
          const TTextEntry& te = tel_[n];
          // A text entry whose records are missing or reversed is passed over.
          if (!ValidRecord(te.BegPLMIndex) || !ValidRecord(te.EndPLMIndex)) continue;
          const int32_t b = p_.GetPlmStrs(te.BegPLMIndex)->PosInDoc;
          const int32_t e = p_.GetPlmStrs(te.EndPLMIndex)->PosInDoc;
          if (b < 1 || e < 1 || e < b) continue;
          // A text entry can be met by its class with its text or by its class alone. GroupId 12
          // gives "@12@" plus the upper-cased TEStr, and plain "@12@". Each key that MatchKey
          // accepts becomes an alternative covering e - b + 1 words, which is 3 for an entry from
          // word 5 to word 7.
          const std::string cls = "@" + std::to_string(te.GroupId) + "@";
          if (!te.ConcStr.empty() || !te.TEStr.empty()) {
            if (const auto with_text = d_.MatchKey(cls + core::AnsiUpperCaseN(te.TEStr)))
              AddAlt(*with_text, e - b + 1, i, rec, static_cast<int32_t>(n));
          }
          if (const auto plain = d_.MatchKey(cls))
            AddAlt(*plain, e - b + 1, i, rec, static_cast<int32_t>(n));
        }
      }
      internal::FormAndMarkers(d_, p_, i, [&](const std::string& s) {
        if (const auto key = d_.MatchKey(s)) AddAlt(*key, 1, i, i, -1);
      });
    }
  }

  // The term rule: a term element met by a text entry needs the entry's
  // concept in the term's tree.
  bool TermOk(int32_t alt, const std::string& text) const {
    const int32_t te = tel_index_[static_cast<size_t>(alt)];
    if (te < 0 || !IsTermText(text)) return true;
    return d_.CheckTermInTree(tel_[static_cast<size_t>(te)].ConcId, text);
  }

  // Adds one element per level to CurrLEArr and goes deeper before looking up the sequence at its
  // own depth, so along one branch the longer match is met first. word_len is one more than the
  // words already covered: from beg 4, after an element of three words, it is 4 and the next
  // element is sought at position 7.
  bool CheckHash(int32_t beg, int32_t min_len, int32_t check_len, int32_t depth, int32_t word_len,
                 int32_t& res_k, int32_t& last) {
    const int32_t kk = beg + word_len - 1;
    if (kk >= static_cast<int32_t>(word_pos_.size())) return false;
    bool found = false;
    const int32_t first = word_pos_[static_cast<size_t>(kk)];
    const int32_t cnt = word_pos_cnt_[static_cast<size_t>(kk)];
    for (int32_t a = first; a < first + cnt; ++a) {
      const int32_t key = words_[static_cast<size_t>(a)];
      int32_t limit = check_len;
      // DocCnt of the first key caps the number of elements tried after it; 0 rules the key out as
      // a start.
      if (depth == 1) limit = std::min(check_len, d_.FLemStr->GetNode(key).DocCnt);
      d_.CurrLEArr[static_cast<size_t>(depth - 1)] = key;
      d_.XPos[static_cast<size_t>(depth - 1)] = a;
      if (depth < limit)
        found = CheckHash(beg, min_len, limit, depth + 1, word_len + lens_[static_cast<size_t>(a)],
                          res_k, last) ||
                found;
      // Once this call has a match, one that is no longer can't replace it, so the earlier
      // alternative wins a tie.
      if (depth > limit || depth < min_len ||
          (found && static_cast<int32_t>(found_feat_.size()) >= depth))
        continue;
      // Different sequences can share a hash slot, so length and elements are compared in full
      // before the term rule is applied.
      for (int32_t k = d_.LEHashTable[d_.GetHKey(d_.CurrLEArr, depth)]; k != -1;
           k = d_.LENextByHash[static_cast<size_t>(k)]) {
        if (d_.LELen[static_cast<size_t>(k)] != depth) continue;
        const auto s = static_cast<size_t>(d_.LEArrStart[static_cast<size_t>(k)]);
        if (!std::equal(d_.CurrLEArr.begin(), d_.CurrLEArr.begin() + depth,
                        d_.LEArray.begin() + static_cast<std::ptrdiff_t>(s)))
          continue;
        std::vector<std::string> feats(static_cast<size_t>(depth));
        bool ok = true;
        for (int32_t e = 0; e < depth && ok; ++e) {
          // LEArrayPsevdo holds an index into LIPsevdo plus one; 0 means no text, and an empty
          // text passes the term rule.
          const int32_t ps = d_.LEArrayPsevdo[s + static_cast<size_t>(e)];
          if (ps > 0) feats[static_cast<size_t>(e)] = d_.LIPsevdo[static_cast<size_t>(ps - 1)];
          ok = TermOk(d_.XPos[static_cast<size_t>(e)], feats[static_cast<size_t>(e)]);
        }
        if (!ok) continue;
        found = true;
        last = kk;
        res_k = k;
        // XPos holds alternative numbers, not positions. It is copied because the search goes on
        // overwriting it.
        found_pos_.assign(d_.XPos.begin(), d_.XPos.begin() + depth);
        found_feat_ = std::move(feats);
        break;
      }
    }
    return found;
  }

  // Here an alternative's key is a cursor into the LI arrays, whose records name an entry, an
  // element's place in it counted from 1, and the previous record. Each turn takes the highest
  // entry number among the cursors at beg, follows that entry through the next positions, then
  // steps the chosen cursor back. It ends when no cursor stands on a first element that passes the
  // term rule.
  bool CheckList(int32_t beg, int32_t check_len, int32_t& res_k, int32_t& last) {
    auto lem_pos = [this](int32_t r) { return d_.LILemPos[static_cast<size_t>(r)]; };
    auto entry = [this](int32_t r) { return d_.LIIndex[static_cast<size_t>(r)]; };
    auto prev = [this](int32_t r) { return d_.LIPrevInd[static_cast<size_t>(r)]; };
    auto text = [this](int32_t r) -> const std::string& {
      return d_.LIPsevdo[static_cast<size_t>(r)];
    };
    const int32_t npos = static_cast<int32_t>(word_pos_.size());
    const int32_t first = word_pos_[static_cast<size_t>(beg)];
    const int32_t cnt = word_pos_cnt_[static_cast<size_t>(beg)];
    for (int32_t a = first; a < first + cnt; ++a) {
      int32_t& key = words_[static_cast<size_t>(a)];
      while (key >= 0 && lem_pos(key) > 1) key = prev(key);
    }
    int32_t recorded = 0;
    // Called only for a match longer than the one kept, so at equal length the entry tried first
    // stays.
    auto record = [&](int32_t f, int32_t len, int32_t last_pos) {
      res_k = f;
      found_pos_.assign(d_.XPos.begin(), d_.XPos.begin() + len);
      found_feat_.assign(d_.XFeat.begin(), d_.XFeat.begin() + len);
      last = last_pos;
      recorded = len;
    };
    for (;;) {
      int32_t f = -1, b = -1;
      for (int32_t a = first; a < first + cnt; ++a) {
        const int32_t key = words_[static_cast<size_t>(a)];
        if (key >= 0 && lem_pos(key) == 1 && entry(key) > f && TermOk(a, text(key))) {
          f = entry(key);
          b = a;
        }
      }
      if (b < 0) return recorded > 0;
      d_.XPos[0] = b;
      d_.XFeat[0] = text(words_[static_cast<size_t>(b)]);
      if (d_.LELen[static_cast<size_t>(f)] == 1 && recorded == 0) record(f, 1, beg);
      int32_t pos = beg + lens_[static_cast<size_t>(b)];
      for (int32_t k = 1; k < check_len && pos < npos; ++k) {
        const int32_t pf = word_pos_[static_cast<size_t>(pos)];
        const int32_t pc = word_pos_cnt_[static_cast<size_t>(pos)];
        int32_t matched = -1;
        for (int32_t a = pf; a < pf + pc && matched < 0; ++a) {
          // The cursor moves in words_ itself and isn't rewound, so later turns and later starts
          // go on from where it stopped. The skip needs chains running from higher to lower places
          // and, within a place, from higher to lower entry numbers. With k = 1 and f = 7, a
          // record for place 3, or for place 2 of entry 9, is passed over; place 2 of entry 7
          // matches.
          int32_t& key = words_[static_cast<size_t>(a)];
          while (key >= 0 && (lem_pos(key) > k + 1 || (lem_pos(key) == k + 1 && entry(key) > f)))
            key = prev(key);
          if (key >= 0 && lem_pos(key) == k + 1 && entry(key) == f && TermOk(a, text(key)))
            matched = a;
        }
        if (matched < 0) break;
        d_.XPos[static_cast<size_t>(k)] = matched;
        d_.XFeat[static_cast<size_t>(k)] = text(words_[static_cast<size_t>(matched)]);
        if (d_.LELen[static_cast<size_t>(f)] == k + 1 && recorded < k + 1) record(f, k + 1, pos);
        pos += lens_[static_cast<size_t>(matched)];
      }
      // Each turn shortens one chain by a record, which is what ends the outer loop.
      int32_t& bkey = words_[static_cast<size_t>(b)];
      bkey = prev(bkey);
    }
  }

  void WriteHit(int32_t start, int32_t k, int32_t last, int32_t last_alt, TLERes& res) {
    TLEFind f;
    f.LEIndex = k;
    f.LEType = d_.LEType[static_cast<size_t>(k)];
    f.PLMBegIndex = plm_main_[static_cast<size_t>(word_pos_[static_cast<size_t>(start)])];
    const int32_t te = tel_index_[static_cast<size_t>(last_alt)];
    // A text entry brings its own last record, since its last word may be a position without
    // alternatives. An ordinary word has at least the alternative that matched.
    f.PLMEndIndex = te >= 0 ? tel_[static_cast<size_t>(te)].EndPLMIndex
                            : plm_main_[static_cast<size_t>(word_pos_[static_cast<size_t>(last)])];
    const core::TPLMStr& b = *p_.GetPlmStrs(f.PLMBegIndex);
    const core::TPLMStr& e = *p_.GetPlmStrs(f.PLMEndIndex);
    f.BegPos = b.Pos;
    f.EndPos = e.Pos + e.FLen - 1;
    f.Len = f.EndPos - f.BegPos + 1;
    for (size_t m = 0; m < found_pos_.size(); ++m) {
      const int32_t alt = found_pos_[m];
      const int32_t t = tel_index_[static_cast<size_t>(alt)];
      // Counts words, not elements: one ordinary word and a text entry of three words give 4.
      f.WordCount += t >= 0 ? lens_[static_cast<size_t>(alt)] : 1;
      if (t >= 0 && !found_feat_[m].empty())
        f.InfoStr +=
            found_feat_[m] + "=" + std::to_string(tel_[static_cast<size_t>(t)].TEId) + "\n";
    }
    f.FEStr = p_.GetSentText(f.PLMBegIndex, f.PLMEndIndex);
    f.LEStr = p_.GetSentTextLem(f.PLMBegIndex, f.PLMEndIndex);
    f.Sent = e.Sentence;
    res.AddLEFind(f);
  }

  TLEDic& d_;
  const core::TPLMFile& p_;
  const int32_t w_;
  std::vector<TTextEntry> tel_;
  std::vector<int32_t> word_pos_, word_pos_cnt_;                    // per position
  std::vector<int32_t> words_, lens_, plm_main_, plm_, tel_index_;  // per alternative
  std::vector<int32_t> found_pos_;                                  // FindedPos
  std::vector<std::string> found_feat_;                             // FindedFeat
};

// The matcher lives for one call but writes to this dictionary's work arrays, so calls on the same
// dictionary must not overlap.
void TLEDic::ProcPLMExt(const core::TPLMFile& P, const TTextEntryList& TEL, TLERes& LERes) {
  TLEDicExtMatcher(*this, P, TEL).Run(LERes);
}

// Appends to ResSL without clearing it, each string with its lemma index as the object; strings
// without an index are skipped. False means nothing was added.
bool TLEDic::GetQuorvyWordIds(const core::TPLMFile& P, int32_t Index, core::TStringList& ResSL) {
  if (Index < 0 || Index >= P.Count()) return false;
  const int32_t before = ResSL.Count();
  auto add = [&](const std::string& s) {
    const int32_t id = GetLemIndex(s);
    if (id >= 0) ResSL.AddObject(s, id);
  };
  const int32_t variants = internal::LemmaVariants(P, Index);
  for (int32_t j = 0; j < variants; ++j)
    add(core::AnsiUpperCaseN(P.GetPlmStrs(Index + j)->LemmaStr));
  internal::FormAndMarkers(*this, P, Index, add);
  return ResSL.Count() > before;
}

namespace {

// The four lists belong to the caller and stay parallel: a row is added to or deleted from all of
// them together. len is the element count of the kept match.
struct QuorvyResult {
  core::TIntegerList& ids;
  core::TIntegerList& wcnts;
  core::TStringList& strs;
  core::TStringList& infos;
  int32_t len = 0;
  bool def = false;  // a hyphenated string was found: only such are kept
};

bool HasHyphen(const std::string& s) { return s.find('-') != std::string::npos; }

}  // namespace

// Works in hash mode only and takes one string from each successive list. The caller's lists are
// emptied only when a match comes in, so a search without one leaves their old content and returns
// false.
bool TLEDic::ProcPLMQuorvyOnePos(const std::vector<core::TStringListN*>& TESLs, int32_t MinCheckLen,
                                 core::TIntegerList& TEIds, core::TIntegerList& TEWCnts,
                                 core::TStringList& TEStrs, core::TStringList& TEConcInfo,
                                 int32_t Lang) {
  if (ListMode() || TESLs.empty()) return false;
  QuorvyResult res{TEIds, TEWCnts, TEStrs, TEConcInfo};
  // One level of the search over the lists of the following positions.
  auto search = [&](auto&& self, int32_t check_len, int32_t d) -> bool {
    bool found = false;
    const core::TStringListN& items = *TESLs[static_cast<size_t>(d - 1)];
    for (int32_t j = 0; j < items.Count(); ++j) {
      const int32_t lem = items.GetObjectAsInt(j);
      if (lem < 0 || lem >= FLemStr->Count()) continue;
      int32_t limit = check_len;
      // Level 1 sets the limit for the deeper levels; capping it at the number of lists keeps
      // TESLs[d - 1] in range.
      if (d == 1)
        limit = std::min(FLemStr->GetNode(lem).DocCnt, static_cast<int32_t>(TESLs.size()));
      XPos[static_cast<size_t>(d - 1)] = j;
      CurrLEArr[static_cast<size_t>(d - 1)] = lem;
      if (d < limit) found = self(self, limit, d + 1) || found;
      // Unlike CheckHash, a match of equal length is still looked up, and its rows join those
      // already kept.
      if (d > limit || d < MinCheckLen || (found && res.len > d)) continue;
      for (int32_t k = LEHashTable[GetHKey(CurrLEArr, d)]; k != -1;
           k = LENextByHash[static_cast<size_t>(k)]) {
        if (LELen[static_cast<size_t>(k)] != d) continue;
        const auto s = LEArray.begin() + LEArrStart[static_cast<size_t>(k)];
        if (!std::equal(s, s + d, CurrLEArr.begin())) continue;
        core::TIntegerList types;
        core::TStringList infos;
        GetLEInfo(k, types, infos);
        std::vector<int32_t> rows;
        // A row counts when its type shares a bit with Lang: for Lang 2, type 3 passes and type 4
        // doesn't. An entry with no such row is no match, so the chain is followed further.
        for (int32_t r = 0; r < types.Count(); ++r)
          if ((types.Get(r) & Lang) != 0) rows.push_back(r);
        if (rows.empty()) continue;
        if (!found || res.len < d) {
          res.len = d;
          res.ids.Clear();
          res.wcnts.Clear();
          res.strs.Clear();
          res.infos.Clear();
          res.def = false;
        }
        std::string str;
        for (int32_t i = 0; i < d; ++i)
          str +=
              (i ? " " : "") + TESLs[static_cast<size_t>(i)]->Strings(XPos[static_cast<size_t>(i)]);
        if (res.def && !HasHyphen(str)) continue;
        found = true;
        for (int32_t r : rows) {
          res.ids.Add(LEId[static_cast<size_t>(types.GetObjectAsInt(r))]);
          res.wcnts.Add(d);
          res.strs.Add(str);
          res.infos.Add(infos.Strings(r));
        }
        // The first hyphenated string removes the plain rows gathered before it. Deleting from the
        // end leaves the numbers of the rows still to be visited unchanged.
        if (!res.def && HasHyphen(str) && res.strs.Count() > 0) {
          res.def = true;
          for (int32_t r = res.strs.Count() - 1; r >= 0; --r) {
            if (HasHyphen(res.strs.Strings(r))) continue;
            res.ids.Delete(r);
            res.wcnts.Delete(r);
            res.strs.Delete(r);
            res.infos.Delete(r);
          }
        }
        break;
      }
    }
    return found;
  };
  // The starting check_len of 0 has no effect, since level 1 computes its own limit.
  return search(search, 0, 1) && TEIds.Count() > 0;
}

}  // namespace dictionaries
