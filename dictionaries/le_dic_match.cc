// Entry matching of TLEDic over a PLM text: a window of the last W lemma
// tokens (W = the longest entry, at least 2), each token with its
// alternatives (lemma variants, the form, word-class markers), and at each
// window start the longest entry found by the hash of lemma-id prefixes (or
// by the occurrence lists in list mode).
#include <algorithm>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "dictionaries/internal/candidates.h"
#include "dictionaries/le_dic.h"
#include "dictionaries/le_res.h"

namespace dictionaries {

// The window and its slots, one ProcPLM call long.
class TLEDicMatcher {
 public:
  // The window is a ring of w_ slots. Its size is read once here, so the dictionary must not gain
  // longer entries while a matcher runs.
  TLEDicMatcher(TLEDic& dic, const core::TPLMFile& plm, TLERes& res)
      : d_(dic), p_(plm), res_(res), w_(std::max(dic.FMaxLemCountInTE, 2)) {
    keys_.resize(static_cast<size_t>(w_));
    recs_.resize(static_cast<size_t>(w_));
    main_.assign(static_cast<size_t>(w_), 0);
    first_is_form_.assign(static_cast<size_t>(w_), false);
  }

  void Run() {
    for (int32_t i = 0; i < p_.Count(); ++i) {
      // Tokens that are not lemmas take no slot, so an entry can match across them.
      if (!p_.GetPropIsLemma(i)) continue;
      const int32_t sent = p_.GetPlmStrs(i)->Sentence;
      // Flushing before the new token is stored keeps an entry from spanning two sentences. It
      // must also precede the change of last_sent_, which WriteHit copies into the hits still
      // pending.
      if (d_.FNotGoSentenceEnd && sent != last_sent_ && check_len_ > 0) Flush();
      last_sent_ = sent;
      // The first free slot after the window: with w_ = 3, beg_ = 2 and check_len_ = 2 it is 4 % 3
      // = 1.
      FillSlot((beg_ + check_len_) % w_, i);
      ++check_len_;
      // CheckOnce frees at least one slot of a full window, so the next token has room.
      if (check_len_ == w_) CheckOnce();
    }
    Flush();
  }

 private:
  // Keys and records grow together: position a in one belongs to position a in the other, and
  // CheckOnLE reports such positions.
  void Add(int32_t slot, int32_t key, int32_t rec) {
    keys_[static_cast<size_t>(slot)].push_back(key);
    recs_[static_cast<size_t>(slot)].push_back(rec);
  }

  void FillSlot(int32_t slot, int32_t i) {
    keys_[static_cast<size_t>(slot)].clear();
    recs_[static_cast<size_t>(slot)].clear();
    main_[static_cast<size_t>(slot)] = i;
    bool form = false;
    // Lemma variants never run past the text, whatever LemCountVar says.
    const int32_t variants = internal::LemmaVariants(p_, i);
    for (int32_t j = 0; j < variants; ++j) {
      // A string that is no lemma of the dictionary adds no alternative. A slot can stay empty,
      // and no entry matches through it.
      if (const auto key = d_.MatchKey(core::AnsiUpperCaseN(p_.GetPlmStrs(i + j)->LemmaStr)))
        Add(slot, *key, i + j);
    }
    internal::FormAndMarkers(d_, p_, i, [&](const std::string& s) {
      if (const auto key = d_.MatchKey(s)) {
        Add(slot, *key, i);
        form = true;
      }
    });
    first_is_form_[static_cast<size_t>(slot)] = form;
  }

  // Tests the window start once. A hit moves the start past all its words, so main hits do not
  // overlap; a miss moves it by one token.
  void CheckOnce() {
    int32_t k = -1;
    if (d_.CheckOnLE(keys_, beg_, check_len_, w_, k, found_pos_)) {
      // Must run before beg_ moves, since it reads the slots from beg_ on.
      WriteHit(k);
      const int32_t len = d_.LELen[static_cast<size_t>(k)];
      beg_ += len;
      check_len_ -= len;
    } else {
      ++beg_;
      --check_len_;
    }
    // One subtraction is enough: beg_ is below w_ and moves by at most w_, so the sum stays below
    // 2 * w_.
    if (beg_ >= w_) beg_ -= w_;
  }

  void Flush() {
    while (check_len_ > 0) CheckOnce();
  }

