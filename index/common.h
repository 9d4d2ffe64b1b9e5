// Small routines that the index builder and the search service share: the
// rank byte of a feature in a document, the writer of the builder's
// occurrence runs, the parser of one pre-index line, the hexadecimal stream
// loader with its result-list dump, and a binary search over sorted integers.
// Stateless and thread-safe.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/records_format.h"

namespace core {
class TStream;
}

namespace idx {

// Rank byte: computed for feature types 10 (lemmas, with avg_lem) and 30
// (word forms, with avg_word); any other type returns term_rank. Any
// arithmetic failure gives 0; 100 or more becomes 99.
uint8_t GetDocRank(int32_t feat_type, int32_t cnt_curr_feat_pos_in_doc, int32_t avg_lem,
                   int32_t avg_word, int32_t doc_cnt_for_curr_feat, int32_t curr_doc_feat_cnt,
                   uint8_t term_rank);
// The same with shortcuts: log10_doc_cnt and coef016 replace log10(doc count)
// and 0.16 when they are above -1.
uint8_t GetDocRank2(int32_t feat_type, int32_t cnt_curr_feat_pos_in_doc, int32_t avg_lem,
                    int32_t avg_word, int32_t doc_cnt_for_curr_feat, int32_t feat_in_doc_cnt,
                    uint8_t term_rank, double log10_doc_cnt, double coef016);
// GetDocRank2 in two parts, for a writer that asks the ranks of many
// features of one document: RankDocPart is what the count and the document
// give (NaN where they make the rank 0), RankOfDocPart the rank from it,
// the log10 of the count of documents (above -1) and the coefficient. For
// types 10 and 30, GetDocRank2(t, cnt, avg_lem, avg_word, d, len, r, lg, c)
// equals RankOfDocPart(RankDocPart(cnt, t == 10 ? avg_lem : avg_word, len),
// lg, c > -1 ? c : 0.16) when lg > -1.
double RankDocPart(int32_t cnt, int32_t avg, int32_t feat_in_doc_cnt);
uint8_t RankOfDocPart(double part, double log10_doc_cnt, double coef);
// RankOfDocPart's count of documents worked out once, for a writer that
// asks the ranks of many features with one count (or of few counts):
// RankWeight(lg, c) is what RankOfDocPart(part, lg, c) takes of the count.
double RankWeight(double log10_doc_cnt, double coef);
// RankOfDocPart(part, lg, c) into *rank from part and RankWeight(lg, c),
// true but for the rare value that only RankOfDocPart itself tells (its
// exact arithmetic, out of line).
inline bool RankOfDocPartQuick(double part, double weight, uint8_t* rank) {
  if (std::isnan(part)) {
    *rank = 0;
    return true;
  }
  // RankOfDocPart's arithmetic in double, a step at a time as it does it.
  const double vd = (weight * (part * 0.6) + 0.4) * 100.0;
  if (!(vd > -1.0 + 1e-6 && vd <= 255.0 - 1e-6)) return false;
  const double c = std::ceil(vd);
  if (!(c - vd > 1e-7 && vd - (c - 1) > 1e-7)) return false;
  const auto r = static_cast<int32_t>(c);
  *rank = r >= 100 ? 99 : static_cast<uint8_t>(r);
  return true;
}
// 99 for types 10 and 30 and for term_rank of 100 or more, else term_rank.
uint8_t GetDocRankTempIndex(int32_t feat_type, int32_t cnt_curr_feat_pos_in_doc, int32_t avg_lem,
                            int32_t avg_word, int32_t doc_cnt_for_curr_feat, const TDoc2& curr_doc,
                            uint8_t term_rank);

// Appends one byte per pair of hexadecimal digits of s (a trailing odd
// character is ignored; a pair that is not hexadecimal raises
// core::ConvertError). Returns 0.
int32_t LoadStreamFromCodedString(core::TStream& stream, std::string_view s);

// Dumps the hexadecimal result list held in the first line of file_name:
// one line "doc_id v1 v2 v3" per entry. A damaged list raises
// core::CorruptionError.
std::string Check_HBIN_File(const std::string& file_name);

// Parses one pre-index line in [p, pend): first field, TAB, feature text,
// TAB, name, TAB, id, TAB, rank, TAB, pos|len|sent, optionally TAB and more.
// Feature text and name are upper-cased (CP1251); a number that does not
// convert becomes -1. False when a separator up to the second '|' is
// missing; fields already parsed keep their values. max_str_size is unused.
bool GetPreIndexStrInfo(const char* p, const char* pend, std::string& ft_str, std::string& name_str,
                        int32_t max_str_size, int32_t& id, int32_t& rank, int32_t& pos,
                        int32_t& len, int32_t& sent);

// Writes the first cnt records of a as packed integers: ungrouped, or grouped
// by consecutive equal DocId (id, count, then the records without id).
// Length and rank are left out for types 10 and 30. buff_size -1 sizes the
// buffer from cnt. A short write raises "Error write FeatPosInfo Buffer!".
// With order (cnt indexes into a), the i-th record written is a[order[i]]:
// records put in another order without moving them.
// With groups (grouped only), each group written is appended to it.
struct TPosGroupMark {
  TDocId DocId = 0;
  uint64_t Count = 0;  // records
  uint64_t Bytes = 0;  // the group's, its head included
};
int32_t SaveArrayFeatPosInfo(std::span<const TFeatPosInfo> a, int32_t cnt, core::TStream& s,
                             bool doc_group, int32_t buff_size,
                             std::span<const uint32_t> order = {},
                             std::vector<TPosGroupMark>* groups = nullptr);

// Binary search over the first arr_len elements of an ascending array: true
// on a hit; index receives the hit or the insertion position.
bool FindInIntArr(std::span<const int32_t> arr, int32_t arr_len, int32_t search_val,
                  int32_t& index);
// Gives the array length len, keeping the old elements in front.
void SetNewLengthIntegerArr(std::vector<int32_t>& arr, int32_t len);

}  // namespace idx
