// Position arrays, phrase matching, minimal windows and window constraints
// of the operator node.
#include <algorithm>
#include <limits>

#include "search/exec_or.h"
#include "search/internal/exec_or_tree.h"

namespace search {

namespace {
// Gathers the positions of the operands standing on one document into the shared array VP and
// measures on it how closely they stand together. GetPosArray or GetPosArrayForPhrase must run
// first: each restarts VP and XLemCnt and reads the operands' positions forward, so a second call
// for the same document would not find them again. DelDuplicatePos then thins the array in place,
// and GetMinWindow reads it and writes the window fields of the record. Each entry keeps a
// position, its sentence and the index of the operand it came from.
constexpr int32_t kNoPos = std::numeric_limits<int32_t>::max();
}  // namespace

// An operand takes part only if it stands on doc_id in zone_ind. Those with a current position
// above 0 are counted in XLemCnt and merged in ascending order: a plain copy for one operand, a
// two-way merge for two, the tournament for more.
void TExec_OR::GetPosArray(int64_t doc_id, int32_t zone_ind) {
  VP.PosCnt = 0;
  FApart = false;
  XLemCnt = 0;
  int32_t no_pos_op = -1;
  int64_t total = 0;
  int32_t single = -1;
  for (int32_t i = 0; i < FArrCnt; ++i) {
    SArrCnt[i] = 0;
    TNearSearchRes& op = Op(i);
    if (op.Eof()) continue;
    const TDocInfo& r = Rec(i);
    if (r.DocId != doc_id || r.FromZone != zone_ind || r.PosCnt <= 0) continue;
    if (op.CurrPos() > 0) {
      total += r.PosCnt;
      ++XLemCnt;
      SArrCnt[i] = r.PosCnt;
      single = i;
    } else {
      no_pos_op = i;
    }
  }
  if (total == 0) {
    // Matches without positions still leave one entry, at position 0 and naming the last such
    // operand; GetMinWindow takes a lone 0 as having no positions.
    if (no_pos_op >= 0) VP.Append(0, 0, no_pos_op);
    return;
  }
  // The sum is kept in 64 bits because the counts of several operands can pass the 32-bit range;
  // the cap keeps the cast valid.
  VP.Reserve(
      static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max() / 2)));
  if (XLemCnt == 1) {
    TNearSearchRes& op = Op(single);
    while (op.HasPos()) {
      VP.Append(op.CurrPos(), op.CurrSent(), single);
      op.NextPos();
    }
    return;
  }
  // kNoPos is the largest int32_t, so an operand that is used up or takes no part sorts after
  // every real position. MergeTwo and the tournament start from these heads.
  for (int32_t i = 0; i < FArrCnt; ++i)
    PosPos[i] = SArrCnt[i] > 0 && Op(i).HasPos() ? Op(i).CurrPos() : kNoPos;
  if (XLemCnt == 2) {
    if (FApartLimit > 0)
      MergeTwoUnlessApart();
    else
      MergeTwo();
    return;
  }
  auto& tree = Tree->tree;
  tree.Build();
  for (;;) {
    const int32_t w = tree.Winner();
    if (w < 0 || PosPos[w] == kNoPos) break;
    TNearSearchRes& op = Op(w);
    VP.Append(op.CurrPos(), op.CurrSent(), w);
    op.NextPos();
    PosPos[w] = op.HasPos() ? op.CurrPos() : kNoPos;
    tree.Replay(w);
  }
}

