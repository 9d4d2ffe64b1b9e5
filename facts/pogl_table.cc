/*
 * Parses agreement lines into a 16 by 16 grid and answers lookups by mask text. Load writes each
 * rule through Set, repeating it for twin masks, and LookupMasks turns both texts into codes with
 * CodeOfMask before it reads the cell. Codes count from 1 while the arrays count from 0, so every
 * cell access subtracts 1.
 */
#include "facts/pogl_table.h"

#include <iostream>
#include <string>

#include "core/console.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/string_list.h"

namespace facts {

namespace {

// A mask's code is its position here plus 1. Reordering would change what the numbers in the table
// file mean and break the neighbouring pairs HasTwin counts on, such as FIO 1 and IOF 2.
constexpr const char* kMasks[TPoglTable::kCodes] = {"FIO", "IOF", "Fio", "ioF", "FIo", "IoF",
                                                    "FI",  "IF",  "Fi",  "iF",  "FiO", "iOF",
                                                    "F",   "IO",  "I",   "O"};

// A code read from the table: digits only (blanks around allowed), not
// negative; -1 otherwise.
int32_t ReadCode(std::string_view s) {
  int64_t v = 0;
  // The upper bound is tested while the value is still 64 bits wide, so the cast below cannot
  // change it.
  if (!core::TryStrToInt64(s, &v) || v < 0 || v > INT32_MAX) return -1;
  return static_cast<int32_t>(v);
}

// Rows and columns written for a mask with the last name first also hold
// for its twin with the last name last (codes 1..9 odd: code + 1).
bool HasTwin(int32_t Code) { return Code == 1 || Code == 3 || Code == 5 || Code == 7 || Code == 9; }

}  // namespace

TPoglTable::TPoglTable() = default;

void TPoglTable::Set(int32_t Row, int32_t Col, int32_t Result, int32_t Extra) {
  FCells[Row - 1][Col - 1] = TCell{Result, Extra};
}

// Later lines overwrite earlier ones, copies for twins included, so a rule meant for one twin
// alone must come after the general rule.
void TPoglTable::Load(const core::TStringList& Lines) {
  for (int i = 0; i < Lines.Count(); ++i) {
    const std::string& line = Lines[i];
    const size_t dash = line.find('-');
    const size_t colon = line.find(':');
    if (dash == std::string::npos || colon == std::string::npos || colon < dash) continue;
    std::string_view rest = std::string_view(line).substr(colon + 1);
    int32_t extra = -1;
    // The "w" part is cut off before X is read: "3-1:5w2" gives result 5 and extra 2. An
    // unreadable Y only leaves extra at -1 and the line still counts.
    const size_t w = rest.find('w');
    if (w != std::string_view::npos) {
      const int32_t y = ReadCode(rest.substr(w + 1));
      if (y >= 0) extra = y;
      rest = rest.substr(0, w);
    }
    const int32_t r = ReadCode(std::string_view(line).substr(0, dash));
    const int32_t c = ReadCode(std::string_view(line).substr(dash + 1, colon - dash - 1));
    const int32_t x = ReadCode(rest);
    if (r < 0 || c < 0 || x < 0) continue;
    if (r < 1 || r > kCodes || c < 1 || c > kCodes)
      throw core::Exception("Range check error in locpogl.tbl line " + std::to_string(i + 1) +
                            ": " + line);
    if (x > kCodes) {
      // A result beyond the sixteen masks would name no mask at all.
      if (core::IsConsoleProgram())
        std::cout << "Skipped locpogl.tbl line " << i + 1 << ": " << line << std::endl;
      continue;
    }
    // For "3-1:5" both codes have twins, so cells (3,1), (4,1), (3,2) and (4,2) all get 5.
    Set(r, c, x, extra);
    if (HasTwin(r)) Set(r + 1, c, x, extra);
    if (HasTwin(c)) Set(r, c + 1, x, extra);
    if (HasTwin(r) && HasTwin(c)) Set(r + 1, c + 1, x, extra);
  }
}

int32_t TPoglTable::CodeOfMask(std::string_view Mask) {
  for (int32_t i = 0; i < kCodes; ++i)
    if (Mask == kMasks[i]) return i + 1;
  return 0;
}

std::string TPoglTable::MaskOfCode(int32_t Code) {
  if (Code < 1 || Code > kCodes) return {};
  return kMasks[Code - 1];
}

int32_t TPoglTable::LookupMasks(std::string_view RowMask, std::string_view ColMask) const {
  const int32_t r = CodeOfMask(RowMask);
  const int32_t c = CodeOfMask(ColMask);
  // Code 0 would index before the first row or column.
  if (r == 0 || c == 0) return -1;
  return FCells[r - 1][c - 1].Result;
}

}  // namespace facts
