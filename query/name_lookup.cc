/*
 * Rewrites named terms of a query text into numeric "$type_id" terms by looking the names up in
 * the collection. Each pass scans for its prefix, copies the text before it unchanged, and writes
 * a single term, a group or a value range in place of the term. Free text is parsed first, so that
 * named terms the parser writes are still met by the lemma, form, rubric and typed passes that
 * follow. The passes share no state but the text handed from one to the next and the collection
 * they read. The name cache search at the end stands apart and works on sorted parallel lists.
 */
#include "query/name_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "collection/many_near_searcher.h"
#include "collection/other_searcher.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/feat_find_index.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "query/query_parser.h"

namespace query {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "$<type>_<id>" per mask match of the dictionary, or none. A mask with
// fewer letters before "*" than MinMaskPrefix, or matching more names than
// MaxMaskTerms, is refused: the query would cost seconds and its answer
// hundreds of kilobytes.
std::vector<std::pair<int32_t, int32_t>> MaskMatches(collection::TManyNearSearcher& ns, int32_t ft,
                                                     const std::string& mask,
                                                     core::TStringList* names) {
  std::vector<std::pair<int32_t, int32_t>> out;
  // Without a "*" the whole length counts as letters. With MinMaskPrefix 3, "AB*" has 2 letters
  // and throws, while "ABC*" passes. A negative setting counts as 0.
  if (const size_t letters = std::min(mask.find('*'), mask.size());
      letters < static_cast<size_t>(std::max(ns.MinMaskPrefix, 0)))
    throw core::Exception("The mask \"" + mask + "\" needs at least " +
                          std::to_string(ns.MinMaskPrefix) +
                          " letters before \"*\" (MinMaskPrefix)");
  // The length check comes before this exit, so a mask that is too short throws even for a
  // collection without the index.
  if (ns.FeatFindIndex == nullptr) return out;
  core::TIntegerList ids, fts;
  core::TInt64List cnt;
  core::TStringList res_names;
  int32_t founded = 0, full = -1;
  // One name past the bound tells that there are more; the scan stops there.
  const int32_t bound = ns.MaxMaskTerms > 0 ? ns.MaxMaskTerms : -1;
  ns.FeatFindIndex->FindItemsByMask(ft, 0, mask, 1, ids, fts, cnt, res_names, founded, full,
                                    bound < 0 ? -1 : bound + 1);
  // With MaxMaskTerms 1000 the scan is asked for at most 1001 names: 1000 ids pass and 1001 throw.
  // A setting of zero or less switches this check off.
  if (bound >= 0 && ids.Count() > bound)
    throw core::Exception("The mask \"" + mask + "\" matches more than " + std::to_string(bound) +
                          " names (MaxMaskTerms): type more letters before \"*\"");
  for (int i = 0; i < ids.Count(); ++i) {
    // A match may carry its own type; a missing or non-positive one falls back to the type asked
    // for.
    const int32_t t = i < fts.Count() && fts[i] > 0 ? fts[i] : ft;
    out.emplace_back(t, ids[i]);
    // One name is added per pair, so names that starts empty has the same indexes as the result;
    // FindFeatNames relies on that.
    if (names != nullptr) names->Add(res_names[i]);
  }
  return out;
}

// Turns the negative answer for an unknown name into 0, so that a term can still be written and
// the query keeps its shape.
int32_t IdOrZero(collection::TManyNearSearcher& ns, int32_t ft, const std::string& name) {
  const int32_t id = ns.GetFeatId(ft, name);
  return id < 0 ? 0 : id;
}

// The zone comes with its "#": type 5, id 17 and "#2" give "$5_17#2". An empty zone adds nothing.
std::string Term(int32_t ft, int32_t id, const std::string& zone) {
  return "$" + std::to_string(ft) + "_" + std::to_string(id) + zone;
}

void AddFound(core::TStringList* res, int32_t ft, int32_t id, const std::string& name) {
  if (res != nullptr) res->Add(std::to_string(ft) + "_" + std::to_string(id) + "=" + name);
}

// The synonym group of a lemma or form: the word, then its members.
bool SynonymGroup(collection::TManyNearSearcher& ns, int32_t ft, const std::string& value,
                  const std::string& zone, core::TStringList* res, std::string& out) {
  int idx = -1;
  if (!ns.Synonyms.Find(value, &idx)) return false;
  core::TStringList members;
  // SynonymsList is read at the index found in Synonyms, so the two lists must stay in step.
  idx::DelimTextToSL(ns.SynonymsList[idx], members, ',', false, '"');
  const int32_t id = IdOrZero(ns, ft, value);
  out = Term(ft, id, zone);
  AddFound(res, ft, id, value);
  // Unknown members stay in the group as id 0. For type 1, a word with id 7 and members with id 9
  // and no id give "SOFT_OR_VAR($1_7,$1_9,$1_0)"; a word without members stays a bare term.
  for (int m = 0; m < members.Count(); ++m) {
    const std::string name = core::Trim(members[m]);
    const int32_t mid = IdOrZero(ns, ft, name);
    out += "," + Term(ft, mid, zone);
    AddFound(res, ft, mid, name);
  }
  if (members.Count() > 0) out = "SOFT_OR_VAR(" + out + ")";
  return true;
}

std::string Upper(std::string_view s) { return core::AnsiUpperCaseN(s); }

// A quoted value from i (after its opening quote) to the next quote that is
// not doubled, doubled quotes made single; the position after the closing
// quote (the end when there is none).
size_t ReadQuoted(const std::string& s, size_t i, std::string& value) {
  // Appends to value without clearing it, so callers pass an empty string. From the text A""B" C
  // the value becomes A"B, and the returned position is that of the blank before C.
  for (; i < s.size(); ++i) {
    if (s[i] != '"') {
      value += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == '"') {
      value += '"';
      ++i;
    } else {
      break;
    }
  }
  return std::min(i + 1, s.size());
}

// "yyyy.mm.dd" of a day number.
std::string DayName(double day) {
  int y = 0, m = 0, d = 0;
  core::DecodeDate(day, &y, &m, &d);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", y, m, d);
  return buf;
}

// Replacement of a typed term's plain value (range, period or plain id).
std::string PlainReplacement(collection::TManyNearSearcher& ns, int32_t ft, int type_index,
                             const std::string& value, const std::string& zone,
                             core::TStringList* res, const TDopIndexValProc& dop_index_val) {
  int32_t id = ns.GetFeatId(ft, value);
  // A name with quotes that is not found as written is tried again with each quote spelled
  // "&QUOT;", in upper case like the rest of the value that FindFeatNames passes.
  if (id < 0 && value.find('"') != std::string::npos) {
    std::string q;
    for (char c : value) q += c == '"' ? std::string("&QUOT;") : std::string(1, c);
    id = ns.GetFeatId(ft, q);
  }
  if (id < 0) id = 0;
  const std::string k = type_index < ns.FeatTypeDopInd.Count() ? ns.FeatTypeDopInd[type_index] : "";
  static const int32_t kNoRange[] = {10, 20, 30, 40, 60, 80};
  bool range_type = true;
  for (int32_t t : kNoRange) range_type = range_type && t != ft;
  const size_t dash = value.find('-');
  // A range is tried only when the value is no known name, so a name that contains a dash wins
  // over a range. The split is at the first dash: "10-20" gives the bounds "10" and "20".
  if (dop_index_val && id == 0 && range_type && !k.empty() && k != "S" &&
      dash != std::string::npos) {
    const std::string r =
        dop_index_val(core::Trim(value.substr(0, dash)), core::Trim(value.substr(dash + 1)), k);
    if (!r.empty()) {
      // Two ten-character dates and a dash make 21 characters. A span shorter than 15 days is
      // written as an OR of the single days: stored bounds 100 and 103 try the days 100, 101, 102
      // and 103.
      if (k == "D" && value.size() == 21) {
        const size_t rd = r.find('-');
        const double d1 = idx::StrToFloatDef2(r.substr(0, rd), -1);
        const double d2 = rd == std::string::npos ? -1 : idx::StrToFloatDef2(r.substr(rd + 1), -1);
        if (d1 >= 0 && d2 >= d1 && d2 - d1 < 15) {
          std::string days;
          for (double d = std::floor(d1); d <= d2; d += 1) {
            const int32_t did = ns.GetFeatId(ft, "$D" + DayName(d));
            // Days without a feature are left out; when none of them has one, the code goes on to
            // the range term below.
            if (did < 0) continue;
            days += (days.empty() ? "" : ", ") + Term(ft, did, "#0");
          }
          if (!days.empty()) return "OR(" + days + ")";
        }
      }
      return "$" + std::to_string(ft) + "_" + r + "#0";
    }
  }
  if (dop_index_val && k == "D") {
    const bool year = value.size() == 4 && IsDigit(value[0]) && IsDigit(value[1]) &&
                      IsDigit(value[2]) && IsDigit(value[3]);
    // A year, a year with month or a full date ("2024", "2024.05", "2024.05.17") serves as both
    // bounds of a range. The id is not looked at, so a period wins even over a name that was
    // found. Text of length 7 or 10 that is no date is left to dop_index_val: an empty answer
    // leads to the plain term.
    if (year || value.size() == 7 || value.size() == 10) {
      const std::string r = dop_index_val(value, value, "D");
      if (!r.empty()) return "$" + std::to_string(ft) + "_" + r + "#0";
    }
  }
  AddFound(res, ft, id, value);
  return Term(ft, id, zone);
}

// type_index is the position in FeatTypes, not the type number; a position past the end of
// FeatTypeDopInd counts as no index.
bool HasValueIndex(const collection::TManyNearSearcher& ns, int type_index) {
  return type_index < ns.FeatTypeDopInd.Count() && !ns.FeatTypeDopInd[type_index].empty();
}

// A type without a value index reads a bracket value as the coded list of
// a sub-request's answer: the names of the type, one per listed number.
// Each name this collection holds gives its term; none gives a term that
// matches nothing; a list that is not a coded one stays as written, which
// matches nothing either.
std::string ListedNames(collection::TManyNearSearcher& ns, int32_t ft, const std::string& hex,
                        const std::string& zone, core::TStringList* res) {
  std::vector<int64_t> values;
  try {
    // Only a CorruptionError is taken as "not a coded list"; any other exception reaches the
    // caller.
    values = collection::ParseDocListHex(hex);
  } catch (const core::CorruptionError&) {
    return "$" + std::to_string(ft) + "_[" + hex + "]";  // matches nothing
  }
  std::string terms;
  int32_t count = 0;
  for (int64_t v : values) {
    const std::string name = std::to_string(v);
    const int32_t id = ns.GetFeatId(ft, name);
    if (id < 0) continue;
    terms += (count++ > 0 ? ", " : "") + Term(ft, id, zone);
    AddFound(res, ft, id, name);
  }
  // For type 7, numbers 12, 15 and 40 of which 15 is unknown give "OR($7_3, $7_9)" if the ids are
  // 3 and 9. A single known name needs no OR, and none gives "$7_0".
  if (count == 0) return Term(ft, 0, zone);
  return count == 1 ? terms : "OR(" + terms + ")";
}

// One routine for the short lemma, form and rubric terms.
std::string FindShortNames(collection::TManyNearSearcher& ns, const std::string& q,
                           const std::string& prefix, int32_t ft, bool synonyms) {
  std::string out;
  size_t from = 0;
  for (size_t p = q.find(prefix); p != std::string::npos; p = q.find(prefix, from)) {
    out.append(q, from, p - from);
    // A name ends at a blank, ")" or ",", and the delimiter is not consumed: it is copied with the
    // text before the next term or with the tail.
    size_t e = p + prefix.size();
    while (e < q.size() && q[e] != ' ' && q[e] != ')' && q[e] != ',') ++e;
    const std::string name =
        Upper(std::string_view(q).substr(p + prefix.size(), e - p - prefix.size()));
    std::string group;
    if (name == "EMPTY_REQUEST") {
      out += Term(ft, 0, "");
    } else if (!name.empty() && name.back() == '*') {
      // No match gives a term with id 0, since an empty SOFT_OR_VAR would have no operand; one
      // match still gets the group around it.
      const auto matches = MaskMatches(ns, ft, name, nullptr);
      if (matches.empty()) {
        out += Term(ft, 0, "");
      } else {
        out += "SOFT_OR_VAR(";
        for (size_t i = 0; i < matches.size(); ++i)
          out += (i ? ", " : "") + Term(matches[i].first, matches[i].second, "");
        out += ")";
      }
    } else if (synonyms && SynonymGroup(ns, ft, name, "", nullptr, group)) {
      out += group;
    } else {
      out += Term(ft, IdOrZero(ns, ft, name), "");
    }
    // The search goes on behind the replaced term in the source text, so the replacement itself is
    // not scanned again in this pass.
    from = e;
  }
  out.append(q, from, std::string::npos);
  return out;
}

}  // namespace

