// TStringListN: the string list with byte-order comparison (case always
// counts, whatever CaseSensitive() says), name lookup that tolerates blanks
// around the name, and object slots used as signed 32-bit numbers (stored
// sign-extended, read back from the low 32 bits). Adds no fields to
// TStringList. Not thread-safe; one thread uses a list at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/string_list.h"

namespace core {

class TStringListN : public TStringList {
 public:
  // First differing byte as unsigned values decides (their difference);
  // with no difference within the shorter length, the length difference.
  int DoCompareText(std::string_view a, std::string_view b) const override;

  // Index of the first line whose text before its first "=", with bytes
  // <= 0x20 trimmed at both ends, equals name (byte for byte when
  // CaseSensitive(), else after AnsiLowerCaseN); -1 when none. name itself
  // is not trimmed. Lines without "=" are skipped.
  virtual int IndexOfNameWOSpace(std::string_view name) const;
  // The value of that line, trimmed of bytes <= 0x20; empty when not found.
  std::string GetValueWOSpaceName(std::string_view name) const;

  int AddDbl(std::string s, int32_t value) { return AddObject(std::move(s), value); }
  int32_t GetObjectAsInt(int index) const { return static_cast<int32_t>(Objects(index)); }
  void PutObjectAsInt(int index, int32_t value) { PutObject(index, value); }

  // Sorts lines by their object numbers with the runtime's (unstable) quick
  // sort; the Sorted() flag is left alone. Always returns 0.
  int SortByObjInt(bool descending);
};

}  // namespace core
