/*
 * Turns value index records into TDopValue and back. A single-valued record is read whole in one
 * call. A multi-valued block is read as its head and then one ReadDopValue per counted value, in
 * that order, because nothing else marks where a value starts. The functions keep no state: the
 * caller holds the running S value and adds up the document id deltas. The encoders return the
 * bytes of one record or block for the caller to write.
 */
#include "index/dop_ind_format.h"

#include "core/coding.h"
#include "core/errors.h"
#include "core/stream.h"
#include "index/pack_int.h"

namespace idx {

std::string DopIndFileName(int32_t feat_type) {
  return "idx_docs_ft_" + std::to_string(feat_type) + ".dat";
}

namespace {

void ReadExactly(core::TStream& s, char* buf, int n, const char* what) {
  if (s.Read(buf, n) != n)
    throw core::CorruptionError(std::string("Value index cut short inside ") + what +
                                " at offset " + std::to_string(s.Position()));
}

}  // namespace

TDopValue ReadDopValue(core::TStream& s, char index_type, int32_t* prev_s) {
  TDopValue v;
  // A running value selects the packed form; without one an S value is read as a fixed 4-byte
  // integer. Packed 5, 3, 12 yield 5, 8, 20.
  if (index_type == 'S' && prev_s != nullptr) {
    *prev_s += static_cast<int32_t>(ReadPackIntFromStream(s));
    v.I = *prev_s;
  } else {
    char buf[8];
    const int width = ValueWidth(index_type);
    ReadExactly(s, buf, width, "a value");
    v = DecodeDopFixedValue(buf, index_type);
  }
  char rank;
  ReadExactly(s, &rank, kDopRankSize, "a rank");
  v.Rank = static_cast<uint8_t>(rank);
  return v;
}

bool ReadDopSingleRecord(core::TStream& s, char index_type, TDocId* doc_id, TDopValue* v) {
  // One read instead of three: a value index is drained record by record,
  // and each buffered read costs about as much as decoding the record.
  char buf[kDopDocIdSize + 8 + kDopRankSize];
  const int width = ValueWidth(index_type);
  // An L record takes 17 bytes: 0 to 7 bytes read mean the end, 8 to 15 a cut value, 16 a cut
  // rank. The outputs are written only after these checks.
  const int got = s.Read(buf, kDopDocIdSize + width + kDopRankSize);
  if (got < kDopDocIdSize) return false;
  if (got < kDopDocIdSize + width)
    throw core::CorruptionError("Value index cut short inside a value at offset " +
                                std::to_string(s.Position()));
  if (got < kDopDocIdSize + width + kDopRankSize)
    throw core::CorruptionError("Value index cut short inside a rank at offset " +
                                std::to_string(s.Position()));
  *doc_id = DecodeDopDocId(buf);
  *v = DecodeDopFixedValue(buf + kDopDocIdSize, index_type);
  v->Rank = static_cast<uint8_t>(buf[kDopDocIdSize + width]);
  return true;
}

bool ReadDopMultiHead(core::TStream& s, TDocId* delta, int32_t* count) {
  *delta = ReadPackIntFromStream(s);
  if (*delta == 0) return false;
  const int64_t n = ReadPackIntFromStream(s);
  // The smallest value is one packed byte plus its rank byte, so 10 remaining bytes allow at most
  // 5 values. A count of 0 is accepted.
  if (n < 0 || n > (s.Size() - s.Position()) / 2)
    throw core::CorruptionError("Value count " + std::to_string(n) +
                                " exceeds the value index at offset " +
                                std::to_string(s.Position()));
  *count = static_cast<int32_t>(n);
  return true;
}

namespace {

// Mirrors DecodeDopFixedValue: both must choose the same branch for a letter, or the widths no
// longer match ValueWidth.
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

// The delta is taken from the previous block's id and must not be 0, which readers take for the
// end mark. That closing 0 is not written here.
std::string EncodeDopMultiBlock(char index_type, TDocId doc_id_delta,
                                const std::vector<TDopValue>& values) {
  std::string out;
  PutPackInt(&out, doc_id_delta);
  PutPackInt(&out, static_cast<int64_t>(values.size()));
  int32_t prev = 0;
  for (const TDopValue& v : values) {
    if (index_type == 'S') {
      // Absolute values 5, 8, 20 are stored as 5, 3, 12.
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
