/*
 * Reads a document's title, source, date and other stored values from the collection object, and
 * holds the date, range, tag and fragment helpers used with them. Title, source and date share
 * GetAttr, which picks the place to read by the collection's settings, not by whether a value
 * turns up there. Date text is cut into digit and non-digit runs, checked and encoded, and
 * GetDopIndexVal builds stored ranges from two such readings. Tag removal first finds which tags
 * occur, then runs only those passes. GetDocFragment cuts text near a word position and marks
 * requested features. Only constant tables outlive a call.
 */
#include "reports/doc_attributes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/str_replace.h"
#include "index/doc_data_fields.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"
#include "views/doc_text.h"
#include "views/hl_pos.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace reports {

namespace {

// Selects in GetAttr which of three parallel groups of settings (field, feature types, markers) is
// read.
enum class Attr { kZgl, kSrc, kDate };

// The kind text of a feature type of the collection, and its number; false
// for an unknown name.
bool TypeKind(const collection::TManyNearSearcher& ns, const std::string& name, int32_t* type,
              std::string* kind) {
  int at = 0;
  // On an unknown name both outputs stay as the caller set them. Otherwise the index found serves
  // FeatTypes, whose object is the type number, and the parallel FeatTypeDopInd, which may be
  // shorter; a type beyond its end gets an empty kind.
  if (!ns.FeatTypes.Find(name, &at)) return false;
  *type = static_cast<int32_t>(ns.FeatTypes.Objects(at));
  *kind = at < ns.FeatTypeDopInd.Count() ? ns.FeatTypeDopInd[at] : std::string();
  return true;
}

// Takes the text from the first beg to the first end after it; a missing marker gives an empty
// result, not the rest of the text. With markers "[" and "]", "a[b]c]" gives "b".
std::string Between(std::string_view txt, const std::string& beg, const std::string& end) {
  const size_t b = txt.find(beg);
  if (b == std::string_view::npos) return {};
  const std::string_view rest = txt.substr(b + beg.size());
  const size_t e = rest.find(end);
  return e == std::string_view::npos ? std::string() : std::string(rest.substr(0, e));
}

std::string GetAttr(collection::TManyNearSearcher& ns, int64_t doc_id, std::string_view doc_txt,
                    Attr a) {
  const std::string& field = a == Attr::kZgl   ? ns.DocZglField
                             : a == Attr::kSrc ? ns.DocSrcField
                                               : ns.DocDateField;
  // A configured field settles the matter: if it holds nothing for this document, the feature
  // types and markers below are not tried.
  if (!field.empty()) {
    idx::TDocDataFields* f = ns.GetDocDataFields(doc_id);
    return a == Attr::kZgl   ? f->GetTitleStr(0)
           : a == Attr::kSrc ? f->GetSourceStr(0)
                             : f->GetDateStr(0);
  }
  const core::TStringList& types = a == Attr::kZgl   ? ns.DocZglFeatType
                                   : a == Attr::kSrc ? ns.DocSrcFeatType
                                                     : ns.DocDateFeatType;
  // Likewise, once feature types are configured the markers are not used, even if no type in the
  // list is known or of a fitting kind.
  if (types.Count() > 0) {
    std::string out;
    for (int i = 0; i < types.Count(); ++i) {
      int32_t type = 0;
      std::string kind;
      if (!TypeKind(ns, types[i], &type, &kind)) continue;
      // Kind "S" serves all three attributes, "D" the date alone. The loop does not stop at a hit,
      // so a later accepted type replaces an earlier value, even with an empty one.
      if (kind == "S" || (a == Attr::kDate && kind == "D")) out = ns.GetDopValForDoc(doc_id, type);
    }
    return out;
  }
  const std::string& beg = a == Attr::kZgl   ? ns.DocZglBeg
                           : a == Attr::kSrc ? ns.DocSrcBeg
                                             : ns.DocDateBeg;
  const std::string& end = a == Attr::kZgl   ? ns.DocZglEnd
                           : a == Attr::kSrc ? ns.DocSrcEnd
                                             : ns.DocDateEnd;
  if (!beg.empty() && !end.empty()) return Between(doc_txt, beg, end);
  return {};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything that is not a number from 0 to INT32_MAX. The check of the first byte
// turns away separator runs, so a sign or blank never counts as part of a number.
int32_t TokenInt(const std::string& t) {
  int64_t v = 0;
  if (t.empty() || !IsDigit(t[0]) || !core::TryStrToInt64(t, &v) || v > INT32_MAX) return -1;
  return static_cast<int32_t>(v);
}

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }
bool IsYear(int32_t v) { return InRange(v, 1800, 2399); }

// Builds the date value, leaving out untouched on failure. Before day zero the time is subtracted,
// so that the fraction's size still gives the time of day: day -5 at 06:00 is -5.25, not -4.75.
bool Encode(int32_t y, int32_t m, int32_t d, int32_t h, int32_t n, int32_t s,
            core::TDateTime* out) {
  if (!IsYear(y) || !InRange(m, 1, 12) || !InRange(h, 0, 23) || !InRange(n, 0, 59) ||
      !InRange(s, 0, 59))
    return false;
  // Resolved only after year and month have passed their checks, as the month's length depends on
  // both. Other days are left to TryEncodeDate, which refuses 30 February.
  if (d == -1) d = core::DaysInMonth(y, m);
  core::TDateTime date = 0, time = 0;
  if (!core::TryEncodeDate(y, m, d, &date) || !core::TryEncodeTime(h, n, s, 0, &time)) return false;
  *out = date >= 0 ? date + time : date - time;
  return true;
}

// Shortest text that reads back as the same double, so a range end of
// 23:59:59 is not rounded past a document stamped at that second.
std::string RoundTrip(double v) {
  // The shortest form of a double is far below 64 characters, so the conversion cannot run out of
  // room.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string GetDocZgl(collection::TManyNearSearcher& ns, int64_t doc_id, std::string_view doc_txt) {
  return GetAttr(ns, doc_id, doc_txt, Attr::kZgl);
}

std::string GetDocSrc(collection::TManyNearSearcher& ns, int64_t doc_id, std::string_view doc_txt) {
  return GetAttr(ns, doc_id, doc_txt, Attr::kSrc);
}

std::string GetDocDate(collection::TManyNearSearcher& ns, int64_t doc_id,
                       std::string_view doc_txt) {
  return GetAttr(ns, doc_id, doc_txt, Attr::kDate);
}

// Unlike title, source and date, the image address has no second place to come from: without a
// field key it is empty.
std::string GetDocImgUrl(collection::TManyNearSearcher& ns, int64_t doc_id) {
  if (ns.DocImgURLField.empty()) return {};
  return ns.GetDocDataFields(doc_id)->GetImgUrlStr(0);
}

std::string GetDocFields(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                         const std::string& fld_name) {
  return ns.GetDocDataFields(doc_id)->GetFieldStrByName(zone_ind, fld_name);
}

std::string GetDocFields(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                         int32_t fld_ind) {
  return ns.GetDocDataFields(doc_id)->GetFieldStrByNum(zone_ind, fld_ind);
}

std::string GetDocDopFeatType(collection::TManyNearSearcher& ns, int64_t doc_id,
                              const std::string& feat_type) {
  int32_t type = 0;
  std::string kind;
  if (!TypeKind(ns, feat_type, &type, &kind)) return {};
  // The length is tested first because an empty kind has no first letter; kinds of several letters
  // are refused too.
  if (kind.size() != 1 || std::string_view("DFILS").find(kind[0]) == std::string_view::npos)
    return {};
  return ns.GetDopValForDoc(doc_id, type);
}

// The loop runs to the end, so if several zones carry the number, the last one's name is returned.
std::string GetZoneName(const collection::TManyNearSearcher& ns, int32_t zone_ind) {
  std::string out;
  for (int i = 0; i < ns.Zones.Count(); ++i)
    if (ns.Zones.Objects(i) == zone_ind) out = ns.Zones[i];
  return out;
}

core::TDateTime StrToDateTime2(std::string_view str, int32_t def_hour, int32_t def_min,
                               int32_t def_sec, int32_t def_day, int32_t def_month) {
  // Runs of digits and non-digits alternate, so a text that starts with a digit has its numbers at
  // the even places: "2024-03-05 10:20:30" gives 11 tokens, with the hour at 6 and the seconds at
  // 10. A text that starts otherwise gets -1 for its first number and ends in the exception.
  std::vector<std::string> tok;
  for (size_t i = 0; i < str.size();) {
    size_t j = i;
    const bool digits = IsDigit(str[i]);
    while (j < str.size() && IsDigit(str[j]) == digits) ++j;
    tok.emplace_back(str.substr(i, j - i));
    i = j;
  }
  const size_t n = tok.size();
  auto num = [&](size_t i) { return TokenInt(tok[i]); };
  core::TDateTime out = 0;
  // Five or more tokens hold a full date. Time parts that are absent take the defaults one by one,
  // so "2024-03-05 10" keeps def_min and def_sec.
  if (n > 4) {
    const int32_t a = num(0), b = num(2), c = num(4);
    const int32_t h = n > 6 ? num(6) : def_hour;
    const int32_t m = n > 8 ? num(8) : def_min;
    const int32_t s = n > 10 ? num(10) : def_sec;
    // Separators are compared without their blanks, so "5 . 3.2024" passes and "5.3-2024" does
    // not.
    bool ok = core::Trim(tok[1]) == core::Trim(tok[3]);
    if (n >= 7) {
      const std::string mid = core::Trim(tok[5]);
      ok = ok && (mid.empty() || mid == "T");
    }
    if (n >= 11) ok = ok && core::Trim(tok[7]) == core::Trim(tok[9]);
    // Years start at 1800 and days end at 31, so the two orders cannot be confused. The range
    // check on the day also keeps a failed token's -1 from reaching Encode, where it would mean
    // the month's last day.
    if (ok && InRange(a, 1800, 2399) && InRange(b, 1, 12) && InRange(c, 1, 31)) {
      if (Encode(a, b, c, h, m, s, &out)) return out;
    } else if (ok && InRange(c, 1800, 2399) && InRange(b, 1, 12) && InRange(a, 1, 31)) {
      if (Encode(c, b, a, h, m, s, &out)) return out;
    }
  } else if (n == 3) {
    // Two numbers are a year and a month in either order, told apart by the year range; the day
    // comes from def_day.
    const int32_t a = num(0), b = num(2);
    if (IsYear(a) && InRange(b, 1, 12)) {
      if (Encode(a, b, def_day, def_hour, def_min, def_sec, &out)) return out;
    } else if (IsYear(b) && InRange(a, 1, 12)) {
      if (Encode(b, a, def_day, def_hour, def_min, def_sec, &out)) return out;
    }
  } else if (n == 1) {
    // A lone number must be a year, which Encode checks; "2024" with month 12 and day -1 becomes
    // 31 December 2024.
    if (Encode(num(0), def_month, def_day, def_hour, def_min, def_sec, &out)) return out;
  }
  // Reached by every text that matched no form, including the empty one, two or four tokens, and
  // dates that Encode refused.
  throw core::ConvertError("Error DateTime Value: " + std::string(str));
}

std::string GetDopIndexVal(std::string_view val1, std::string_view val2,
                           std::string_view feat_mask) {
  // An empty mask means integers, as does any last letter other than "D" or "F".
  const char kind = feat_mask.empty() ? 'I' : feat_mask.back();
  // Converts one end of the range. For dates the defaults open the low end and close the high end:
  // "2024-02" on both sides runs from 1 February 00:00:00 to 29 February 23:59:59. A conversion
  // exception becomes an empty text, which empties the whole range below.
  auto end = [&](std::string_view v, bool high) -> std::string {
    try {
      if (kind == 'D')
        return RoundTrip(high ? StrToDateTime2(v, 23, 59, 59, -1, 12)
                              : StrToDateTime2(v, 0, 0, 0, 1, 1));
      if (kind == 'F') return idx::FloatToStrDot(idx::StrToFloat2(v));
      int64_t i = 0;
      if (!core::TryStrToInt64(v, &i)) return {};
      return std::to_string(i);
    } catch (const core::Exception&) {
      return {};
    }
  };
  const std::string lo = end(val1, false), hi = end(val2, true);
  if (lo.empty() || hi.empty()) return {};
  return lo + "-" + hi;
}

// Splits at the first dash. The result is always 1; a failure shows as the conversion's exception,
// and d1 has already been written when the second number raises.
int32_t GetDateFromInteval(std::string_view dt_num_str, core::TDateTime& d1, core::TDateTime& d2) {
  const size_t dash = dt_num_str.find('-');
  const std::string_view a = dt_num_str.substr(0, dash);
  const std::string_view b =
      dash == std::string_view::npos ? std::string_view() : dt_num_str.substr(dash + 1);
  d1 = static_cast<core::TDateTime>(idx::StrToFloat2(a));
  d2 = static_cast<core::TDateTime>(idx::StrToFloat2(b));
  return 1;
}

namespace {

// The tags ClearTegInStr removes, one pass each in this order.
constexpr std::string_view kClearedTags[] = {
    "<H1>",      "</H1>",      "<h1>",     "</h1>",     "<H2>",      "</H2>",
    "<h2>",      "</h2>",      "<H3>",     "</H3>",     "<h3>",      "</h3>",
    "<b>",       "</b>",       "<CENTER>", "</CENTER>", "<center>",  "</center>",
    "<CIR_HDR>", "</CIR_HDR>", "CIR_HDR>", "<cirpar>",  "</cirpar>", "cirpar>"};

// Per byte, one bit per tag of kClearedTags whose byte before the '>' it is.
const std::array<uint32_t, 256> kTagsByLastLetter = [] {
  // The byte before the closing bracket is the one at size - 2. Several tags can share it: the "R"
  // entry holds the bits of both CENTER tags and the three CIR_HDR forms.
  std::array<uint32_t, 256> by{};
  for (size_t k = 0; k < std::size(kClearedTags); ++k) {
    const std::string_view t = kClearedTags[k];
    by[static_cast<unsigned char>(t[t.size() - 2])] |= uint32_t{1} << k;
  }
  return by;
}();

// One bit per tag of kClearedTags found in s. Every tag ends in its only
// '>', so only the places of '>' are tried, and of the tags only those
// that the byte before it can end. The '>' bytes are found sixteen at a
// time: report texts from HTML pages hold one every twenty bytes or so,
// and a call to memchr for each was a sixth of writing a report.
uint32_t ClearedTagsIn(std::string_view s) {
  uint32_t found = 0;
  auto at_gt = [&](size_t gt) {
    // A bracket at the very start has no byte before it and can end no tag.
    if (gt == 0) return;
    for (uint32_t maybe = kTagsByLastLetter[static_cast<unsigned char>(s[gt - 1])]; maybe != 0;
         maybe &= maybe - 1) {
      const int k = std::countr_zero(maybe);
      const std::string_view t = kClearedTags[k];
      // The size test keeps the comparison from starting before the text: a three-byte tag ending
      // at offset 3 is compared from offset 1, one ending at offset 1 does not fit.
      if (t.size() <= gt + 1 && s.compare(gt + 1 - t.size(), t.size(), t) == 0)
        found |= uint32_t{1} << k;
    }
  };
  size_t at = 0;
#if defined(__SSE2__)
  const __m128i gt = _mm_set1_epi8('>');
  // Handles whole blocks of sixteen bytes and leaves at behind the last one; the plain loop below
  // finishes the tail, or the whole text without SSE2. For 40 bytes the blocks cover 0 to 31 and
  // the loop 32 to 39.
  for (; at + 16 <= s.size(); at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
    for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, gt))); bits != 0;
         bits &= bits - 1)
      at_gt(at + static_cast<size_t>(std::countr_zero(bits)));
  }