  void WriteHit(int32_t k) {
    TLEFind f;
    f.LEIndex = k;
    f.LEType = d_.LEType[static_cast<size_t>(k)];
    f.WordCount = d_.LELen[static_cast<size_t>(k)];
    f.PLMBegIndex = main_[static_cast<size_t>(beg_)];
    f.PLMEndIndex = main_[static_cast<size_t>((beg_ + f.WordCount - 1) % w_)];
    const core::TPLMStr& b = *p_.GetPlmStrs(f.PLMBegIndex);
    const core::TPLMStr& e = *p_.GetPlmStrs(f.PLMEndIndex);
    f.BegPos = b.Pos;
    // The end is inclusive: a last token at Pos 10 with FLen 4 ends at 13, and with BegPos 5 the
    // length is 9.
    f.EndPos = e.Pos + e.FLen - 1;
    f.Len = f.EndPos - f.BegPos + 1;
    f.Sent = last_sent_;
    for (int32_t m = 0; m < f.WordCount; ++m) {
      const size_t slot = static_cast<size_t>((beg_ + m) % w_);
      const int32_t alt = found_pos_[static_cast<size_t>(m)];
      // A matched slot has at least one alternative, so index 0 exists.
      const core::TPLMStr& first = *p_.GetPlmStrs(recs_[slot][0]);
      if (m > 0) {
        f.LEStr += ' ';
        f.FEStr += ' ';
      }
      if (d_.FCheckWithForm && first_is_form_[slot] && alt == 0) {
        f.LEStr += first.UpperFirstStr;
      } else {
        f.LEStr +=
            core::AnsiUpperCaseN(p_.GetPlmStrs(recs_[slot][static_cast<size_t>(alt)])->LemmaStr);
      }
      f.FEStr += first.UpperFirstStr;
    }
    res_.AddLEFind(f);
    // Every extra info string of the entry gives its own hit, wherever the
    // hit was found, so the same text always gives the same hits.
    for (int32_t row = d_.LEInfoNext[static_cast<size_t>(k)] - 1; row >= 0;
         row = d_.LEInfoNext[static_cast<size_t>(row)] - 1) {
      // Only index and type differ from the main hit. LEInfoNext holds row + 1, so its 0 turns
      // into -1 and ends the loop.
      f.LEIndex = row;
      f.LEType = d_.LEType[static_cast<size_t>(row)];
      res_.AddLEFind(f);
    }
  }

