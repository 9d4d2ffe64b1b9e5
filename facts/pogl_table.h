// TPoglTable: the agreement table of name masks ("locpogl.tbl"). Rows and
// columns are the sixteen mask codes; a cell holds the code of the mask two
// mentions of one person make together, and an extra value that nothing
// reads. Built once by the person extractor, read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace core {
class TStringList;
}

namespace facts {

class TPoglTable {
 public:
  static constexpr int32_t kCodes = 16;

  TPoglTable();
  // Lines "R-C:X" or "R-C:XwY". Raises core::Exception when R or C lies
  // outside 1..16; lines without "-" or ":", with a value that is not a
  // number or is negative, or with X above 16 are skipped.
  void Load(const core::TStringList& Lines);

  // The code of a mask ("FIO" 1 .. "O" 16), 0 for any other text.
  static int32_t CodeOfMask(std::string_view Mask);
  // The mask of a code, empty outside 1..16.
  static std::string MaskOfCode(int32_t Code);
  // The result code for a row mask and a column mask; -1 when either mask
  // has no code or the cell was never set.
  int32_t LookupMasks(std::string_view RowMask, std::string_view ColMask) const;
  int32_t Cell(int32_t Row, int32_t Col) const { return FCells[Row - 1][Col - 1].Result; }

 private:
  struct TCell {
    int32_t Result = -1;
    int32_t Extra = -1;
  };
  void Set(int32_t Row, int32_t Col, int32_t Result, int32_t Extra);

  std::array<std::array<TCell, kCodes>, kCodes> FCells;
};

}  // namespace facts