#endif
  for (; at < s.size(); ++at)
    if (s[at] == '>') at_gt(at);
  return found;
}

}  // namespace

std::string_view ClearTegInStr(std::string_view s, std::string& buf) {
  // The passes run one after another, as removing one tag can join the text
  // around it into another; a pass whose tag is absent changes nothing, and
  // finding them by the '>' bytes once saves the 24 copies and scans that
  // were a third of a report page's writing.
  uint32_t found = ClearedTagsIn(s);
  // The result then views the caller's text and buf stays untouched; otherwise it views buf, so
  // both must outlive the returned view.
  if (found == 0) return s;
  buf.assign(s);
  for (size_t k = 0; k < std::size(kClearedTags) && found != 0; ++k) {
    if ((found & (uint32_t{1} << k)) == 0) continue;
    buf = core::StringReplaceN(buf, kClearedTags[k], "", core::TReplaceFlags::rfReplaceAll);
    // Looks again because the removal may have joined a new tag or taken a shorter one with it, as
    // "CIR_HDR>" inside its full tag. The mask drops bits 0 to k, since those passes are over: for
    // k = 2 it clears the lowest three bits, and an earlier tag that is formed only now stays in
    // the text.
    found = ClearedTagsIn(buf) & ~((uint32_t{2} << k) - 1);
  }
  return buf;
}

