// TExec_OR: the operator node of the internal query language. One class
// evaluates every operator that combines result streams; its TExecType picks
// how the operands are aligned on a common document (intersection, union with
// a quorum, union keeping the first operand's record, difference), how the
// node's record is assembled and how its positions are walked. The position
// arrays, minimal windows and window constraints it shares across kinds live
// in exec_or_pos.cc; the rank formulas in rank_formulas.h.
//
// The node owns its operands. An argument position without a stream (an
// operand the query text could not build) behaves as an empty stream: it is
// never dereferenced, it holds no document, so an AND over it is empty and a
// union simply ignores it. Operands are read strictly forward; each advance
// is one Next(0) or SkipTo. One thread at a time.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/exec_params.h"
#include "search/near_search_res.h"
#include "search/rank_formulas.h"
#include "search/sort_spec.h"

namespace search {

using TNearSearchResArr = std::vector<std::unique_ptr<TNearSearchRes>>;

// The positions of a node's operands for the current document. The arrays
// are empty until the first position arrives, then start with 4096 entries
// and only grow; entries past PosCnt keep whatever an earlier document left
// and are never read.
struct TPosArray {
  std::vector<int32_t> PosNum;
  std::vector<int32_t> SentNum;
  std::vector<int32_t> PosLem;
  int32_t PosCnt = 0;
  int32_t ArrLen = 0;

  void Reserve(int32_t n);
  void Append(int32_t pos, int32_t sent, int32_t lem) {
    if (PosCnt >= ArrLen) Reserve(PosCnt < 2048 ? 4096 : PosCnt * 2);
    PosNum[PosCnt] = pos;
    SentNum[PosCnt] = sent;
    PosLem[PosCnt] = lem;
    ++PosCnt;
  }
};

class TFeatDocs;

class TExec_OR final : public TNearSearchRes, public TOccurrenceSource {
 public:
  static constexpr int32_t kInitialPosArrayLen = 4096;

  TExec_OR(double stiffness, TNearSearchResArr arr, TExecType exec_type, int32_t doc_count_in_coll,
           const TCalcParam& cp, int32_t max_pos_win_length, int32_t max_sent_win_length,
           bool save_sources);
  ~TExec_OR() override;

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FEOF; }
  void SkipTo(int64_t doc_id) override;
  int64_t CostEstimate() const override;
  // A plain intersection of posting readers that gathers no positions
  // defers: its records take everything from the operands' entry heads,
  // and the first operand's first occurrence is read for the records kept.
  bool DeferOccurrences() override;
  // Also sets PosCnt, which an intersection takes from the occurrence.
  void ReadFirstOccurrence(TDocInfo& d) const override;
  // Inline for the kinds that walk the position array: every document of an
  // intersection takes its first position here.
  bool NextPos() override {
    if (!WalksPosArray()) return OperandNextPos();
    ArrayNextPos();
    return FCurrPosNumber <= FCurrPosCnt;
  }
  std::string Describe() const override;

  // Whether an intersection of posting lists aligns them on their decoded
  // id blocks (on from construction) or by skips alone: the two walks yield
  // the same documents and records.
  void AlignOnIds(bool on) { FAlignOnIds = on; }

  TExecType ExecType() const { return FExecType; }
  int32_t SoftOrNeedMinFeatCount() const { return SoftOrNeedMinFeatCount_; }
  const TPosArray& PosArray() const { return VP; }

  // Position machinery of the document steps, public for tests that feed a
  // node's operands directly.
  void GetPosArray(int64_t doc_id, int32_t zone_ind);
  void GetPosArrayForPhrase(int64_t doc_id);
  int32_t DelDuplicatePos();
  int32_t GetMinWindow(TDocInfo& d);

 private:
  TNearSearchRes& Op(int32_t i) { return *FArr[i]; }
  // Record of operand i's current document.
  const TDocInfo& Rec(int32_t i) { return *FArr[i]->GetCurrDoc(); }
  static bool IsPositional(const TDocInfo& r, TNearSearchRes& op) {
    return r.PosCnt > 1 || op.CurrPos() > 0;
  }
  bool IsPositional(int32_t i) { return IsPositional(Rec(i), *FArr[i]); }
  // Inline tests: the intersections call these per operand per document,
  // and most queries save no sources.
  void AddSources(int32_t i) {
    if (FSaveSources) AppendSources(i);
  }
  void TakeSources(TDocInfo& d) {
    if (FSaveSources) MoveSources(d);
  }
  void AppendSources(int32_t i);
  void MoveSources(TDocInfo& d);
  // First entry of the position array into MinWinPos / MinWinPosSent; an
  // empty array gives 0 and 0.
  void TakeFirstPos(TDocInfo& d) const;
  bool WindowFails(const TDocInfo& d) const;
  // The kinds whose positions are the gathered array.
  bool WalksPosArray() const {
    return FExecType == TExecType::etSoftOr || FExecType == TExecType::etAnd ||
           FExecType == TExecType::etMinus || FExecType == TExecType::etPhrase;
  }
  // NextPos of the kinds that do not walk the position array (from their
  // operands' positions).
  bool OperandNextPos();
  void ArrayNextPos() {
    ++FCurrPosNumber;
    if (FCurrPosNumber > FCurrPosCnt) return;
    // Without position gathering the array was never filled for this
    // document: the position reads as 0.
    const int32_t k = FCurrPosNumber - 1;
    if (k < VP.PosCnt) {
      FCurrPos = VP.PosNum[k];
      FCurrSent = VP.SentNum[k];
    } else {
      FCurrPos = 0;
      FCurrSent = 0;
    }
    FCurrLen = 1;
  }
  // The back record, complete, becomes the current one; the old current one
  // is the next back record. Spares copying each accepted record.
  void Publish() {
    TDocInfo* built = FBack;
    FBack = FCurrDocRef;
    FCurrDocRef = built;
  }

