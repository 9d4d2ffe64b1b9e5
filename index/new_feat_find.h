// TNewFeatFind: the builder's renumbering table, loaded whole from a file
// of raw TFeatInfo records (index/records_format.h; no header, 21 bytes
// each; only FeatType, FeatId = the old number and NewFeatId are used). It
// answers (type, old number) -> new number. Lemmas (type 10) and word forms
// (type 30) dominate every index, so old numbers up to 2000000 of these two
// types are answered by one array access; everything else by a binary
// search in a per-type list.
//
// Immutable after construction; safe to read from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace idx {

// Element type kept for callers that sort renumbering triples themselves.
struct TNewFeatEl {
  int32_t FeatKls = 0;
  int32_t FeatId = 0;
  int32_t NewFeatId = 0;
};

class TNewFeatFind {
 public:
  // Old numbers covered by the two direct arrays: 0 .. kDirectMax.
  static constexpr int32_t kDirectMax = 2000000;
  // Feature types the table accepts: 0 .. kTypeSlots - 1 (type 32000 is a
  // valid type).
  static constexpr int32_t kTypeSlots = 32001;

  // Loads file_name. An unopenable file raises core::FileError; a short
  // read "   !!!"; a record whose type is outside 0..32000
  // core::CorruptionError naming the file and the record.
  explicit TNewFeatFind(const std::string& file_name);
  TNewFeatFind(const TNewFeatFind&) = delete;
  TNewFeatFind& operator=(const TNewFeatFind&) = delete;

  // The new number of (feat_kls, feat_id), or feat_id when unmapped.
  [[nodiscard]] int32_t FindNewId(int32_t feat_kls, int32_t feat_id) const;
  // Records in the file (file size div 21).
  int64_t Count() const { return FCnt; }
  // -1, 0 or 1 by FeatKls, then FeatId.
  static int32_t CompareNewFeatEl(const TNewFeatEl& f1, const TNewFeatEl& f2);

  using Pair = std::pair<int32_t, int32_t>;  // old number, new number

 private:
  // Per type: pairs sorted by old number; when a pair repeats, the one later
  // in the file wins (it is kept last among equals).
  std::vector<std::vector<Pair>> LI2;
  std::vector<int32_t> LemForm[2];  // type 10, type 30: new number by old, -1 none
  int64_t FCnt = 0;
};

}  // namespace idx