std::string FindFeatNames(collection::TManyNearSearcher& ns, const std::string& q,
                          core::TStringList* res_feats, const TDopIndexValProc& dop_index_val) {
  std::string text = q;
  for (int t = 0; t < ns.FeatTypes.Count(); ++t) {
    const int32_t ft = static_cast<int32_t>(ns.FeatTypes.Objects(t));
    const std::string prefix = "$" + ns.FeatTypes[t] + "_";
    // Types the text does not mention are skipped without a copy; the others each work on the text
    // the previous type left.
    if (text.find(prefix) == std::string::npos) continue;
    std::string out;
    size_t from = 0;
    for (size_t p = text.find(prefix); p != std::string::npos; p = text.find(prefix, from)) {
      out.append(text, from, p - from);
      size_t k = p + prefix.size();
      std::string value;
      bool bracketed = false;
      if (k < text.size() && text[k] == '"') {
        k = ReadQuoted(text, k + 1, value);
      } else if (k < text.size() && text[k] == '[') {
        const size_t e = text.find(']', k + 1);
        // An unclosed bracket takes the rest of the text as its value, and the min below keeps k
        // inside the text.
        const size_t end = e == std::string::npos ? text.size() : e;
        value = text.substr(k + 1, end - k - 1);
        bracketed = true;
        k = std::min(end + 1, text.size());
      } else {
        size_t e = k;
        while (e < text.size() && text[e] != ' ' && text[e] != '#' && text[e] != ')' &&
               text[e] != ',')
          ++e;
        value = text.substr(k, e - k);
        k = e;
      }
      // Comes before all comparisons, so "empty_request" is recognised in lower case too.
      value = Upper(value);
      std::string zone;
      // The zone is kept with its "#" and is taken only when a digit follows; otherwise the "#"
      // stays in the text behind the term.
      if (k + 1 < text.size() && text[k] == '#' && IsDigit(text[k + 1])) {
        size_t e = k + 1;
        while (e < text.size() && IsDigit(text[e])) ++e;
        zone = text.substr(k, e - k);
        k = e;
      }
      std::string group;
      if (value == "EMPTY_REQUEST") {
        out += Term(ft, 0, "");
      } else if (bracketed && !value.empty() && !HasValueIndex(ns, t)) {
        out += ListedNames(ns, ft, value, zone, res_feats);
      } else if (bracketed && !value.empty()) {
        out += "$" + std::to_string(ft) + "_[" + value + "]";
      } else if (!value.empty() && value.back() == '*') {
        core::TStringList names;
        const auto matches = MaskMatches(ns, ft, value, &names);
        if (matches.empty()) {
          out += Term(ft, 0, "");
        } else {
          out += "SOFT_OR_VAR(";
          for (size_t i = 0; i < matches.size(); ++i) {
            out += (i ? ", " : "") + Term(matches[i].first, matches[i].second, zone);
            AddFound(res_feats, matches[i].first, matches[i].second,
                     core::Trim(names[static_cast<int>(i)]));
          }
          out += ")";
        }
      } else if (ft == collection::kLemFeatType &&
                 SynonymGroup(ns, ft, value, zone, res_feats, group)) {
        out += group;
      } else {
        out += PlainReplacement(ns, ft, t, value, zone, res_feats, dop_index_val);
      }
      from = k;
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

std::string FindLemNames(collection::TManyNearSearcher& ns, const std::string& q) {
  return FindShortNames(ns, q, "$L_", collection::kLemFeatType, true);
}

std::string FindFormNames(collection::TManyNearSearcher& ns, const std::string& q) {
  return FindShortNames(ns, q, "$S_", collection::kFormFeatType, true);
}

std::string FindRubrNames(collection::TManyNearSearcher& ns, const std::string& q) {
  return FindShortNames(ns, q, "$R_", collection::kRubrFeatType, false);
}

std::string FindTextReq(collection::TManyNearSearcher& ns, const std::string& q,
                        double soft_or_coef, const core::TMorphSLProc& mf) {
  // The prefix includes the opening quote, so ReadQuoted starts on the first character of the
  // request.
  static const std::string kPrefix = "$TEXT_REQ_\"";
  std::string out;
  size_t from = 0;
  TQueryParser parser(ns);
  for (size_t p = q.find(kPrefix); p != std::string::npos; p = q.find(kPrefix, from)) {
    out.append(q, from, p - from);
    std::string text;
    from = ReadQuoted(q, p + kPrefix.size(), text);
    text = Upper(text);
    // An empty request still needs an operand in its place, so it becomes a lemma term with id 0.
    if (text.empty() || text == "EMPTY_REQUEST") {
      out += Term(collection::kLemFeatType, 0, "");
      continue;
    }
    TReqArgs args;
    args.SoftOrCoef = soft_or_coef;
    args.MF = mf;
    int32_t words = 0;
    std::string trans;
    out += parser.CreateReq(text, args, words, trans);
  }
  out.append(q, from, std::string::npos);
  return out;
}

std::string ResolveNames(collection::TManyNearSearcher& ns, const std::string& q,
                         double soft_or_coef, const core::TMorphSLProc& mf,
                         core::TStringList* res_feats, const TDopIndexValProc& dop_index_val) {
  std::string r = FindTextReq(ns, q, soft_or_coef, mf);
  r = FindLemNames(ns, r);
  r = FindFormNames(ns, r);
  r = FindRubrNames(ns, r);
  return FindFeatNames(ns, r, res_feats, dop_index_val);
}

void FindFeatByMask(const TFeatNameCache& cache, const std::string& mask, int32_t min_freq,
                    core::TIntegerList& res_ids, core::TIntegerList& res_cnt,
                    core::TStringList& res_names) {
  // With any of the three lists missing, the result lists are left as they are.
  if (cache.Names == nullptr || cache.Ids == nullptr || cache.Freqs == nullptr) return;
  const core::TStringList& names = *cache.Names;
  // Prefix matches are collected by a pass over all names, without regard to min_freq. A lone "*"
  // has an empty stem and takes every name.
  if (!mask.empty() && mask.back() == '*') {
    const std::string_view stem(mask.data(), mask.size() - 1);
    for (int i = 0; i < names.Count(); ++i) {
      if (names[i].compare(0, stem.size(), stem) != 0) continue;
      res_names.Add(names[i]);
      res_ids.Add((*cache.Ids)[i]);
      res_cnt.Add((*cache.Freqs)[i]);
    }
    return;
  }
  int i = -1;
  // The exact look-up needs the names sorted. The bound is exclusive: with min_freq 5 a count of 5
  // is left out and 6 is taken.
  if (names.Find(mask, &i) && (*cache.Freqs)[i] > min_freq) {
    res_names.Add(names[i]);
    res_ids.Add((*cache.Ids)[i]);
    res_cnt.Add((*cache.Freqs)[i]);
  }
}

}  // namespace query
