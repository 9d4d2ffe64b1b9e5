#include "search/exec_or.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "search/feat_docs.h"
#include "search/internal/exec_or_tree.h"
#include "search/rank_formulas.h"

namespace search {

namespace {

constexpr int32_t kNoPos = std::numeric_limits<int32_t>::max();

const char* KindName(TExecType t) {
  switch (t) {
    case TExecType::etSoftOr:
      return "SOFT_OR";
    case TExecType::etAnd:
      return "AND";
    case TExecType::etVariant:
      return "SOFT_OR_VAR";
    case TExecType::etVarFirst:
      return "SOFT_OR_FIRST";
    case TExecType::etMinus:
      return "MINUS";
    case TExecType::etPhrase:
      return "PHRASE";
    case TExecType::etNonIncludePos:
      return "NON_INCLUDE";
    case TExecType::etIncludePos:
      return "INCLUDE";
  }
  return "?";
}

std::string NumText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

void TPosArray::Reserve(int32_t n) {
  if (n <= ArrLen) return;
  PosNum.resize(n);
  SentNum.resize(n);
  PosLem.resize(n);
  ArrLen = n;
}

TExec_OR::TExec_OR(double stiffness, TNearSearchResArr arr, TExecType exec_type,
                   int32_t doc_count_in_coll, const TCalcParam& cp, int32_t max_pos_win_length,
                   int32_t max_sent_win_length, bool save_sources)
    : FExecType(exec_type),
      FBuiltType(exec_type),
      FStiffness(stiffness),
      CP(cp),
      FMaxPosWinLength(max_pos_win_length),
      FMaxSentWinLength(max_sent_win_length),
      FDocCountInColl(doc_count_in_coll),
      FSaveSources(save_sources) {
  NullDoc.PosCnt = 0;
  NullDoc.MinWinPos = 1;
  NullDoc.MinWinPosSent = 1;
  NullDoc.MinWinLen = 1;
  NullDoc.FromFeat.FeatType = -1;
  NullDoc.FromFeat.FeatId = -1;
  NullDoc.FromFeatPLF.DocCount = 0;
  NullDoc.FromZone = -1;
  FCalcPosArray = CP.CalcPair || CP.CalcNear || CP.CalcFeaches || max_sent_win_length > 0 ||
                  max_pos_win_length > 0;
  FNowCreated = true;
  FArrCnt = static_cast<int32_t>(arr.size());
  // The position arrays are taken on the first document that needs them: a
  // query of many operators holds no memory for those that never gather.
  // The query text may give any number as the stiffness: a need below 0 is
  // no need, one above the operand count can never be met.
  const double need = std::ceil(FArrCnt * (1 - stiffness));
  SoftOrNeedMinFeatCount_ = !(need > 0)      ? 0
                            : need > FArrCnt ? FArrCnt + 1
                                             : static_cast<int32_t>(need);
  if (stiffness == 0 && FExecType == TExecType::etSoftOr) FExecType = TExecType::etAnd;
  FArr = std::move(arr);
  FPresent.assign(FArrCnt, false);
  FBegArr = -1;
  for (int32_t i = 0; i < FArrCnt; ++i) {
    FPresent[i] = FArr[i] != nullptr;
    if (!FPresent[i]) {
      FArr[i] = std::make_unique<TEmptySearchRes>();
    } else if (FBegArr < 0) {
      FBegArr = i;
    }
  }
  // An absent operand is an empty stream: an intersection over it starts at
  // it (and so is empty) rather than skipping it.
  if (FBegArr < 0 || FExecType == TExecType::etAnd || FExecType == TExecType::etPhrase ||
      FExecType == TExecType::etIncludePos)
    FBegArr = 0;
  FDriveFrom = FBegArr;
  FEOF = false;
  ArrCnts.assign(FArrCnt, 0);
  SArrCnt.assign(FArrCnt, 0);
  PosPos.assign(FArrCnt, kNoPos);
  if (FExecType == TExecType::etVariant) VariantPosItem.assign(FArrCnt, -1);
  // A union's quorum factor by the operands a document holds, the same
  // numbers QuorumFactor gives, taken once.
  if (FExecType == TExecType::etSoftOr || FExecType == TExecType::etNonIncludePos)
    for (int32_t e = 0; e <= FArrCnt && e < 64; ++e)
      FQuorumOf.push_back(QuorumFactor(e, FArrCnt, FStiffness, CP.CalcQuorumByCnt));
  Tree = std::make_unique<MergeTree>(FArrCnt > 0 ? FArrCnt : 1, &PosPos);
  First();
}

TExec_OR::~TExec_OR() = default;

void TExec_OR::First() {
  FCurrDocRef->DocId = -1;
  if (FSaveSources) TmpSrc.reserve(static_cast<size_t>(10) * FArrCnt);
  if (!FNowCreated)
    for (int32_t i = 0; i < FArrCnt; ++i)
      if (FPresent[i]) FArr[i]->First();
  FNowCreated = false;
  FEOF = FArrCnt == 0;
  // The unions move FBegArr to each document's first operand: a walk begun
  // again starts from the operands the node was built with.
  FBegArr = FDriveFrom;
  // Rarest first; equal estimates keep the operands' order.
  FDrive.clear();
  for (int32_t i = FBegArr; i < FArrCnt; ++i) FDrive.push_back(i);
  std::stable_sort(FDrive.begin(), FDrive.end(), [this](int32_t a, int32_t b) {
    return FArr[a]->CostEstimate() < FArr[b]->CostEstimate();
  });
  FDriveDocs.clear();
  FOpDocs.assign(FArrCnt, nullptr);
  for (int32_t i : FDrive) {
    auto* docs = FPresent[i] ? dynamic_cast<TFeatDocs*>(FArr[i].get()) : nullptr;
    if (!docs) {
      FDriveDocs.clear();
      FOpDocs.clear();
      break;
    }
    FDriveDocs.push_back(docs);
    FOpDocs[i] = docs;
  }
  FDefer = FDefer && !FDriveDocs.empty();
  Next(0);
}

void TExec_OR::Next(int32_t) {
  if (FArrCnt == 0) {
    FEOF = true;
    FCurrPosCnt = 0;
    FCurrPosNumber = 1;
    return;
  }
  // Every step fills the back record from NullDoc or an operand's record
  // before reading it.
  TDocInfo& d = *FBack;
  FCurrPosCnt = 0;
  FCurrDocRef->PosCnt = 0;
  switch (FExecType) {
    case TExecType::etMinus:
      MinusDoc(d);
      break;
    case TExecType::etAnd:
    case TExecType::etPhrase:
    case TExecType::etIncludePos:
      AndDoc(d);
      break;
    case TExecType::etVariant:
      SoftOrVar(d, false);
      break;
    case TExecType::etVarFirst:
      SoftOrVar(d, true);
      break;
    case TExecType::etSoftOr:
    case TExecType::etNonIncludePos:
      SoftOrDoc(d);
      break;
  }
  FCurrPosNumber = 0;
  FCurrPos = -1;
  FCurrSent = 1;
  NextPos();
}

void TExec_OR::AppendSources(int32_t i) {
  const auto& src = Rec(i).SourceFeats;
  TmpSrc.insert(TmpSrc.end(), src.begin(), src.end());
}

void TExec_OR::MoveSources(TDocInfo& d) {
  d.SourceFeats.assign(TmpSrc.begin(), TmpSrc.end());
  TmpSrc.clear();
}

void TExec_OR::TakeFirstPos(TDocInfo& d) const {
  if (VP.PosCnt > 0) {
    d.MinWinPos = VP.PosNum[0];
    d.MinWinPosSent = VP.SentNum[0];
  } else {
    d.MinWinPos = 0;
    d.MinWinPosSent = 0;
  }
}

bool TExec_OR::WindowFails(const TDocInfo& d) const {
  return (FMaxSentWinLength > 0 && d.MaxSentWinLenSoftOrNum < 0) ||
         (FMaxPosWinLength > 0 && d.MaxPosWinLenSoftOrNum < 0);
}

void TExec_OR::AndDoc(TDocInfo& d) {
  if (!FDriveDocs.empty())
    AndDocWith(d, [this](int32_t k) -> TFeatDocs& { return *FDriveDocs[k]; });
  else
    AndDocWith(d, [this](int32_t k) -> TNearSearchRes& { return Op(FDrive[k]); });
}

template <class TOpAt>
void TExec_OR::AndDocWith(TDocInfo& d, TOpAt op_at) {
  // The operands are aligned by skipping, the rarest first: a frequent
  // operand is only asked for the documents the rarer ones hold.
  auto& lead = op_at(0);
  if (!lead.Eof() && lead.CurrDocId() == FCurrDocRef->DocId) lead.Next(0);
  if (lead.Eof()) {
    FEOF = true;
    return;
  }
  int64_t cand = lead.CurrDocId();
  const int32_t n = static_cast<int32_t>(FDrive.size());
  for (;;) {
    bool aligned = true;
    for (int32_t k = 0; k < n; ++k) {
      auto& op = op_at(k);
      op.SkipTo(cand);
      if (op.Eof()) {
        FEOF = true;
        return;
      }
      const int64_t id = op.CurrDocId();
      if (id > cand) {
        cand = id;
        aligned = false;
        break;
      }
    }
    if (!aligned) {
      // A miss: the lists' blocks are merged on from here. A hit at once
      // (a dense intersection) costs the skips alone.
      if constexpr (std::is_same_v<decltype(lead), TFeatDocs&>)
        if (FAlignOnIds) cand = AlignInBlocks(cand);
      continue;
    }
    d.DocId = cand;
    TmpSrc.clear();
    for (int32_t i = FBegArr; i < FArrCnt; ++i) AddSources(i);
    bool accepted = false;
    if (FExecType == TExecType::etAnd)
      accepted = AcceptAnd(d);
    else if (FExecType == TExecType::etPhrase)
      accepted = AcceptPhrase(d);
    else
      accepted = AcceptIncludePos(d);
    if (accepted) return;
    TmpSrc.clear();
    lead.Next(0);
    if (lead.Eof()) {
      FEOF = true;
      return;
    }
    cand = lead.CurrDocId();
  }
}

namespace {

// Where AlignTwo's merge may pass four ids of each list at a time: the
// first i >= i0, j >= j0 at which four of a's ids and four of b's hold a
// common one, or from which fewer than four of either are left (a list
// whose last four are passed stands on its last id). Every group passed is
// below the other list's group's last id and shares none of its ids, so no
// common id lies before (i, j). Four compares of one vector against the
// other turned take the place of up to eight steps of the runs, each
// ending in a branch that mostly misses on two dense lists.
__attribute__((target("avx2"))) void PassDisjointQuads(const idx::TDocId* a, int32_t an,
                                                       const idx::TDocId* b, int32_t bn,
                                                       int32_t& i0, int32_t& j0) {
  int32_t i = i0, j = j0;
  while (i + 4 <= an && j + 4 <= bn) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
    // Every pair of the 4 x 4: b's group turned by one, two and three.
    __m256i eq = _mm256_cmpeq_epi64(va, vb);
    eq = _mm256_or_si256(eq, _mm256_cmpeq_epi64(va, _mm256_permute4x64_epi64(vb, 0x39)));
    eq = _mm256_or_si256(eq, _mm256_cmpeq_epi64(va, _mm256_permute4x64_epi64(vb, 0x4e)));
    eq = _mm256_or_si256(eq, _mm256_cmpeq_epi64(va, _mm256_permute4x64_epi64(vb, 0x93)));
    if (!_mm256_testz_si256(eq, eq)) break;
    const idx::TDocId a_last = a[i + 3], b_last = b[j + 3];
    // Equal lasts would have met above: exactly one group moves on, at most
    // to its block's last id.
    i += a_last < b_last ? 4 : 0;
    j += b_last < a_last ? 4 : 0;
  }
  i0 = std::min(i, an - 1);
  j0 = std::min(j, bn - 1);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// TExec_OR::AlignInBlocks for two lists standing on ids x and y of their
// blocks a and b: the merge of the two, the one behind stepping on a run at
// a time. Ids[N] stops every run; a list whose run reaches it holds still.
// Both in their blocks, groups of four ids that share none are passed
// first (PassDisjointQuads): the lists meet where the runs alone would have
// met them, and a block's end is reached with both below the id returned.
int64_t AlignTwo(TFeatDocs& a_docs, TFeatDocs& b_docs, const TFeatDocs::TIdBlock& a,
                 const TFeatDocs::TIdBlock& b, int64_t x, int64_t y) {
  const int32_t a_from = a.At, b_from = b.At;
  int32_t i = a.At, j = b.At;
  bool quads = HasAvx2();
  for (;;) {
    if (quads && i >= 0 && j >= 0 && x != y) {
      quads = false;
      PassDisjointQuads(a.Ids, a.N, b.Ids, b.N, i, j);
      x = a.Ids[i];
      y = b.Ids[j];
    }
    if (x < y) {
      int32_t k = i;
      do ++k;
      while (a.Ids[k] < y);
      if (k >= a.N) break;
      i = k;
      x = a.Ids[k];
    } else if (y < x) {
      int32_t k = j;
      do ++k;
      while (b.Ids[k] < x);
      if (k >= b.N) break;
      j = k;
      y = b.Ids[k];
    } else {
      break;
    }
  }
  if (i != a_from) a_docs.LandAt(i);
  if (j != b_from) b_docs.LandAt(j);
  return std::max(x, y);
}

}  // namespace

int64_t TExec_OR::AlignInBlocks(int64_t cand) {
  // Two lists only: with more, the merge of the rarest two and the checks
  // of the rest cost more than the skips (measured on three frequent words).
  if (FDriveDocs.size() != 2) return cand;
  TFeatDocs& a = *FDriveDocs[0];
  TFeatDocs& b = *FDriveDocs[1];
  TFeatDocs::TIdBlock ab, bb;
  // A list out of the block walk (an intersection's lead reading its
  // occurrences in place) holds still: the merge stops where it would have
  // to move.
  static constexpr idx::TDocId kNoIds[1] = {std::numeric_limits<idx::TDocId>::max()};
  const bool a_in = a.IdBlock(ab), b_in = b.IdBlock(bb);
  if (!a_in && !b_in) return cand;
  if (!a_in) ab = {kNoIds, -1, 0};
  if (!b_in) bb = {kNoIds, -1, 0};
  const int64_t x = a.CurrDocId(), y = b.CurrDocId();
  // From where AndDoc's loop would start.
  if (std::max(x, y) < cand) return cand;
  return AlignTwo(a, b, ab, bb, x, y);
}

void TExec_OR::SkipTo(int64_t doc_id) {
  if (FEOF || FArrCnt == 0 || FCurrDocRef->DocId >= doc_id) return;
  // Every kind builds a document from its operands' records on it alone, so
  // the operands may pass over everything below doc_id unread; MINUS moves
  // only its first one (the others follow it).
  const int32_t last = FExecType == TExecType::etMinus ? 1 : FArrCnt;
  for (int32_t i = 0; i < last; ++i)
    if (FPresent[i]) Op(i).SkipTo(doc_id);
  Next(0);
}

int64_t TExec_OR::CostEstimate() const {
  if (FArrCnt == 0) return 0;
  switch (FExecType) {
    case TExecType::etAnd:
    case TExecType::etPhrase:
    case TExecType::etIncludePos: {
      int64_t c = INT64_MAX;
      for (int32_t i = 0; i < FArrCnt; ++i)
        c = std::min(c, FPresent[i] ? FArr[i]->CostEstimate() : 0);
      return c;
    }
    case TExecType::etMinus:
      return FPresent[0] ? FArr[0]->CostEstimate() : 0;
    default: {
      int64_t c = 0;
      for (int32_t i = 0; i < FArrCnt; ++i) {
        const int64_t e = FPresent[i] ? FArr[i]->CostEstimate() : 0;
        c = e > INT64_MAX - c ? INT64_MAX : c + e;
      }
      return c;
    }
  }
}

bool TExec_OR::DeferOccurrences() {
  if (FExecType == TExecType::etMinus) {
    // The record is the first operand's: it defers when that one does, and
    // its positions are not gathered.
    FDefer = FPresent[0] && Op(0).DeferOccurrences();
    return FDefer;
  }
  if (FExecType == TExecType::etSoftOr) {
    // Without positions in the rank, a union's record needs its operands'
    // heads alone; the kept ones find their occurrences again by document
    // (ReadFirstOccurrence). The operand mask is kept in OccAt.
    FDefer = !FCalcPosArray && !CP.CalcNear && !FSaveSources && FArrCnt <= 63 &&
             static_cast<int32_t>(FDriveDocs.size()) == FArrCnt &&
             std::all_of(FDriveDocs.begin(), FDriveDocs.end(),
                         [](const TFeatDocs* op) { return op->FindsByDoc(); });
    if (FDefer)
      for (TFeatDocs* op : FDriveDocs) op->DeferOccurrences();
    return FDefer;
  }
  FDefer = FExecType == TExecType::etAnd && !FCalcPosArray && !FDriveDocs.empty();
  // The lead's occurrences are no longer read either.
  if (FDefer) FDriveDocs[0]->WalkHeads();
  return FDefer;
}

void TExec_OR::ReadFirstOccurrence(TDocInfo& d) const {
  if (FExecType == TExecType::etMinus) {
    if (d.OccFrom) d.OccFrom->ReadFirstOccurrence(d);
    return;
  }
  if (d.OccFrom != this) return;
  if (FExecType == TExecType::etSoftOr) {
    CompleteUnion(d);
    return;
  }
  d.OccFrom = FOpDocs[FBegArr];
  d.OccFrom->ReadFirstOccurrence(d);
  d.PosCnt = d.MinWinPos > 0 ? 1 : 0;
}

bool TExec_OR::AcceptAnd(TDocInfo& d) {
  // Deferring, the operands' records come from their entry heads.
  auto rec_at = [this](int32_t i) -> const TDocInfo& {
    return FDefer ? FOpDocs[i]->HeadRecord() : Rec(i);
  };
  const TDocInfo& first = rec_at(FBegArr);
  int32_t positional = 0;
  int32_t last_positional = -1;
  if (FCalcPosArray) {
    // Only the position steps count positional operands (the near rank
    // gathers positions too): asking would read every occurrence. Asked
    // before the positions are read.
    for (int32_t i = FBegArr; i < FArrCnt; ++i) {
      if (IsPositional(rec_at(i), Op(i))) {
        ++positional;
        last_positional = i;
      }
    }
    // Every window the position window keeps holds at least two operands'
    // lemmas: when the only two with positions are farther apart than it,
    // the document fails before its record is built.
    FApartLimit = FMaxPosWinLength > 0 && SoftOrNeedMinFeatCount_ >= 2 ? FMaxPosWinLength : 0;
    GetPosArray(first.DocId, Rec(0).FromZone);
    FApartLimit = 0;
    if (FApart) return false;
  }
  // The record is the first operand's with the sums over all of them. The
  // source list is copied only where it can matter: saved sources are
  // TakeSources' to set, and posting readers that save none hold none.
  if (FSaveSources)
    static_cast<TDocInfoFields&>(d) = first;
  else
    CopyDocInfo(d, first);
  int32_t feats_found = 0;
  double sum = 0;
  double sum_sq = 0;
  for (int32_t i = FBegArr; i < FArrCnt; ++i) {
    const TDocInfo& r = rec_at(i);
    feats_found += r.FeatsFound;
    sum += r.RankTFIDF;
    sum_sq += r.RankTFIDF * r.RankTFIDF;
  }
  d.FeatsFound = static_cast<uint16_t>(feats_found);
  d.ElemFeats = static_cast<uint16_t>(FArrCnt - FBegArr);
  d.RankTFIDF = sum;
  if (FCalcPosArray) {
    TakeFirstPos(d);
    if (positional >= 2) {
      d.MinWindow = GetMinWindow(d);
    } else if (last_positional >= 0 && Rec(last_positional).MinWinPos >= 1) {
      const TDocInfo& r = Rec(last_positional);
      d.MinWinPos = r.MinWinPos;
      d.MinWinPosSent = r.MinWinPosSent;
      d.MinWindow = r.MinWinLen;
      d.MinWinLen = r.MinWinLen;
      d.MinWinSentCnt = r.MinWinSentCnt;
    } else {
      d.MinWindow = positional;
    }
    if (WindowFails(d)) return false;
  }
  d.RankNear = FArrCnt > 1 && CP.CalcNear ? NearRank(d.MinWindow, positional, kNearWindowConst) : 0;
  d.RankTFIDF = WeightOf(sum, sum_sq);
  if (d.OccFrom) {
    // Unknown until read: counted as there, as a stored occurrence
    // mostly is; ReadFirstOccurrence settles it.
    d.OccFrom = this;
    d.PosCnt = 1;
    FCurrPosCnt = 1;
  } else if (d.MinWinPos > 0) {
    d.PosCnt = 1;
    FCurrPosCnt = 1;
  } else {
    d.PosCnt = 0;
  }
  d.RankQuorum = 1;
  d.RankRes = CalcResRank(d, CP);
  d.RankSrt = d.RankRes;
  TakeSources(d);
  Publish();
  return true;
}

bool TExec_OR::AcceptPhrase(TDocInfo& d) {
  const int64_t cand = d.DocId;
  d = NullDoc;
  d.DocId = cand;
  d.PosCnt = 0;
  d.RankTFIDF = 0;
  d.ElemFeats = 1;
  d.FromFeat = Rec(0).FromFeat;
  d.FromFeatPLF = Rec(0).FromFeatPLF;
  d.FromZone = Rec(0).FromZone;
  int32_t feats_found = 0;
  for (int32_t i = 0; i < FArrCnt; ++i) {
    const TDocInfo& r = Rec(i);
    if (r.FromFeatPLF.DocCount < d.FromFeatPLF.DocCount) {
      d.FromFeat = r.FromFeat;
      d.FromFeatPLF = r.FromFeatPLF;
      d.FromZone = r.FromZone;
    }
    feats_found += r.FeatsFound;
    if (r.RankTFIDF > d.RankTFIDF) d.RankTFIDF = r.RankTFIDF;
    d.AvgIDF += r.AvgIDF;
    d.AvgNTF += r.AvgNTF;
  }
  d.FeatsFound = static_cast<uint16_t>(feats_found);
  d.AvgNTF /= FArrCnt;
  d.AvgIDF /= FArrCnt;
  GetPosArrayForPhrase(cand);
  d.MinWindow = 0;
  d.RankQuorum = 1;
  d.RankRes = d.RankTFIDF;
  d.RankSrt = d.RankRes;
  DelDuplicatePos();
  FCurrPosCnt = VP.PosCnt;
  d.PosCnt = VP.PosCnt;
  if (VP.PosCnt == 0) {
    FCurrPosCnt = 0;
    return false;
  }
  d.MinWinPos = VP.PosNum[0];
  d.MinWinPosSent = VP.SentNum[0];
  d.MinWinLen = FArrCnt;
  d.MinWindow = FArrCnt;
  TakeSources(d);
  Publish();
  return true;
}

bool TExec_OR::SeekIncludePos(bool include) {
  TNearSearchRes& op0 = Op(0);
  while (op0.HasPos()) {
    // Wide sums: a damaged index may hold positions and lengths near the
    // integer's limit.
    const int64_t p0 = op0.CurrPos();
    const int64_t end0 = p0 + op0.CurrLen();
    bool all_inside = true;
    bool any_inside = false;
    for (int32_t i = 1; i < FArrCnt; ++i) {
      TNearSearchRes& op = Op(i);
      while (op.HasPos() && int64_t{op.CurrPos()} + op.CurrLen() < p0) {
        // A walk that does not move on ends here: an operand left at the end
        // of its documents must not hold the scan for ever.
        const int32_t before = op.CurrPosNumber();
        op.NextPos();
        if (op.CurrPosNumber() == before) break;
      }
      const bool inside =
          op.HasPos() && op.CurrPos() >= p0 && int64_t{op.CurrPos()} + op.CurrLen() <= end0;
      all_inside = all_inside && inside;
      any_inside = any_inside || inside;
    }
    if (include ? all_inside : !any_inside) return true;
    op0.NextPos();
  }
  return false;
}

bool TExec_OR::AcceptIncludePos(TDocInfo& d) {
  const int64_t cand = d.DocId;
  VP.PosCnt = 0;
  if (!SeekIncludePos(true)) return false;
  TNearSearchRes& op0 = Op(0);
  const TDocInfo& r0 = Rec(0);
  d = NullDoc;
  d.DocId = cand;
  d.ElemFeats = 1;
  d.FromFeat = r0.FromFeat;
  d.FromFeatPLF = r0.FromFeatPLF;
  d.FromZone = r0.FromZone;
  d.RankTFIDF = r0.RankTFIDF;
  d.MinWindow = 1;
  d.RankQuorum = 1;
  d.RankRes = d.RankTFIDF;
  d.RankSrt = d.RankTFIDF;
  d.MinWinPos = op0.CurrPos();
  d.MinWinPosSent = op0.CurrSent();
  d.MinWinLen = op0.CurrLen();
  // The walk reports the containing positions of operand 0 found from here
  // on; operand 0's own count bounds them.
  d.PosCnt = r0.PosCnt;
  FCurrPosCnt = r0.PosCnt;
  TakeSources(d);
  Publish();
  FCurrPos = op0.CurrPos();
  FCurrSent = op0.CurrSent();
  FCurrLen = op0.CurrLen();
  return true;
}

void TExec_OR::SoftOrDoc(TDocInfo& d) {
  if (!FDriveDocs.empty() && static_cast<int32_t>(FDriveDocs.size()) == FArrCnt)
    SoftOrDocWith(d, [this](int32_t i) -> TFeatDocs& { return *FOpDocs[i]; });
  else
    SoftOrDocWith(d, [this](int32_t i) -> TNearSearchRes& { return Op(i); });
}

// The operands' averages and the ranks a union's record is sorted by, once
// the record holds what its operands gave.
void TExec_OR::RankUnion(TDocInfo& d, int32_t taken) const {
  // Most documents of a union hold one operand, and a division by 1 gives
  // its dividend exactly: the three are spared.
  if (taken > 1) {
    d.AvgTF /= taken;
    d.AvgNTF /= taken;
    d.AvgIDF /= taken;
  }
  d.RankQuorum = d.ElemFeats < FQuorumOf.size()
                     ? FQuorumOf[d.ElemFeats]
                     : QuorumFactor(d.ElemFeats, FArrCnt, FStiffness, CP.CalcQuorumByCnt);
  d.RankRes = CalcResRank(d, CP);
  d.RankSrt = d.RankRes;
}

template <class TOpAt>
void TExec_OR::SoftOrDocWith(TDocInfo& d, TOpAt op_at) {
  FBegArr = 0;
  for (;;) {
    int64_t smallest = std::numeric_limits<int64_t>::max();
    int32_t count = 0;
    bool any = false;
    for (int32_t i = 0; i < FArrCnt; ++i) {
      auto& op = op_at(i);
      if (!op.Eof() && op.CurrDocId() == FCurrDocRef->DocId) op.Next(0);
      if (op.Eof()) continue;
      const int64_t id = op.CurrDocId();
      if (!any || id < smallest) {
        any = true;
        smallest = id;
        FBegArr = i;
        count = 1;
      } else if (id == smallest) {
        ++count;
      }
    }
    if (!any) {
      FEOF = true;
      return;
    }
    FCurrDocRef->DocId = smallest;
    // Deferring, the records come from the operands' heads.
    constexpr bool kDirect = std::is_same_v<decltype(op_at(0)), TFeatDocs&>;
    auto rec_of = [this](auto& op) -> const TDocInfo& {
      if constexpr (kDirect)
        if (FDefer) return op.HeadRecord();
      return *op.GetCurrDoc();
    };
    if (count < SoftOrNeedMinFeatCount_) continue;

    CopyDocInfo(d, NullDoc);
    d.DocId = smallest;
    d.FeatsFound = static_cast<uint16_t>(count);
    VP.PosCnt = 0;
    d.RankQuorum = 1;
    TmpSrc.clear();
    double sum = 0;
    double sum_sq = 0;
    int32_t positional = 0;
    int32_t last_positional = -1;
    int32_t taken = 0;
    int32_t zone = 0;
    uint64_t mask = 0;
    for (int32_t i = FBegArr; i < FArrCnt; ++i) {
      auto& op = op_at(i);
      if (op.Eof() || op.CurrDocId() != smallest) continue;
      const TDocInfo& r = rec_of(op);
      // The zone of the first operand on the document (FBegArr, the first
      // one here).
      if (i == FBegArr) zone = r.FromZone;
      if (r.FromZone != zone) continue;
      AddSources(i);
      if (i == FBegArr) {
        d.FromFeat = r.FromFeat;
        d.FromFeatPLF = r.FromFeatPLF;
        d.FromZone = r.FromZone;
      }
      sum += r.RankTFIDF;
      sum_sq += r.RankTFIDF * r.RankTFIDF;
      ++taken;
      if (FDefer) {
        mask |= uint64_t{1} << i;
      } else if (IsPositional(r, op)) {
        ++positional;
        last_positional = i;
      }
      d.AvgTF += r.PosCnt;
      d.AvgIDF += r.AvgIDF;
      d.AvgNTF += r.AvgNTF;
    }
    d.ElemFeats = static_cast<uint16_t>(taken);
    d.RankTFIDF = WeightOf(sum, sum_sq);
    if (FDefer) {
      // Positions weigh nothing here (no near rank, no window): the rest of
      // the record waits for CompleteUnion, counted as positioned meanwhile.
      d.OccFrom = this;
      d.OccAt = static_cast<int64_t>(mask);
      d.PosCnt = 1;
      FCurrPosCnt = 1;
      RankUnion(d, taken);
      Publish();
      return;
    }
    if (FCalcPosArray) {
      GetPosArray(smallest, zone);
      TakeFirstPos(d);
    }
    if (FArrCnt >= 2 && positional >= 2 && FCalcPosArray) {
      d.MinWindow = GetMinWindow(d);
      d.RankNear = CP.CalcNear ? NearRank(d.MinWindow, positional, kNearWindowConst) : 0;
      if (WindowFails(d)) continue;
    } else if (last_positional >= 0 && Rec(last_positional).MinWinPos >= 1) {
      const TDocInfo& r = Rec(last_positional);
      d.MinWinPos = r.MinWinPos;
      d.MinWinPosSent = r.MinWinPosSent;
      d.MinWindow = r.MinWinLen;
      d.MinWinLen = r.MinWinLen;
    } else {
      d.MinWindow = d.ElemFeats;
      d.RankNear = NearRank(d.MinWindow, positional, kNearNoWindowConst);
    }
    if (d.MinWinPos > 0) {
      d.PosCnt = 1;
      FCurrPosCnt = 1;
    } else {
      d.PosCnt = 0;
    }
    RankUnion(d, taken);
    TakeSources(d);
    Publish();
    return;
  }
}

void TExec_OR::CompleteUnion(TDocInfo& d) const {
  // SoftOrDocWith's position steps, over the operands of the mask as their
  // walks stood on the document.
  const uint64_t mask = static_cast<uint64_t>(d.OccAt);
  d.OccFrom = nullptr;
  d.OccAt = 0;
  int32_t positional = 0;
  int32_t last_pos = 0, last_sent = 0;
  bool any_positional = false;
  for (int32_t i = 0; i < FArrCnt; ++i) {
    if ((mask >> i & 1) == 0) continue;
    int32_t pos_cnt = 0, pos = 0, sent = 0;
    if (!FOpDocs[i]->FirstOccurrenceOf(d.DocId, pos_cnt, pos, sent))
      throw core::CorruptionError("A posting list lost document " + std::to_string(d.DocId) +
                                  " it yielded");
    if (pos_cnt > 1 || pos > 0) {
      ++positional;
      any_positional = true;
      last_pos = pos;
      last_sent = sent;
    }
  }
  if (any_positional && last_pos >= 1) {
    // A posting list's records keep MinWinLen 1.
    d.MinWinPos = last_pos;
    d.MinWinPosSent = last_sent;
    d.MinWindow = 1;
    d.MinWinLen = 1;
  } else {
    d.MinWindow = d.ElemFeats;
    d.RankNear = NearRank(d.MinWindow, positional, kNearNoWindowConst);
  }
  d.PosCnt = d.MinWinPos > 0 ? 1 : 0;
}

void TExec_OR::SoftOrVar(TDocInfo& d, bool first_one) {
  int64_t smallest = 0;
  int32_t count = 0;
  int32_t pos_sum = 0;
  double wt = 0;
  bool any = false;
  TmpSrc.clear();
  for (int32_t i = 0; i < FArrCnt; ++i) {
    TNearSearchRes& op = Op(i);
    if (!op.Eof() && op.CurrDocId() <= FCurrDocRef->DocId) op.Next(0);
    if (op.Eof()) continue;
    const TDocInfo& r = Rec(i);
    if (!any || r.DocId < smallest) {
      any = true;
      smallest = r.DocId;
      FBegArr = i;
      count = 1;
      pos_sum = r.PosCnt;
      wt = r.RankRes;
      TmpSrc.clear();
      AddSources(i);
    } else if (r.DocId == smallest) {
      ++count;
      pos_sum += r.PosCnt;
      if (r.RankRes > wt) wt = r.RankRes;
      AddSources(i);
    }
  }
  if (!any) {
    FEOF = true;
    return;
  }
  d = Rec(FBegArr);
  d.FeatsFound = static_cast<uint16_t>(count);
  if (d.MinWinPos == -1) {
    d.MinWinPos = 1;
    d.MinWinPosSent = 1;
    d.MinWinLen = 1;
  }
  d.RankQuorum = 1;
  if (first_one) {
    const double r = d.RankRes;
    d.RankTFIDF = wt;
    if (count < FArrCnt) d.RankTFIDF = wt - (FArrCnt - count) * 0.5 * r / FArrCnt;
    d.RankRes = d.RankTFIDF;
    d.RankSrt = d.RankRes;
    FCurrPosCnt = d.PosCnt;
  } else {
    d.PosCnt = pos_sum;
    d.RankRes = d.RankTFIDF;
    d.RankSrt = d.RankRes;
    FCurrPosCnt = d.PosCnt;
    for (int32_t i = FBegArr; i < FArrCnt; ++i) {
      TNearSearchRes& op = Op(i);
      VariantPosItem[i] =
          FPresent[i] && !op.Eof() && op.CurrDocId() == smallest && op.HasPos() ? op.CurrPos() : -1;
    }
  }
  TakeSources(d);
  Publish();
}

void TExec_OR::MinusDoc(TDocInfo& d) {
  TNearSearchRes& op0 = Op(0);
  while (!op0.Eof() && op0.CurrDocId() <= FCurrDocRef->DocId) op0.Next(0);
  while (!op0.Eof()) {
    const int64_t cand = op0.CurrDocId();
    for (int32_t i = 1; i < FArrCnt; ++i) Op(i).SkipTo(cand);
    if (FArrCnt > 1 && !Op(1).Eof() && Op(1).CurrDocId() == cand) {
      op0.Next(0);
      continue;
    }
    d = Rec(0);
    TmpSrc.clear();
    AddSources(0);
    TakeSources(d);
    Publish();
    VP.PosCnt = 0;
    if (FDefer) {
      // The consumer walks no position; the first occurrence is read for
      // the records it keeps (OccFrom, the first operand's).
      FCurrPosCnt = FCurrDocRef->PosCnt;
      return;
    }
    if (FCurrDocRef->PosCnt >= 1) {
      // At most PosCnt entries: a walk that runs out early gives fewer.
      for (int32_t k = 0; k < FCurrDocRef->PosCnt && op0.HasPos(); ++k) {
        VP.Append(op0.CurrPos(), op0.CurrSent(), 0);
        op0.NextPos();
      }
      FCurrPosCnt = VP.PosCnt;
    }
    return;
  }
  FEOF = true;
}

bool TExec_OR::OperandNextPos() {
  switch (FExecType) {
    case TExecType::etSoftOr:
    case TExecType::etAnd:
    case TExecType::etMinus:
    case TExecType::etPhrase:
      ArrayNextPos();  // NextPos takes these itself
      break;
    case TExecType::etVarFirst: {
      if (FEOF) break;
      TNearSearchRes& op = Op(FBegArr);
      if (FCurrPosNumber > 0) op.NextPos();
      ++FCurrPosNumber;
      if (op.HasPos()) {
        FCurrPos = op.CurrPos();
        FCurrSent = op.CurrSent();
        FCurrLen = op.CurrLen();
      } else {
        FCurrLen = 1;
        FCurrPos = -1;
        FCurrPosNumber = FCurrPosCnt + 1;
      }
      break;
    }
    case TExecType::etVariant: {
      if (FEOF) break;
      int32_t best = -1;
      for (int32_t i = FBegArr; i < FArrCnt; ++i) {
        if (VariantPosItem[i] < 0) continue;
        if (VariantPosItem[i] == FCurrPos) {
          TNearSearchRes& op = Op(i);
          op.NextPos();
          VariantPosItem[i] = op.HasPos() ? op.CurrPos() : kNoPos;
          ++FCurrPosNumber;
        }
        if (VariantPosItem[i] != kNoPos && (best < 0 || VariantPosItem[i] < VariantPosItem[best]))
          best = i;
      }
      if (best >= 0) {
        FCurrPos = VariantPosItem[best];
        FCurrSent = Op(best).CurrSent();
        FCurrLen = Op(best).CurrLen();
      } else {
        FCurrLen = 1;
        FCurrPos = -1;
        FCurrPosNumber = FCurrPosCnt + 1;
      }
      break;
    }
    case TExecType::etIncludePos:
    case TExecType::etNonIncludePos: {
      if (FEOF) {
        FCurrPosNumber = FCurrPosCnt + 1;
        break;
      }
      if (FCurrPosNumber > 0) Op(0).NextPos();
      if (SeekIncludePos(FExecType == TExecType::etIncludePos)) {
        FCurrPos = Op(0).CurrPos();
        FCurrSent = Op(0).CurrSent();
        FCurrLen = Op(0).CurrLen();
        ++FCurrPosNumber;
      } else {
        FCurrPosNumber = FCurrPosCnt + 1;
      }
      break;
    }
  }
  return FCurrPosNumber <= FCurrPosCnt;
}

std::string TExec_OR::Describe() const {
  std::string s = KindName(FBuiltType);
  s += '(';
  bool comma = false;
  if (FBuiltType == TExecType::etSoftOr && FStiffness != 1) {
    s += NumText(FStiffness);
    comma = true;
  }
  for (int32_t i = 0; i < FArrCnt; ++i) {
    if (comma) s += ", ";
    s += FPresent[i] ? FArr[i]->Describe() : "none";
    comma = true;
  }
  s += ')';
  if (FMaxPosWinLength > 0) s += "[pos " + std::to_string(FMaxPosWinLength) + "]";
  if (FMaxSentWinLength > 0) s += "[sent " + std::to_string(FMaxSentWinLength) + "]";
  return s;
}

}  // namespace search
