/*
 * Scans, splits, rewrites and compares byte strings in which a byte is one CP1251 character, so
 * positions and case tables work byte by byte. The larger routines run in two stages: highlight
 * output walks the text once and calls a helper for a new tag wherever the covering set changes,
 * parameter strings are parsed into a temporary list and read or written back from it, and file
 * masks are compiled into items before matching. The rest are single loops with their own handling
 * of empty input. Nothing is kept between calls except the keyboard tables, which are built on
 * first use and then only read.
 */
#include "index/text/text_scan.h"

#include <algorithm>
#include <array>
#include <boost/regex.hpp>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "index/text/web_text.h"

namespace idx {
namespace {

// The opening tag for the highlights first..last-1 that still cover pos.
std::string OpenSpanTag(std::string_view any_class_name, std::span<const int32_t> e_pos,
                        const core::TStringList& class_s, const core::TStringList& titles,
                        const core::TStringList* ids, int first, int last, int32_t pos,
                        int32_t* min_end) {
  core::TStringList classes;  // sorted, case-insensitive, duplicates ignored
  classes.SetSorted(true);
  std::string title;
  std::string id;
  // A flag rather than a test for an empty title, so that an empty first title still gets its
  // separator before the second one.
  bool first_title = true;
  *min_end = INT32_MAX;
  for (int i = first; i < last; ++i) {
    // The range first..last-1 can hold highlights that have already ended, because the caller
    // moves its lower bound only past ended ones at the front. With 1..10 and 2..3, position 4
    // still passes both, and the second is dropped here.
    if (e_pos[i] < pos) continue;
    *min_end = std::min(*min_end, e_pos[i]);
    classes.Add(class_s[i]);
    // The separator is added as entities and outside the escaping, so its ampersands stay intact
    // and the later replacement of raw CR LF pairs does not touch it.
    if (!first_title) title += "&#13;&#10;";
    first_title = false;
    // Titles are plain text: escaped whole, so that no title can end the
    // attribute; their line breaks are then shown as <br />.
    title += ReplaceXMLStr(titles[i]);
    // The last covering highlight in start order decides the id. If its id is empty, the attribute
    // is left out even when an earlier one had a value.
    if (ids != nullptr && i < ids->Count()) id = (*ids)[i];
  }
  std::string class_text(any_class_name);
  for (int j = classes.Count() - 1; j >= 0; --j) {
    class_text += ' ';
    class_text += classes[j];
  }
  std::string tag = "<span class=\"";
  tag += ReplaceXMLStr(core::Trim(class_text));
  tag += "\" ";
  if (!id.empty()) {
    tag += "id=\"";
    tag += ReplaceXMLStr(id);
    tag += "\" ";
  }
  tag += " title=\"";
  tag += core::StringReplaceN(title, "\r\n", "<br />", core::rfReplaceAll);
  tag += "\">";
  return tag;
}

}  // namespace

// One pass over 1-based positions with two cursors: op_j counts the highlights already started,
// cl_j passes those at the front that have ended, and cl_j < op_j between steps means a span is
// open. At each start, and just after the nearest end, the open span is closed and a new one
// written for the remaining set. For "abcdef" with highlights 2..4 and 3..5 the spans hold "b"
// (first), "cd" (both) and "e" (second).
void CreateHLSpanHTMLPart(std::string_view s, std::string_view any_class_name,
                          core::TStringList& res_span_html, std::span<const int32_t> b_pos,
                          std::span<const int32_t> e_pos, const core::TStringList& class_s,
                          const core::TStringList& titles, const core::TStringList* ids,
                          bool replace_html_sym) {
  // Lists shorter than the positions would be read out of range: only the
  // highlights described by every list take part.
  const int count = static_cast<int>(
      std::min<size_t>({b_pos.size(), e_pos.size(), static_cast<size_t>(class_s.Count()),
                        static_cast<size_t>(titles.Count())}));
  const auto len = static_cast<int64_t>(s.size());
  int op_j = 0, cl_j = 0;
  // The nearest end among the highlights of the last opened tag; -1 until there is one. It is 64
  // bits wide so that min_end + 1 cannot overflow even for an end of INT32_MAX.
  int64_t min_end = -1;
  std::string line;
  for (int64_t k = 1; k <= len;) {
    // Both tests are for equality, so k must land on every boundary. Starts have to be ascending
    // and at least 1: a start that k never meets would keep op_j from moving on to the later ones.
    if ((cl_j < count && min_end >= 0 && k == min_end + 1) || (op_j < count && k == b_pos[op_j])) {
      // This must come before the cursors move, while they still tell whether a span is open from
      // the previous boundary.
      if (cl_j < op_j) line += "</span>";
      while (cl_j < count && e_pos[cl_j] < k) ++cl_j;
      while (op_j < count && b_pos[op_j] == k) ++op_j;
      if (cl_j < op_j) {
        int32_t end;
        line += OpenSpanTag(any_class_name, e_pos, class_s, titles, ids, cl_j, op_j,
                            static_cast<int32_t>(k), &end);
        min_end = end;
      }
    }
    const char c = s[k - 1];
    // A split advances k by two and never visits the LF position. If a highlight starts on the LF
    // or ends on the CR, a boundary falls exactly there and would be missed, so the pair is then
    // copied as ordinary characters.
    if (c == '\r' && k < len && s[k] == '\n' && !(cl_j < count && k == min_end) &&
        !(op_j < count && k + 1 == b_pos[op_j])) {
      // An open span is not closed at the break, so a highlight running over several lines has its
      // opening and closing tags in different list entries. The entries are balanced only when
      // taken together.
      res_span_html.Add(std::move(line));
      line.clear();
      k += 2;
      continue;
    }
    if (replace_html_sym && c == '<') {
      line += "&lt;";
    } else if (replace_html_sym && c == '>') {
      line += "&gt;";
    } else {
      line += c;
    }
    ++k;
  }
  // A highlight that reaches the last character has its boundary at len + 1, which the loop does
  // not visit.
  if (cl_j < op_j) line += "</span>";
  // Added even when empty: an empty s gives one empty line, and so does the part after a final CR
  // LF.
  res_span_html.Add(std::move(line));
}

void DelimTextToSL(std::string_view str, core::TStringList& sl, char delimiter, bool use_quote_char,
                   char quote_char) {
  if (use_quote_char) {
    // The list's strict delimited text reads fields exactly so; its own
    // settings are put back afterwards, whatever happens.
    struct Restore {
      core::TStringList& sl;
      // These initializers run when restore is built, before the setters below change anything.
      // They read the member sl, which therefore has to stay declared first.
      char delimiter = sl.Delimiter(), quote = sl.QuoteChar();
      bool strict = sl.StrictDelimiter();
      ~Restore() {
        sl.SetDelimiter(delimiter);
        sl.SetQuoteChar(quote);
        sl.SetStrictDelimiter(strict);
      }
    } restore{sl};
    sl.SetDelimiter(delimiter);
    sl.SetQuoteChar(quote_char);
    sl.SetStrictDelimiter(true);
    sl.SetDelimitedText(str);
    return;
  }
  sl.Clear();
  // Without this return the loop would add one empty field for an empty text.
  if (str.empty()) return;
  for (size_t i = 0;;) {
    size_t j = str.find(delimiter, i);
    if (j == std::string_view::npos) j = str.size();
    sl.Add(std::string(str.substr(i, j - i)));
    // The field just added ran to the end of the text. For "a," the first pass stops at the comma,
    // and the second starts at the end, adds the empty field and leaves here.
    if (j == str.size()) break;
    i = j + 1;  // a delimiter at the very end adds an empty field
  }
}

namespace {

// Set and get both parse through this helper, so they agree on what a row is. The quote character
// passed on has no effect while quoting is off.
void ParamList(std::string_view str, bool comma, core::TStringList* sl) {
  if (comma) {
    DelimTextToSL(str, *sl, ',', false, '"');
  } else {
    sl->SetText(str);
  }
}

}  // namespace

std::string SetStrParamValue(std::string_view str, std::string_view param, std::string_view val,
                             bool comma) {
  core::TStringList sl;
  ParamList(str, comma, &sl);
  const int i = sl.IndexOfName(param);
  if (i >= 0) {
    sl.Put(i, sl.Names(i) + "=" + std::string(val));
  } else {
    sl.Add(std::string(param) + "=" + std::string(val));
  }
  return comma ? sl.CommaText() : sl.Text();
}

std::string GetStrParamValue(std::string_view str, std::string_view param, bool comma) {
  core::TStringList sl;
  ParamList(str, comma, &sl);
  return sl.Values(param);
}

// Steps over num - 1 delimiters, then cuts up to the next one or the end. For "a;b;c" and field 2,
// start becomes 2 and end 3, giving "b". A text that stops right after a delimiter has an empty
// last field, which the result cannot tell from a missing one.
std::string GetValFromDelimStr(std::string_view str, std::string_view delim, int num) {
  if (num < 1) return std::string();
  // An empty delimiter is found at every position without moving start, so the whole text is
  // treated as the only field.
  if (delim.empty()) return num == 1 ? std::string(str) : std::string();
  size_t start = 0;
  for (int field = 1; field < num; ++field) {
    const size_t p = str.find(delim, start);
    if (p == std::string_view::npos) return std::string();
    start = p + delim.size();
  }
  const size_t end = str.find(delim, start);
  return std::string(str.substr(start, end == std::string_view::npos ? end : end - start));
}

int32_t SubStrCount(std::string_view sub_str, std::string_view str) {
  // An empty sub_str would be found again at the same place forever, since the search advances by
  // its length.
  if (sub_str.empty()) return 0;
  int32_t n = 0;
  // Resuming after the whole match keeps occurrences from overlapping: "aa" is counted once in
  // "aaa".
  for (size_t p = str.find(sub_str); p != std::string_view::npos;
       p = str.find(sub_str, p + sub_str.size()))
    ++n;
  return n;
}

int32_t GetSymCntInStr(std::string_view str, char sym) {
  return static_cast<int32_t>(std::count(str.begin(), str.end(), sym));
}

std::string GetXMLParam(std::string_view str, std::string_view prm_name) {
  // The leading blank keeps a name from matching the tail of a longer one: "id" is not found in
  // "xid". A name preceded by a tab or line break is not found either.
  const std::string opening = " " + std::string(prm_name) + "=\"";
  const size_t p = str.find(opening);
  if (p == std::string_view::npos) return std::string();
  const size_t from = p + opening.size();
  const size_t end = str.find('"', from);
  return std::string(str.substr(from, end == std::string_view::npos ? end : end - from));
}

std::string GetXMLParamValue(std::string_view range, std::string_view param) {
  if (param.empty() || param.size() > range.size()) return std::string();
  const size_t last_start = range.size() - param.size();
  // An occurrence of the name that is not followed by an equals sign and a double quote is passed
  // over, and the search goes on one byte later.
  for (size_t p = range.find(param); p != std::string_view::npos && p <= last_start;
       p = range.find(param, p + 1)) {
    const size_t after = p + param.size();
    // The length test comes first so that both bytes after the name lie inside the range before
    // they are read.
    if (after + 2 <= range.size() && range[after] == '=' && range[after + 1] == '"') {
      const size_t from = after + 2;
      const size_t end = range.find('"', from);
      return std::string(range.substr(from, end == std::string_view::npos ? end : end - from));
    }
  }
  return std::string();
}

namespace {

// One element of a file mask; letters are held upper-cased.
struct MaskItem {
  enum Kind { kStar, kAny, kChar, kSet } kind = kChar;
  unsigned char ch = 0;
  bool negate = false;
  std::vector<std::pair<unsigned char, unsigned char>> ranges;