std::string ClearTegInStr(std::string_view s) {
  std::string buf;
  const std::string_view out = ClearTegInStr(s, buf);
  // Equal data pointers mean that the text was made in buf, which can be moved out; otherwise the
  // view points into s and has to be copied.
  return out.data() == buf.data() ? std::move(buf) : std::string(out);
}

std::string ReplaceTegInStrSpace(std::string_view s) {
  std::string out = views::BlankMarkup(s);
  // Handles tag ends left without their opening part. The blanks match the removed length, eight
  // here and seven below, so positions stay valid.
  out = core::StringReplaceN(out, "CIR_HDR>", "        ", core::TReplaceFlags::rfReplaceAll);
  return core::StringReplaceN(out, "cirpar>", "       ", core::TReplaceFlags::rfReplaceAll);
}

std::string GetOptionForSelectFeatType(const collection::TManyNearSearcher& ns, int32_t def_val,
                                       std::string_view ft_dop_type) {
  std::string out;
  // Commas on both sides make the search match whole kinds only: "S" is not found in "DS,F". A
  // type without a kind is left out whenever a list is given.
  const std::string kinds = "," + std::string(ft_dop_type) + ",";
  for (int i = 0; i < ns.FeatTypes.Count(); ++i) {
    const std::string kind = i < ns.FeatTypeDopInd.Count() ? ns.FeatTypeDopInd[i] : std::string();
    if (!ft_dop_type.empty() && kinds.find("," + kind + ",") == std::string::npos) continue;
    std::string label = ns.FeatTypes[i];
    int at = 0;
    // A synonym replaces the shown name, looked up in upper case. An empty synonym, or one that
    // starts with "#" or ";", hides the type from the list.
    if (ns.MainFeatTypeSyn.Find(core::AnsiUpperCaseN(label), &at)) {
      label = at < ns.MainFeatTypeSynVal.Count() ? ns.MainFeatTypeSynVal[at] : std::string();
      if (label.empty() || label[0] == '#' || label[0] == ';') continue;
    }
    const int64_t type = ns.FeatTypes.Objects(i);
    out += "<option ";
    if (type == def_val) out += "selected ";
    out += "value=\"" + std::to_string(type) + "\">" + idx::ReplaceXMLStr(label) + "</option>\n";
  }
  return out;
}