// Needs exactly two non-zero entries in SArrCnt, since the searches for ia and ib have no other
// stop, and the heads already set in PosPos.
void TExec_OR::MergeTwo() {
  // The two operands with positions, in operand order: the lower one wins
  // equal positions, as in the tournament, which over two heads is only a
  // comparison, but a replay's worth of work per position.
  int32_t ia = 0;
  while (SArrCnt[ia] == 0) ++ia;
  int32_t ib = ia + 1;
  while (SArrCnt[ib] == 0) ++ib;
  TNearSearchRes& a = Op(ia);
  TNearSearchRes& b = Op(ib);
  int32_t pa = PosPos[ia], pb = PosPos[ib];
  auto take = [this](TNearSearchRes& op, int32_t lem, int32_t& head) {
    VP.Append(op.CurrPos(), op.CurrSent(), lem);
    op.NextPos();
    head = op.HasPos() ? op.CurrPos() : kNoPos;
  };
  while (pa != kNoPos && pb != kNoPos) {
    if (pb < pa)
      take(b, ib, pb);
    else
      take(a, ia, pa);
  }
  while (pa != kNoPos) take(a, ia, pa);
  while (pb != kNoPos) take(b, ib, pb);
}

// Both operands are read whole before the comparison, so their positions are used up even when
// FApart comes out true and VP stays empty. With a limit of 5, positions 10 and 14 are near enough
// (4 < 5), while 10 and 15 are apart.
void TExec_OR::MergeTwoUnlessApart() {
  int32_t ia = 0;
  while (SArrCnt[ia] == 0) ++ia;
  int32_t ib = ia + 1;
  while (SArrCnt[ib] == 0) ++ib;
  auto take = [](TNearSearchRes& op, std::vector<int32_t>& pos, std::vector<int32_t>& sent) {
    if (!op.HasPos()) return 0;
    const size_t room = static_cast<size_t>(op.CurrPosCnt() - op.CurrPosNumber() + 1);
    if (pos.size() < room) {
      pos.resize(room);
      sent.resize(room);
    }
    return op.TakePositions(pos.data(), sent.data());
  };
  const int32_t na = take(Op(ia), TakePos[0], TakeSent[0]);
  const int32_t nb = take(Op(ib), TakePos[1], TakeSent[1]);
  const int32_t* pa = TakePos[0].data();
  const int32_t* sa = TakeSent[0].data();
  const int32_t* pb = TakePos[1].data();
  const int32_t* sb = TakeSent[1].data();
  // The two closest positions of the two, from the heads of both lists;
  // the first pair closer than the limit ends the look.
  const int32_t limit = FApartLimit;
  FApart = true;
  for (int32_t a = 0, b = 0; a < na && b < nb;) {
    // The smaller head can be passed over because later positions of the other list are only
    // farther from it, so one walk over both lists finds a near pair if there is one.
    if (pa[a] <= pb[b]) {
      if (pb[b] - pa[a] < limit) {
        FApart = false;
        break;
      }
      ++a;
    } else {
      if (pa[a] - pb[b] < limit) {
        FApart = false;
        break;
      }
      ++b;
    }
  }
  if (FApart) return;
  // The merge of MergeTwo, from the buffers.
  if (na + nb > VP.ArrLen) VP.Reserve(std::max(na + nb, 4096));
  int32_t* P = VP.PosNum.data();
  int32_t* S = VP.SentNum.data();
  int32_t* L = VP.PosLem.data();
  int32_t a = 0, b = 0, k = 0;
  while (a < na && b < nb) {
    if (pb[b] < pa[a]) {
      P[k] = pb[b];
      S[k] = sb[b++];
      L[k++] = ib;
    } else {
      P[k] = pa[a];
      S[k] = sa[a++];
      L[k++] = ia;
    }
  }
  for (; a < na; ++a, ++k) {
    P[k] = pa[a];
    S[k] = sa[a];
    L[k] = ia;
  }
  for (; b < nb; ++b, ++k) {
    P[k] = pb[b];
    S[k] = sb[b];
    L[k] = ib;
  }
  VP.PosCnt = k;
}