  // TermWeightAggregate over the node's operands. The sums of most
  // documents repeat the last one's (their operands' stored ranks take few
  // values), so the last answer is kept: the division costs more than a
  // union's whole step otherwise.
  double WeightOf(double sum, double sum_sq) {
    // By the bits: -0 and +0 give zeros of their own signs.
    if (!FWeightSet || std::bit_cast<uint64_t>(sum) != std::bit_cast<uint64_t>(FWeightSum) ||
        std::bit_cast<uint64_t>(sum_sq) != std::bit_cast<uint64_t>(FWeightSumSq)) {
      FWeightSet = true;
      FWeightSum = sum;
      FWeightSumSq = sum_sq;
      FWeight = TermWeightAggregate(sum, sum_sq, FArrCnt, CP.CalcAndTFIDFType);
    }
    return FWeight;
  }

  void AndDoc(TDocInfo& d);
  // AndDoc's walk over operands op(k) gives, the drive order's k-th: the
  // general streams, or the posting readers called directly.
  template <class TOpAt>
  void AndDocWith(TDocInfo& d, TOpAt op_at);
  // AndDoc's alignment of two posting lists within their decoded id
  // blocks, after a miss at cand: merges them on, neither past its block,
  // until they meet or a block ends; then lands each list that moved and
  // returns the candidate reached. The lists stand where the skips of
  // AndDoc's loop would have left them, so that loop goes on from there.
  int64_t AlignInBlocks(int64_t cand);
  bool AcceptAnd(TDocInfo& d);
  bool AcceptPhrase(TDocInfo& d);
  bool AcceptIncludePos(TDocInfo& d);
  void SoftOrDoc(TDocInfo& d);
  // SoftOrDoc's walk over operand op(i): the general streams, or the
  // posting readers called directly (a union steps every operand on every
  // document it yields).
  template <class TOpAt>
  void SoftOrDocWith(TDocInfo& d, TOpAt op_at);
  void RankUnion(TDocInfo& d, int32_t taken) const;
  void SoftOrVar(TDocInfo& d, bool first_one);
  // A deferred union record's position fields, from the operands of its
  // mask (OccAt) found again by document.
  void CompleteUnion(TDocInfo& d) const;
  void MinusDoc(TDocInfo& d);
  // Operand 0's positions from its current one: the first whose occurrence
  // does (include) or does not (non-include) contain every other operand's
  // current occurrence. False when operand 0 runs out.
  bool SeekIncludePos(bool include);
  // GetPosArray's merge when exactly two operands have positions.
  void MergeTwo();
  // MergeTwo, unless no position of one operand is within FApartLimit - 1
  // of one of the other's: then FApart, and no array.
  void MergeTwoUnlessApart();

  TNearSearchResArr FArr;
  // The operands an intersection aligns, rarest first (AndDoc).
  std::vector<int32_t> FDrive;
  // The same operands when every one is a posting reader (else empty): the
  // dense intersections skip millions of times a second, and a call through
  // the stream interface costs as much as the skip's own check.
  std::vector<TFeatDocs*> FDriveDocs;
  // By operand, when FDriveDocs is not empty.
  std::vector<TFeatDocs*> FOpDocs;
  bool FDefer = false;
  bool FAlignOnIds = true;
  std::vector<bool> FPresent;
  int32_t FArrCnt = 0;
  int32_t FBegArr = 0;
  // FBegArr as built: the first operand an intersection or union aligns.
  int32_t FDriveFrom = 0;
  TExecType FExecType;
  TExecType FBuiltType;
  double FStiffness;
  int32_t SoftOrNeedMinFeatCount_ = 0;
  TCalcParam CP;
  // RankUnion's quorum factor by ElemFeats (up to the operand count).
  std::vector<double> FQuorumOf;
  // WeightOf's last sums and its answer, once it has one.
  bool FWeightSet = false;
  double FWeightSum = 0;
  double FWeightSumSq = 0;
  double FWeight = 0;
  bool FCalcPosArray = false;
  int32_t FMaxPosWinLength;
  int32_t FMaxSentWinLength;
  int32_t FDocCountInColl;
  bool FEOF = false;
  bool FNowCreated = true;
  TDocInfo NullDoc;
  TDocInfo FAltDoc;
  TDocInfo* FBack = &FAltDoc;  // the record a step builds (FAltDoc or FCurrDoc)
  TPosArray VP;
  int32_t XLemCnt = 0;
  std::vector<int32_t> ArrCnts;
  std::vector<int32_t> SArrCnt;
  std::vector<int32_t> PosPos;
  // Two operands' positions and sentences, read whole (MergeTwo).
  std::array<std::vector<int32_t>, 2> TakePos, TakeSent;
  // A position window that two operands too far apart fail whatever the
  // window scan finds (0: none); FApart: the document's did.
  int32_t FApartLimit = 0;
  bool FApart = false;
  struct MergeTree;
  std::unique_ptr<MergeTree> Tree;
  std::vector<int32_t> VariantPosItem;
  bool FSaveSources;
  std::vector<TFeatInfoSmall> TmpSrc;
};

}  // namespace search
