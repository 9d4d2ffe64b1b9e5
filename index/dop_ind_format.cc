#include "index/dop_ind_format.h"

#include "core/coding.h"
#include "index/pack_int.h"

namespace idx {

std::string DopIndFileName(int32_t feat_type) {
  return "idx_docs_ft_" + std::to_string(feat_type) + ".dat";
}

int ValueWidth(char index_type) {
  return index_type == 'D' || index_type == 'F' || index_type == 'L' ? 8 : 4;
}

int DopSingleRecordSize(char index_type) {
  return kDopDocIdSize + ValueWidth(index_type) + kDopRankSize;
}

TDocId DecodeDopDocId(const char* p) { return static_cast<TDocId>(core::DecodeFixed64(p)); }

TDopValue DecodeDopFixedValue(const char* p, char index_type) {
  TDopValue v;
  if (index_type == 'D' || index_type == 'F') {
    v.F = core::DecodeFloat64(p);
  } else if (index_type == 'L') {
    v.I = static_cast<int64_t>(core::DecodeFixed64(p));
  } else {
    v.I = static_cast<int32_t>(core::DecodeFixed32(p));
  }
  return v;
}

namespace {

void PutFixedValue(std::string* out, char index_type, const TDopValue& v) {
  if (index_type == 'D' || index_type == 'F') {
    core::PutFloat64(out, v.F);
  } else if (index_type == 'L') {
    core::PutFixed64(out, static_cast<uint64_t>(v.I));
  } else {
    core::PutFixed32(out, static_cast<uint32_t>(static_cast<int32_t>(v.I)));
  }
}

}  // namespace

std::string EncodeDopSingleRecord(char index_type, TDocId doc_id, const TDopValue& v) {
  std::string out;
  core::PutFixed64(&out, static_cast<uint64_t>(doc_id));
  PutFixedValue(&out, index_type, v);
  out.push_back(static_cast<char>(v.Rank));
  return out;
}

std::string EncodeDopMultiBlock(char index_type, TDocId doc_id_delta,
                                const std::vector<TDopValue>& values) {
  std::string out;
  PutPackInt(&out, doc_id_delta);
  PutPackInt(&out, static_cast<int64_t>(values.size()));
  int32_t prev = 0;
  for (const TDopValue& v : values) {
    if (index_type == 'S') {
      PutPackInt32(&out, static_cast<int32_t>(v.I) - prev);
      prev = static_cast<int32_t>(v.I);
    } else {
      PutFixedValue(&out, index_type, v);
    }
    out.push_back(static_cast<char>(v.Rank));
  }
  return out;
}

}  // namespace idx
