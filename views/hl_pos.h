// THLPos: highlight spans over the stored text of one document zone, given
// as character positions of that text or as word positions mapped through
// the zone's shift table, and written into the text as <span> elements.
//
// The object owns its span lists and its shift table. It lives for one
// rendering; not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/string_list.h"

namespace idx {
class TDocShifts;
}

namespace views {

// Hyphen, digits, Latin letters, Ё, ё and the Cyrillic letters 0xC0-0xFF.
bool IsHLWordChar(unsigned char c);

class THLPos {
 public:
  static constexpr int32_t kWholeText = 2147483647;

  THLPos();
  THLPos(const THLPos&) = delete;
  THLPos& operator=(const THLPos&) = delete;

  // Replaces the shift table by the pairs the reader yields from its current
  // record on (the reader is consumed), then maps spans already present.
  void SetShifts(idx::TDocShifts& ds);
  // Adds one span; with a shift table and auto_re_pos the positions are word
  // positions (the end one past the span's last word when
  // use_end_minus_shift2). A span whose words have no shift is not added.
  void Append(int32_t beg_pos, int32_t end_pos, const std::string& title, const std::string& cls,
              bool auto_re_pos, bool use_end_minus_shift2, const std::string& id = std::string());
  // Character position where word pos begins; -1 without a table or entry.
  int32_t GetShift(int32_t pos) const;
  // Where the last word of the table begins; -1 without a (non-empty) table.
  int32_t GetMaxShift() const;
  bool HasShifts() const { return has_shifts_; }
  // Orders the spans by begin, then end.
  void SortAllPos();
  // html with the spans written in; fr_beg 1 and fr_end kWholeText mean
  // html is the whole text, other values the fragment fr_beg..fr_end of it.
  std::string Highlight(std::string_view html, int32_t fr_beg, int32_t fr_end,
                        bool set_block_end_by_text);

  int32_t Count() const { return static_cast<int32_t>(BPos.size()); }
  const std::string& AnyClassName() const { return FAnyClassName; }
  void SetAnyClassName(std::string v) { FAnyClassName = std::move(v); }
  bool ReplaceHtmlSym() const { return FReplaceHtmlSym; }
  void SetReplaceHtmlSym(bool v) { FReplaceHtmlSym = v; }

  // Parallel span lists: character positions from 1, ends inclusive.
  std::vector<int32_t> BPos, EPos;
  core::TStringList FTitles, FCls, FIds;

 private:
  void ExchangeItems(int32_t i, int32_t j);

  // (word position, character position), ascending by word position.
  std::vector<std::pair<int32_t, int32_t>> FDs;
  bool has_shifts_ = false;
  std::string FAnyClassName = "spn";
  bool FReplaceHtmlSym = false;
};

}  // namespace views