  TLEDic& d_;
  const core::TPLMFile& p_;
  TLERes& res_;
  const int32_t w_;
  // Per slot, the match keys of the token's alternatives. In list mode CheckOnLE moves them back
  // along the occurrence chains, so they are refilled for each new token.
  std::vector<std::vector<int32_t>> keys_;  // TmpS
  // Per slot, the text record behind each key.
  std::vector<std::vector<int32_t>> recs_;  // TmpPos
  std::vector<int32_t> main_;               // MainLemIndex
  std::vector<bool> first_is_form_;         // FirstIsForm
  // For each word of the last hit, the position of the alternative that matched; meaningful only
  // after CheckOnLE returned true.
  std::vector<int32_t> found_pos_;          // FindedPos
  int32_t beg_ = 0;
  int32_t check_len_ = 0;
  // The start value never causes a flush, because check_len_ is still 0 at the first token.
  int32_t last_sent_ = -200;
};

// A new matcher for each call, so no window state passes from one text to the next.
void TLEDic::ProcPLM(const core::TPLMFile& P, TLERes& LERes) {
  TLEDicMatcher(*this, P, LERes).Run();
}

// Looks for an entry that begins at slot BegIndex and gives its index and the matching alternative
// of each word. In list mode it changes the keys in LEArr: entries are tried from the highest
// index down, and the keys follow by stepping back along their chains.
bool TLEDic::CheckOnLE(std::vector<std::vector<int32_t>>& LEArr, int32_t BegIndex, int32_t CheckLen,
                       int32_t MaxLen, int32_t& ResLEInd, std::vector<int32_t>& ResPos) {
  if (CheckLen < 1) return false;
  if (!ListMode()) {
    // The hash recursion reads the size of ResPos as the length found so far, so it must start
    // empty.
    ResPos.clear();
    ResLEInd = -1;
    return CheckOnLERecursHash(LEArr, BegIndex, CheckLen, MaxLen, 1, ResLEInd, ResPos) &&
           !ResPos.empty();
  }
  auto lem_pos = [this](int32_t r) { return LILemPos[static_cast<size_t>(r)]; };
  auto entry = [this](int32_t r) { return LIIndex[static_cast<size_t>(r)]; };
  auto prev = [this](int32_t r) { return LIPrevInd[static_cast<size_t>(r)]; };
  std::vector<int32_t>& first = LEArr[static_cast<size_t>(BegIndex)];
  // An entry can begin only with its first lemma, so occurrences at later positions are passed
  // over.
  for (int32_t& key : first)
    while (key >= 0 && lem_pos(key) > 1) key = prev(key);
  int32_t recorded = 0;
  for (;;) {
    int32_t f = -1, b = -1;
    for (size_t a = 0; a < first.size(); ++a) {
      const int32_t key = first[a];
      // Picks the highest entry among the current first-word records, so f never rises from round
      // to round. That is why the keys of later words need to move in one direction only.
      if (key >= 0 && lem_pos(key) == 1 && entry(key) > f) {
        f = entry(key);
        b = static_cast<int32_t>(a);
      }
    }
    if (b < 0) return recorded > 0;
    if (LELen[static_cast<size_t>(f)] == 1 && recorded == 0) {
      ResLEInd = f;
      ResPos.assign(1, b);
      recorded = 1;
    }
    XPos[0] = b;
    for (int32_t k = 1; k < CheckLen; ++k) {
      std::vector<int32_t>& keys = LEArr[static_cast<size_t>((BegIndex + k) % MaxLen)];
      bool matched = false;
      for (size_t a = 0; a < keys.size(); ++a) {
        int32_t& key = keys[a];
        // Stops at the first record with a lower position. The chain must therefore run from
        // higher to lower positions and, within one position, from higher to lower entries.
        while (key >= 0 && (lem_pos(key) > k + 1 || (lem_pos(key) == k + 1 && entry(key) > f)))
          key = prev(key);
        if (key >= 0 && lem_pos(key) == k + 1 && entry(key) == f) {
          XPos[static_cast<size_t>(k)] = static_cast<int32_t>(a);
          // Only a longer entry replaces the recorded one. Between equal lengths the entry met
          // first, with the higher index, stays.
          if (LELen[static_cast<size_t>(f)] == k + 1 && recorded < k + 1) {
            ResLEInd = f;
            ResPos.assign(XPos.begin(), XPos.begin() + k + 1);
            recorded = k + 1;
          }
          matched = true;
          break;
        }
      }
      if (!matched) break;
    }
    // Uses up this first-word record, which is what ends the outer loop.
    first[static_cast<size_t>(b)] = prev(first[static_cast<size_t>(b)]);
  }
}

bool TLEDic::CheckOnLERecursHash(const std::vector<std::vector<int32_t>>& LEArr, int32_t BegIndex,
                                 int32_t CheckLen, int32_t MaxLen, int32_t CurrentRecursCheckLen,
                                 int32_t& ResLEInd, std::vector<int32_t>& ResPos) {
  const int32_t d = CurrentRecursCheckLen;
  bool found = false;
  const std::vector<int32_t>& alts = LEArr[static_cast<size_t>((BegIndex + d - 1) % MaxLen)];
  for (size_t j = 0; j < alts.size(); ++j) {
    const int32_t key = alts[j];
    int32_t limit = CheckLen;
    // The first lemma knows the longest entry it begins.
    if (d == 1) limit = std::min(CheckLen, FLemStr->GetNode(key).DocCnt);
    CurrLEArr[static_cast<size_t>(d - 1)] = key;
    XPos[static_cast<size_t>(d - 1)] = static_cast<int32_t>(j);
    // Goes deeper before testing the prefix of length d, so a longer entry on this path is already
    // recorded and the shorter one is then not looked up.
    if (d < limit)
      found = CheckOnLERecursHash(LEArr, BegIndex, limit, MaxLen, d + 1, ResLEInd, ResPos) || found;
    if (d <= limit && (!found || static_cast<int32_t>(ResPos.size()) < d)) {
      for (int32_t k = LEHashTable[GetHKey(CurrLEArr, d)]; k != -1;
           k = LENextByHash[static_cast<size_t>(k)]) {
        // Different id lists can share a bucket, so length and ids are both compared. The length
        // test comes first and keeps std::equal within the entry's own run in LEArray.
        if (LELen[static_cast<size_t>(k)] != d) continue;
        const auto s = LEArray.begin() + LEArrStart[static_cast<size_t>(k)];
        if (!std::equal(s, s + d, CurrLEArr.begin())) continue;
        found = true;
        ResLEInd = k;
        ResPos.assign(XPos.begin(), XPos.begin() + d);
        break;
      }
    }
  }
  return found;
}

}  // namespace dictionaries
