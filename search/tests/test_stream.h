// An in-memory result stream for tests: documents with their positions,
// rank, zone and document frequency, walked like a posting stream.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "search/near_search_res.h"

namespace search::testing {

struct TestPos {
  int32_t pos;
  int32_t sent = 1;
  int32_t len = 1;
};

struct TestDoc {
  int64_t id;
  std::vector<TestPos> pos;
  double rank = 0.5;
  int32_t zone = 0;
  int32_t doc_count = 10;
};

class TTestStream final : public TNearSearchRes {
 public:
  TTestStream(std::string name, std::vector<TestDoc> docs, int32_t feat_id = 1)
      : name_(std::move(name)), docs_(std::move(docs)), feat_id_(feat_id) {
    First();
  }
  void First() override {
    index_ = -1;
    Next(0);
  }
  void Next(int32_t) override {
    if (index_ < static_cast<int32_t>(docs_.size())) ++index_;
    FCurrPosNumber = 0;
    if (Eof()) {
      FCurrPosCnt = 0;
      return;
    }
    const TestDoc& d = docs_[index_];
    // The record's feature list keeps its room: a fresh one a document
    // would make the fixture, not the stream's reader, the cost a
    // benchmark sees.
    std::vector<TFeatInfoSmall> feats = std::move(FCurrDoc.SourceFeats);
    FCurrDoc = TDocInfo{};
    FCurrDoc.DocId = d.id;
    FCurrDoc.PosCnt = static_cast<int32_t>(d.pos.size());
    FCurrDoc.RankTFIDF = FCurrDoc.RankRes = FCurrDoc.RankSrt = d.rank;
    FCurrDoc.FromZone = d.zone;
    FCurrDoc.FromFeat.FeatType = 10;
    FCurrDoc.FromFeat.NewFeatId = feat_id_;
    FCurrDoc.FromFeat.FeatId = feat_id_;
    FCurrDoc.FromFeatPLF.DocCount = d.doc_count;
    FCurrDoc.ElemFeats = 1;
    FCurrDoc.FeatsFound = 1;
    FCurrDoc.RankQuorum = 1;
    FCurrDoc.MinWinLen = 1;
    FCurrDoc.AvgIDF = 0.5;
    feats.assign(1, TFeatInfoSmall{10, feat_id_});
    FCurrDoc.SourceFeats = std::move(feats);
    FCurrPosCnt = FCurrDoc.PosCnt;
    NextPos();
    FCurrDoc.MinWinPos = FCurrPosCnt > 0 ? FCurrPos : 0;
    FCurrDoc.MinWinPosSent = FCurrPosCnt > 0 ? FCurrSent : 0;
  }
  bool Eof() override { return index_ >= static_cast<int32_t>(docs_.size()); }
  bool NextPos() override {
    ++FCurrPosNumber;
    if (FCurrPosNumber > FCurrPosCnt) {
      FCurrPos = FCurrSent = FCurrLen = -1;
      return false;
    }
    const TestPos& p = docs_[index_].pos[FCurrPosNumber - 1];
    FCurrPos = p.pos;
    FCurrSent = p.sent;
    FCurrLen = p.len;
    return true;
  }
  std::string Describe() const override { return name_; }

 private:
  std::string name_;
  std::vector<TestDoc> docs_;
  int32_t feat_id_;
  int32_t index_ = -1;
};

inline std::unique_ptr<TNearSearchRes> Stream(std::string name, std::vector<TestDoc> docs,
                                              int32_t feat_id = 1) {
  return std::make_unique<TTestStream>(std::move(name), std::move(docs), feat_id);
}

// Documents of a stream as "id id id" from where it stands.
inline std::string Ids(TNearSearchRes& s) {
  std::string out;
  for (; !s.Eof(); s.Next(0)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(s.GetCurrDoc()->DocId);
  }
  return out;
}

// Positions of the current document as "p p p" (walked from the current one).
inline std::string Positions(TNearSearchRes& s) {
  std::string out;
  if (s.EofPos()) return out;
  do {
    if (!out.empty()) out += ' ';
    out += std::to_string(s.CurrPos());
  } while (s.NextPos());
  return out;
}

// "id:pos,pos id:pos" for every document from where the stream stands.
inline std::string IdsWithPositions(TNearSearchRes& s) {
  std::string out;
  for (; !s.Eof(); s.Next(0)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(s.GetCurrDoc()->DocId) + ":";
    std::string p = Positions(s);
    for (char& c : p)
      if (c == ' ') c = ',';
    out += p;
  }
  return out;
}

}  // namespace search::testing
