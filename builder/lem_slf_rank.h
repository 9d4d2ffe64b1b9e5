// TLemSlfRank: the rank byte of a lemma (type 10) or a word form (type 30)
// in one document, for the writers of the postings (step 7000) and of the
// per-document feature lists (step 8000). The occurrence runs keep no rank
// for these two types, so both writers compute it the same way from what
// the build knows of the word and the document: how often the word stands
// in the document, the document's length in words in the zone, the zone's
// average length and the number of documents of the batch that hold the
// word (idx::GetDocRank). A word that fills a document thus ranks that
// document above one that mentions it once, and common words weigh less.
// With recalculation switched off (RecalcLemSlfRank=FALSE) every such
// occurrence gets 99, as a temporary index gives it.
//
// Filled before the writer runs (document lengths from "idx_docs.tmp",
// document counts counted or read), then only read. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/records_format.h"

namespace builder {

class TLemSlfRank {
 public:
  // recalc: compute ranks (else 99); avg_lem / avg_word: the settings
  // AVG_LEM_COUNT / AVG_WORD_COUNT, used when above 0; otherwise the zone's
  // average document length stands in for both.
  TLemSlfRank(bool recalc, int32_t avg_lem, int32_t avg_word, int32_t zones);

  // True for the types whose rank this object gives.
  static bool Recalculated(int32_t feat_type) { return feat_type == 10 || feat_type == 30; }

  // Reads the document lengths of every zone from the sorted document list
  // "idx_docs.tmp" (Int32 count, then per document a 28-byte record and
  // one Int32 length per zone). A damaged list raises core::CorruptionError.
  void LoadDocLengths(const std::string& idx_docs_tmp);

  // One more document holds feature (type, id) in zone; types other than
  // 10 and 30 are ignored.
  void CountDoc(int32_t zone, int32_t feat_type, int32_t feat_id) {
    CountDocs(zone, feat_type, feat_id, 1);
  }
  // docs more documents hold it.
  void CountDocs(int32_t zone, int32_t feat_type, int32_t feat_id, int32_t docs);
  // Sets the number of documents that hold (type, id) in zone.
  void SetDocCount(int32_t zone, int32_t feat_type, int32_t feat_id, int32_t docs);
  int32_t DocCount(int32_t zone, int32_t feat_type, int32_t feat_id) const;
  // The (zone, type, id) entries whose count is above 0.
  int64_t CountedFeatures() const;
  // Reads the document counts of types 10 and 30 from a finished feature
  // index "idx_feats.dat".
  void LoadDocCounts(const std::string& idx_feats_dat);

  // The rank byte of a feature whose first occurrence in document doc of
  // zone is first and which occurs occurrences times there; other types
  // keep the rank of their first occurrence.
  uint8_t Rank(int32_t zone, const idx::TFeatPosInfo& first, int32_t occurrences) const;
  // Rank in parts, for a writer that walks one feature's documents (the
  // count of documents stays) or one document's features (its length
  // stays): the look-ups were a sixth of the list writers' time, asked
  // again for every entry. Rank(z, f, n) is Rank(z, f, n, RankDocs(z, f.FeatType,
  // f.FeatId), RankLength(z, f.DocId)).
  int32_t RankDocs(int32_t zone, int32_t feat_type, int32_t feat_id) const;
  int32_t RankLength(int32_t zone, int64_t doc_id) const;
  uint8_t Rank(int32_t zone, const idx::TFeatPosInfo& first, int32_t occurrences, int32_t docs,
               int32_t length) const;
  // What the ranks of a document in a zone need of it, asked once: its
  // length as RankLength gives it and, for a document of the batch, the
  // rank formula's document part (idx::RankDocPart) of its first counts,
  // per type: the two divisions of the formula were a quarter of the list
  // writers' time. Rank(z, f, n, d, DocRank(z, f.DocId)) is
  // Rank(z, f, n, d, RankLength(z, f.DocId)).
  // Counts of one and two are most of them; the table of the parts is
  // read at random by the postings and stays small enough for the caches
  // (and is one for both types where their averages are one).
  static constexpr int32_t kPartCounts = 2;
  struct TDocRank {
    int32_t Length = 1;
    const double* Parts = nullptr;  // kPartCounts for type 10, then for 30 at FormParts
    int32_t FormParts = 0;
  };
  TDocRank DocRank(int32_t zone, int64_t doc_id) const;
  uint8_t Rank(int32_t zone, const idx::TFeatPosInfo& first, int32_t occurrences, int32_t docs,
               const TDocRank& doc) const;

 private:
  std::vector<int32_t>* Counts(int32_t zone, int32_t feat_type);
  const std::vector<int32_t>* Counts(int32_t zone, int32_t feat_type) const;
  int32_t DocLength(int32_t zone, int64_t doc_id) const;
  // The place of doc_id in doc_ids_, or -1.
  int32_t DocSlot(int64_t doc_id) const;
  int32_t AvgFor(int32_t zone, int32_t feat_type) const;

  bool recalc_;
  int32_t avg_lem_, avg_word_;
  int32_t zones_;
  // The batch's document ids, ascending, and per zone their lengths in
  // words (same order) and the zone's average length.
  std::vector<int64_t> doc_ids_;
  // When the ids are dense enough, slot_[id - doc_ids_.front()] is the
  // id's place in doc_ids_ (-1: none): the writers ask once per posting.
  std::vector<int32_t> slot_;
  std::vector<std::vector<int32_t>> lengths_;
  std::vector<int32_t> avg_length_;
  // log10 of every count of documents up to twice the batch's documents
  // (at most 2^20 of them), as the rank formula takes it (a float): the
  // writers asked it of a small cache that the document lists' changing
  // counts kept missing.
  std::vector<float> log10_docs_;
  // idx::RankWeight of each, for the ranks of the documents' parts.
  std::vector<double> weights_;
  // Per zone, per document of doc_ids_, its TDocRank::Parts, and where
  // the forms' parts start in a document's (0: the lemmas' serve); empty
  // without recalculation.
  std::vector<std::vector<double>> parts_;
  std::vector<int32_t> form_parts_;
  // Per zone, for type 10 (index 0) and 30 (index 1): documents per id.
  std::vector<std::vector<int32_t>> counts_;
};

}  // namespace builder