namespace {

// A request feature key: the type number, "_" and the feature number.
bool IsFeatKey(std::string_view k) {
  // Both parts must be present and all digits: "12_345" passes, while "_5", "12_" and "1_2_3" do
  // not.
  const size_t u = k.find('_');
  if (u == 0 || u == std::string_view::npos || u + 1 == k.size()) return false;
  auto digits = [](std::string_view d) { return std::all_of(d.begin(), d.end(), IsDigit); };
  return digits(k.substr(0, u)) && digits(k.substr(u + 1));
}

bool IsSentEndChar(char c) { return c == '.' || c == '!' || c == '?'; }

}  // namespace

std::string GetDocFragment(collection::TManyNearSearcher& ns, int64_t doc_id, int32_t zone_ind,
                           int32_t beg_pos, int32_t pos_count, const core::TStringList* req_feats) {
  const idx::TDocDataFields* df = ns.GetDocDataFields(doc_id);
  if (df == nullptr) return {};
  std::string text = df->GetDocText(zone_ind);
  if (text.empty()) return {};

  views::THLPos hl;
  hl.SetReplaceHtmlSym(true);
  hl.SetAnyClassName("spn-bold");
  if (std::unique_ptr<idx::TDocShifts> ds = ns.GetDocShift(doc_id, zone_ind, -1)) hl.SetShifts(*ds);
  // From here on, positions are character positions counted from 1; -1 stands for a word position
  // without a known shift.
  int64_t fr_beg = hl.GetShift(beg_pos);
  if (fr_beg == -1) fr_beg = 1;
  text = views::ClearTag2(text, false);
  const auto len = static_cast<int64_t>(text.size());
  // A begin past the text or no length would cut outside it.
  if (pos_count <= 0 || fr_beg < 1 || fr_beg > len) return {};

  // Turns a position counted from 1 into a string index.
  auto at = [&](int64_t k) { return text[static_cast<size_t>(k - 1)]; };
  const int64_t e = std::min(len, fr_beg + pos_count);
  int64_t sent_end = 0;
  // Looks for a sentence end backwards through the last quarter first, then forwards by up to a
  // quarter more. With fr_beg 101 and pos_count 200 in a long text, it tries 301 down to 252, then
  // 301 up to 350.
  for (int64_t k = e; k > fr_beg + 0.75 * pos_count; --k)
    if (IsSentEndChar(at(k))) {
      sent_end = k;
      break;
    }
  if (sent_end == 0)
    for (int64_t k = e; k <= len && k < fr_beg + 1.25 * pos_count; ++k)
      if (IsSentEndChar(at(k))) {
        sent_end = k;
        break;
      }
  // The sentence end itself is included: a stop at 280 with begin 101 gives 180 characters.
  // Without one the length is pos_count, cut at the end of the text.
  const int64_t frag_len =
      sent_end > 0 ? sent_end - fr_beg + 1 : std::min<int64_t>(pos_count, len - fr_beg + 1);
  const int64_t fr_end = std::min(len, fr_beg + frag_len - 1);
  const std::string_view frag = std::string_view(text).substr(
      static_cast<size_t>(fr_beg - 1), static_cast<size_t>(fr_end - fr_beg + 1));

  // The first value of a repeated key holds.
  std::map<std::string, std::string> keys;
  if (req_feats != nullptr)
    for (int i = 0; i < req_feats->Count(); ++i) {
      std::string name = req_feats->Names(i);
      if (IsFeatKey(name)) keys.emplace(std::move(name), req_feats->ValueFromIndex(i));
    }
  // The document's features are read only when there is a key to look for.
  if (!keys.empty())
    if (std::unique_ptr<search::TDocSearchRes> r = ns.GetDocSearchRes(doc_id, zone_ind, true))
      for (; !r->Eof(); r->Next()) {
        const search::TFeatData fd = r->CurrFeat();
        const std::string key = std::to_string(fd.FeatType) + "_" + std::to_string(fd.FeatId);
        const auto k = keys.find(key);
        if (k == keys.end()) continue;
        // Occurrences of header feature types are not marked. The bounds test comes first, as a
        // type number may lie outside the table.
        if (fd.FeatType >= 0 && static_cast<size_t>(fd.FeatType) < ns.IsHdrFeatType.size() &&
            ns.IsHdrFeatType[static_cast<size_t>(fd.FeatType)])
          continue;
        const std::string title = key + ": " + k->second + " Wt=" + std::to_string(fd.RankTFIDF);
        while (!r->EofPos()) {
          // An index that stores no lengths reads 0: the word itself.
          const int32_t p = r->CurrPos(), l = std::max(r->CurrFeatLen(), 1);
          // The span's end is inclusive: position 10 with length 3 covers words 10 to 12, and
          // length 1 covers just word 10.
          hl.Append(p, p + l - 1, title, "", true, false);
          if (!r->NextPos()) break;
        }
      }
  // The fragment's first and last positions go along because the spans refer to the whole text,
  // not to the cut piece.
  if (hl.Count() > 0)
    return hl.Highlight(frag, static_cast<int32_t>(fr_beg), static_cast<int32_t>(fr_end), true);
  // Without spans the highlighter would hand the text back unescaped.
  core::TStringList lines;
  const core::TStringList none;
  idx::CreateHLSpanHTMLPart(frag, hl.AnyClassName(), lines, {}, {}, none, none, nullptr, true);
  std::string out;
  for (int i = 0; i < lines.Count(); ++i) out += lines[i] + "\n";
  return out;
}

}  // namespace reports