// VP stays empty unless every operand stands on doc_id with positions. Each match adds one entry
// per operand, in operand order; XLemCnt stays 0.
void TExec_OR::GetPosArrayForPhrase(int64_t doc_id) {
  VP.PosCnt = 0;
  XLemCnt = 0;
  int64_t total = 0;
  for (int32_t i = 0; i < FArrCnt; ++i) {
    TNearSearchRes& op = Op(i);
    if (op.Eof()) return;
    const TDocInfo& r = Rec(i);
    if (r.DocId != doc_id || r.PosCnt < 1) return;
    if (r.PosCnt == 1 && op.CurrPos() < 1) return;
    total += r.PosCnt;
  }
  if (FArrCnt == 0) return;
  VP.Reserve(
      static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max() / 2)));
  TNearSearchRes& op0 = Op(0);
  while (op0.HasPos()) {
    const int32_t p0 = op0.CurrPos();
    for (int32_t k = 1; k < FArrCnt; ++k) {
      TNearSearchRes& op = Op(k);
      while (op.HasPos() && op.CurrPos() < p0) op.NextPos();
    }
    // An operand may share the position of the one before it or stand one past it: after 10, both
    // 10 and 11 match and 12 does not.
    bool match = true;
    for (int32_t k = 1; k < FArrCnt && match; ++k)
      match = Op(k).HasPos() && Op(k).CurrPos() <= Op(k - 1).CurrPos() + 1;
    if (match)
      for (int32_t k = 0; k < FArrCnt; ++k) VP.Append(Op(k).CurrPos(), Op(k).CurrSent(), k);
    op0.NextPos();
  }
}

// Keeps the first entry of each run of equal positions, which after a two-way merge is the lower
// operand's. Only neighbours are compared, so the array must be in order for all duplicates to go.
int32_t TExec_OR::DelDuplicatePos() {
  if (VP.PosCnt <= 1) return VP.PosCnt;
  int32_t kept = 1;
  for (int32_t i = 1; i < VP.PosCnt; ++i) {
    if (VP.PosNum[i] == VP.PosNum[kept - 1]) continue;
    VP.PosNum[kept] = VP.PosNum[i];
    VP.SentNum[kept] = VP.SentNum[i];
    VP.PosLem[kept] = VP.PosLem[i];
    ++kept;
  }
  VP.PosCnt = kept;
  return kept;
}