  // Letters in the items are already upper-cased by ParseMask, so only the text byte is converted
  // here. A star never matches by itself, because MatchMask handles it before asking.
  bool Matches(unsigned char c) const {
    const unsigned char u = core::UpperCp1251(c);
    switch (kind) {
      case kAny:
        return true;
      case kChar:
        return u == ch;
      case kSet: {
        bool in = false;
        for (const auto& [lo, hi] : ranges) in = in || (u >= lo && u <= hi);
        // With no ranges, in stays false: "[]" matches no character and "[!]" matches any single
        // one.
        return in != negate;
      }
      case kStar:
        break;
    }
    return false;
  }
};

// Turns the mask into items. On false, items may hold the part read so far and must not be matched
// against.
bool ParseMask(std::string_view mask, std::vector<MaskItem>* items) {
  for (size_t i = 0; i < mask.size(); ++i) {
    const auto c = static_cast<unsigned char>(mask[i]);
    MaskItem item;
    if (c == '*') {
      // A run of stars means the same as one star, so only the first is kept.
      if (!items->empty() && items->back().kind == MaskItem::kStar) continue;
      item.kind = MaskItem::kStar;
    } else if (c == '?') {
      item.kind = MaskItem::kAny;
    } else if (c == '[') {
      item.kind = MaskItem::kSet;
      size_t j = i + 1;
      if (j < mask.size() && mask[j] == '!') {
        item.negate = true;
        ++j;
      }
      bool closed = false;
      while (j < mask.size()) {
        // The first closing bracket always ends the set, so it cannot be a member of one.
        if (mask[j] == ']') {
          closed = true;
          break;
        }
        unsigned char lo = core::UpperCp1251(static_cast<unsigned char>(mask[j]));
        unsigned char hi = lo;
        // A range needs a character after the hyphen other than the closing bracket. "[a-c]"
        // stores the pair A..C, while in "[a-]" the hyphen is stored as a member of its own. A
        // range written backwards matches nothing.
        if (j + 2 < mask.size() && mask[j + 1] == '-' && mask[j + 2] != ']') {
          hi = core::UpperCp1251(static_cast<unsigned char>(mask[j + 2]));
          j += 2;
        }
        item.ranges.emplace_back(lo, hi);
        ++j;
      }
      if (!closed) return false;
      // Leaves i on the closing bracket; the loop increment then steps past it.
      i = j;
    } else {
      item.ch = core::UpperCp1251(c);
    }
    items->push_back(std::move(item));
  }
  return true;
}

// Whole-text match with one backtrack point per star: O(text × mask).
bool MatchMask(std::string_view str, const std::vector<MaskItem>& items) {
  size_t s = 0, m = 0;
  // The latest star and the text position where its match currently ends. Earlier stars need no
  // record, since the latest one can absorb whatever giving them more text would gain.
  size_t star_m = std::string_view::npos, star_s = 0;
  while (s < str.size()) {
    if (m < items.size() && items[m].kind == MaskItem::kStar) {
      star_m = m++;
      star_s = s;
    } else if (m < items.size() && items[m].Matches(static_cast<unsigned char>(str[s]))) {
      ++m;
      ++s;
    } else if (star_m != std::string_view::npos) {
      // Lets the star take one more character and retries the items after it. For "abcbd" and
      // "*b?" the first try ends after "abc" with text left over; the star then grows until it
      // holds "abc" and "bd" fits the rest. star_s only grows, so the loop ends.
      m = star_m + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (m < items.size() && items[m].kind == MaskItem::kStar) ++m;
  // The text is used up, and only trailing stars may match nothing. An empty text therefore
  // matches just an empty mask or one made of stars.
  return m == items.size();
}

}  // namespace

// error is written only on failure and is not cleared otherwise, so a caller that reuses the
// string has to empty it first. A false result with error set means the question was not answered,
// not that the text differs.
bool CheckMaskStr(std::string_view str, std::string_view mask, bool use_reg_exp,
                  std::string* error) {
  if (!use_reg_exp) {
    std::vector<MaskItem> items;
    if (!ParseMask(mask, &items)) {
      if (error != nullptr) *error = "invalid mask: unclosed [";
      return false;
    }
    return MatchMask(str, items);
  }
  // The pattern and the text may come from a request. Boost's matcher is
  // not recursive and gives up with error_complexity once it has visited
  // more states than its bound for this text and expression (on the order
  // of the squared lengths), so a pattern with catastrophic backtracking
  // fails quickly instead of hanging the thread.
  boost::regex re;
  try {
    re.assign(mask.begin(), mask.end(), boost::regex::perl);
  } catch (const std::runtime_error& e) {
    if (error != nullptr) *error = std::string("invalid regular expression: ") + e.what();
    return false;
  }
  try {
    return boost::regex_search(str.begin(), str.end(), re);
  } catch (const std::runtime_error& e) {
    // The matcher reports its bounds as plain runtime errors with the
    // traits' texts for these two codes.
    const boost::regex_traits<char> traits;
    const std::string what = e.what();
    const bool too_complex =
        what == traits.error_string(boost::regex_constants::error_complexity) ||
        what == traits.error_string(boost::regex_constants::error_stack);
    if (error != nullptr) {
      *error = too_complex ? "regular expression too complex for this text"
                           : "regular expression failed: " + what;
    }
    return false;
  }
}

namespace {

struct LayoutTables {
  std::array<unsigned char, 256> to_cyrillic;
  std::array<unsigned char, 256> to_latin;
};

LayoutTables MakeLayoutTables() {
  // Key pairs of the US and Russian layouts, row by row; the Cyrillic side
  // is CP1251.
  const std::string latin = "qwertyuiop[]asdfghjkl;'zxcvbnm,./QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?";
  const std::string cyrillic =
      core::Cp("йцукенгшщзхъфывапролджэячсмитьбю.ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ,");
  LayoutTables t;
  // Both tables start as the identity, so digits, blanks and other bytes without a key pair pass
  // through unchanged.
  for (int c = 0; c < 256; ++c) t.to_cyrillic[c] = t.to_latin[c] = static_cast<unsigned char>(c);
  for (size_t i = 0; i < latin.size() && i < cyrillic.size(); ++i) {
    // Punctuation is converted too, and the direction matters: a full stop becomes "ю" towards
    // Cyrillic but a slash towards Latin.
    t.to_cyrillic[static_cast<unsigned char>(latin[i])] = static_cast<unsigned char>(cyrillic[i]);
    t.to_latin[static_cast<unsigned char>(cyrillic[i])] = static_cast<unsigned char>(latin[i]);
  }
  return t;
}

}  // namespace

std::string ConvertStrLang(std::string_view str, std::string_view lang_name) {
  // Built once on the first call; the language makes this initialization safe when several threads
  // arrive together.
  static const LayoutTables kTables = MakeLayoutTables();
  const std::string lang = core::AnsiUpperCaseN(lang_name);
  bool to_cyrillic;
  if (lang == "RUS") {
    to_cyrillic = true;
  } else if (lang == "ENG") {
    to_cyrillic = false;
  } else if (lang == "AUTO") {
    to_cyrillic = true;
    // Looks for the last letter, going backwards. A Latin one means the text is to become
    // Cyrillic, so "ghbdtn" gives "привет"; a byte from 0xC0 up, where CP1251 keeps А to я, means
    // the reverse. Ё and ё have lower codes and are passed over. A text without a deciding letter
    // keeps the Cyrillic direction.
    for (size_t i = str.size(); i-- > 0;) {
      const auto c = static_cast<unsigned char>(str[i]);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) break;
      if (c >= 0xC0) {
        to_cyrillic = false;
        break;
      }
    }
  } else {
    return std::string();
  }
  const auto& table = to_cyrillic ? kTables.to_cyrillic : kTables.to_latin;
  std::string out(str);
  for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return out;
}

int64_t GetReqExtParams(const core::TStringList& param_sl) {
  if (param_sl.Values("reqext") != "1") return 0;
  static constexpr std::pair<std::string_view, int64_t> kSwitches[] = {
      {"reqext_stopword", ReStopWords}, {"reqext_conc", ReConc},
      {"reqext_conc_amb", ReConcAmb},   {"reqext_tree_l", ReConcTreeL},
      {"reqext_tree_e", ReConcTreeE},   {"reqext_use_informer", ReUseInformer},
  };
  // The bits are combined by OR: with reqext, reqext_conc and reqext_tree_l all "1" the result is
  // 1 + 16 + 128 = 145.
  int64_t r = 1;
  for (const auto& [name, bit] : kSwitches)
    if (param_sl.Values(name) == "1") r |= bit;
  return r;
}

const char* MyStrPos(const char* s, const char* sub_str, const char* end_str) {
  if (s == nullptr || sub_str == nullptr || sub_str[0] == '\0' || end_str <= s) return nullptr;
  const size_t len = std::strlen(sub_str);
  // Checked before last is computed, which would otherwise point before s.
  if (static_cast<size_t>(end_str - s) < len) return nullptr;
  const char* last = end_str - len;
  for (const char* p = s; p <= last; ++p) {
    // The first two bytes are compared directly, so memcmp runs only for likely candidates and
    // only on the bytes from the third on.
    if (p[0] != sub_str[0]) continue;
    if (len > 1 && p[1] != sub_str[1]) continue;
    if (len <= 2 || std::memcmp(p + 2, sub_str + 2, len - 2) == 0) return p;
  }
  return nullptr;
}

int32_t FindCloseSkob(std::string_view str, int32_t beg_pos, char sk_char_op, char sk_char_close) {
  const auto len = static_cast<int64_t>(str.size());
  int depth = 1;
  // The scan starts after beg_pos with depth 1, taking the opening bracket as given without
  // looking at it. In "(a(b)c)" from 1, depth goes to 2 at 3, back to 1 at 5 and to 0 at 7, the
  // result. With beg_pos 0 it finds the first unmatched closing bracket. The 64-bit sum cannot
  // overflow.
  for (int64_t i = std::max<int64_t>(static_cast<int64_t>(beg_pos) + 1, 1); i <= len; ++i) {
    const char c = str[i - 1];
    // The opening character is tested first, so the two must differ: if they were equal, depth
    // would only grow and nothing would ever close.
    if (c == sk_char_op) {
      ++depth;
    } else if (c == sk_char_close && --depth == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return static_cast<int32_t>(len + 1);
}

int CompareStrings(std::string_view a, std::string_view b) {
  for (size_t i = 0;; ++i) {
    const int ca = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const int cb = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    if (ca != cb) return ca - cb;
    // The two bytes are equal here, so one zero means both texts have ended. This is what stops
    // the loop once i is past both.
    if (ca == 0) return 0;
  }
}

int CompareStrings(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int ca = static_cast<unsigned char>(*a);
    const int cb = static_cast<unsigned char>(*b);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

int StringSortCompare(std::string_view s1, std::string_view s2) {
  return core::CompareBytes(s1, s2);
}

int NxStringListSortCompare(const core::TStringList& list, int index1, int index2) {
  const int r = StringSortCompare(list[index1], list[index2]);
  if (r != 0) return r;
  const long long d =
      static_cast<long long>(list.Objects(index1)) - static_cast<long long>(list.Objects(index2));
  // A plain cast could lose the sign or the whole difference: 4294967296 would become 0 and look
  // like a tie. Clamping keeps the sign.
  return static_cast<int>(std::clamp<long long>(d, INT_MIN, INT_MAX));
}

int CompareBegStringWithoutSpace(const char* p1, const char* p2) {
  auto blank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  for (;;) {
    while (blank(*p1)) ++p1;
    while (blank(*p2)) ++p2;
    // A text that is a prefix of the other counts as equal, so "a b" and "abc" give 0. This is not
    // a sort order: "a" equals both "ab" and "ac", which differ from each other.
    if (*p1 == '\0' || *p2 == '\0') return 0;
    if (*p1 != *p2) return static_cast<unsigned char>(*p1) - static_cast<unsigned char>(*p2);
    ++p1;
    ++p2;
  }
}

char CharUpper(char c) {
  return static_cast<char>(core::UpperCp1251(static_cast<unsigned char>(c)));
}
char CharLower(char c) {
  return static_cast<char>(core::LowerCp1251(static_cast<unsigned char>(c)));
}

// Passes a good code through unchanged, so a call that returns a status can be wrapped in place
// and its result still used.
int DCheck(int code) {
  if (code < 0) throw core::CorruptionError("Decompress Error " + std::to_string(code) + "!");
  return code;
}

}  // namespace idx
