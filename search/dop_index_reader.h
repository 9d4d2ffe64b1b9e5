// TDopIndexReader: the documents of a flat value stream - records of a
// signed 64-bit little-endian document id and a value of the kind: "d" date
// (8-byte double day count), "i" 32-bit integer, "l" 64-bit integer, "f"
// 8-byte double, "s" a packed string number - whose value meets one
// comparison with a constant (1 <, 2 <=, 3 =, 4 >=, 5 >; any other code
// accepts nothing; "s" records are always accepted). Documents have rank 99
// and no position. A kind of unknown width, or a record cut short, ends the
// stream. The value stream is borrowed. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "search/near_search_res.h"

namespace core {
class TStream;
}

namespace search {

class TDopIndexReader final : public TNearSearchRes {
 public:
  // comb_val is the constant as text: "i"/"l" an integer (0 when not one),
  // "f" a number with "." or "," (0 when not one), "d" a date dd.mm.yyyy
  // (the moment of construction when it does not parse).
  TDopIndexReader(core::TStream* in_stream, char ind_type, int32_t cond_type,
                  const std::string& comb_val);

  void First() override;
  void Next(int32_t min_feat_count_in_doc) override;
  bool Eof() override { return FIsEOF; }
  bool NextPos() override { return false; }
  std::string Describe() const override;

 private:
  template <class T>
  bool Compare(T v, T x) const;

  int64_t CurrFPos = 0;
  int64_t CurrFSize = 0;
  core::TStream* FStream;
  char FIndType;
  int32_t FCondType;
  std::string FInStr;
  double FInDate = 0;
  int64_t FInInt = 0;
  double FInFloat = 0;
  bool FIsEOF = false;
};

}  // namespace search