// d.ElemFeats must already hold the number of distinct operands a run has to contain. The result
// is the operand count when there are no positions, 0 when neither nearness nor a window is asked
// for, and otherwise the length of the chosen run.
int32_t TExec_OR::GetMinWindow(TDocInfo& d) {
  const int32_t n = VP.PosCnt;
  const int32_t* P = VP.PosNum.data();
  const int32_t* S = VP.SentNum.data();
  const int32_t* L = VP.PosLem.data();
  const int32_t E = d.ElemFeats;
  const int32_t Q = SoftOrNeedMinFeatCount_;
  if (n == 0 || (n == 1 && P[0] == 0)) {
    d.MinWinPos = 0;
    d.MinWinPosSent = 0;
    d.MinWinLen = FArrCnt;
    return FArrCnt;
  }
  std::fill(ArrCnts.begin(), ArrCnts.end(), 0);
  d.MinWinSentCnt = 1;
  // These four stay -1 when no run meets the sentence or position window.
  d.MaxSentWinLenSoftOrNum = -1;
  d.MaxSentWinLenSoftOrPos = -1;
  d.MaxPosWinLenSoftOrNum = -1;
  d.MaxPosWinLenSoftOrPos = -1;
  if (!CP.CalcNear && FMaxSentWinLength < 1 && FMaxPosWinLength < 1) return 0;

  d.MinWinSentCnt = S[n - 1] - S[0] + 1;
  d.MinWinPos = P[0];
  d.MinWinPosSent = S[0];
  int32_t R = P[n - 1] - P[0] + 1;
  d.MinWinLen = R;

  // Shortest run of entries holding E distinct operands.
  {
    int32_t b = 0, e = 0, c = 0, best_b = -1, best_e = -1;
    while (b < n - 1) {
      // The front entry is dropped only when its operand occurs again inside the run, so c never
      // falls. With E = 2 and entries 3(A), 8(B), 9(A), the run 3..8 gives length 6; taking 9
      // makes the 3 spare, and 8..9 gives length 2, which ends the scan.
      if (ArrCnts[L[b]] < 2) {
        if (e == n) break;
        if (ArrCnts[L[e]] == 0) ++c;
        ++ArrCnts[L[e]];
        ++e;
      } else {
        --ArrCnts[L[b]];
        ++b;
      }
      if (c == E && P[e - 1] - P[b] + 1 < R) {
        R = P[e - 1] - P[b] + 1;
        best_b = b;
        best_e = e;
        if (E >= R) break;
      }
    }
    if (best_b >= 0) {
      d.MinWinPos = P[best_b];
      d.MinWinLen = R;
      d.MinWinSentCnt = S[best_e - 1] - S[best_b] + 1;
      d.MinWinPosSent = S[best_b];
    }
  }

  // The shortest run holding E lemmas, unless the scan stopped at a run of
  // E positions or fewer.
  const int32_t shortest = R;

  auto reset_counts = [&] {
    std::fill(ArrCnts.begin(), ArrCnts.end(), 0);
    ArrCnts[L[0]] = 1;
  };
  auto take = [&](int32_t& e, int32_t& c) {
    if (ArrCnts[L[e]] == 0) ++c;
    ++ArrCnts[L[e]];
    ++e;
  };
  auto drop = [&](int32_t& b, int32_t& c) {
    if (--ArrCnts[L[b]] == 0) --c;
    ++b;
  };

  if (const int32_t N = FMaxSentWinLength; N > 0) {
    if (d.MinWinSentCnt < N) {
      d.MaxSentWinLenSoftOrNum = d.MinWinPosSent;
      d.MaxSentWinLenSoftOrPos = d.MinWinPos;
    } else if (E >= Q) {
      reset_counts();
      int32_t b = 0, e = 1, c = 1, best = 0;
      while (b < n - 1) {
        while (e < n && S[e] - S[b] < N) take(e, c);
        // Only a larger count replaces the best run, so among equal ones the earliest stays.
        if (c > best && c >= Q) {
          d.MaxSentWinLenSoftOrNum = S[b];
          d.MaxSentWinLenSoftOrPos = P[b];
          d.MinWinPos = P[b];
          R = P[e - 1] - P[b] + 1;
          d.MinWinLen = R;
          d.MinWinSentCnt = S[e - 1] - S[b] + 1;
          d.MinWinPosSent = S[b];
          best = c;
        }
        const int32_t sent = S[b];
        while (b < e && S[b] == sent) drop(b, c);
      }
    }
  }

  if (const int32_t N = FMaxPosWinLength; N > 0) {
    if (d.MinWinLen < N) {
      d.MaxPosWinLenSoftOrNum = d.MinWinPosSent;
      d.MaxPosWinLenSoftOrPos = d.MinWinPos;
    } else if (Q >= E && shortest > std::max(N, E)) {
      // The scan below would find nothing: each window it accepts holds Q
      // lemmas, so at least E, and none of those is as short as N. Most
      // documents of two frequent words hold them farther apart.
    } else if (E >= Q) {
      reset_counts();
      int32_t b = 0, e = 1, c = 1, best = 0;
      while (b < n - 1) {
        if (e <= b) e = b;
        while (e < n && P[e] - P[b] < N) take(e, c);
        if (c > 0 && c >= Q && (c > best || (c == best && P[e - 1] - P[b] < d.MinWinLen))) {
          d.MaxPosWinLenSoftOrNum = P[e - 1] - P[b];
          d.MaxPosWinLenSoftOrPos = P[b];
          // The position window can lower the record's count: with a quorum below E, a run holding
          // fewer operands is accepted and its count becomes ElemFeats.
          d.ElemFeats = static_cast<uint16_t>(c);
          d.MinWinPos = P[b];
          R = P[e - 1] - P[b] + 1;
          d.MinWinLen = R;
          d.MinWinSentCnt = S[e - 1] - S[b] + 1;
          d.MinWinPosSent = S[b];
          best = c;
        }
        drop(b, c);
      }
    }
  }
  // Operands that share positions can make a run shorter than their number, so the result is held
  // to at least XLemCnt.
  return std::max(R, XLemCnt);
}

}  // namespace search
