/*
 * Counts which features or index values occur in the documents of a query and writes them as XML,
 * JSON or HTML rows. There are two ways to count: CountAllValues walks every hit beside the value
 * index, while CreateInformer reads the features of a limited set of best documents and weighs
 * them. ExecInformer picks one of the two, or counts the rubrics of a rubricator; GetMultyInformer
 * runs several queries through CreateInformerFull and keeps the values common to them. The walks
 * are merges that move forward only, so results and id lists must be in ascending document id
 * before they start.
 */
#include "analytics/informer.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "index/dop_ind_reader.h"
#include "index/feat_reader.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"
#include "search/top_docs.h"

namespace analytics {

namespace {

// Past this many items the collection frequencies come from one merged walk
// over the feature lists instead of one lookup per item.
constexpr size_t kMergedReaderItems = 50;
constexpr size_t kMaxTrimItems = 50;
// Trimming by weight starts after this many items, so a short or weakly weighted list is not
// emptied by it.
constexpr size_t kAlwaysKeptItems = 16;
constexpr double kMinKeptWeight = 4.5;
constexpr int32_t kMaxInt = INT32_MAX;

struct TOccurrence {
  int32_t Id;
  uint8_t Rank;
};

// The features of the requested types (ascending) of every document; a
// document held by several indexes is read from the highest-numbered one.
std::vector<std::vector<TOccurrence>> GetInformerData(collection::TManyNearSearcher& ns,
                                                      const core::TDocIdList& doc_ids,
                                                      const std::vector<int32_t>& types,
                                                      int32_t zone_ind) {
  // out[t] collects the occurrences of types[t] over all documents, in document order;
  // CreateInformer regroups them by feature. An id given twice is read twice and counts twice.
  std::vector<std::vector<TOccurrence>> out(types.size());
  std::vector<int64_t> ids;
  for (int32_t i = 0; i < doc_ids.Count(); ++i) ids.push_back(doc_ids[i]);
  std::sort(ids.begin(), ids.end());
  for (int64_t id : ids) {
    // Going down from the last index and leaving at the first hit keeps a document held by several
    // indexes from being counted more than once.
    for (int32_t s = ns.Count() - 1; s >= 0; --s) {
      search::TNearSearcher* srch = ns.GetNearSearcher(s);
      idx::TDoc2 d2;
      idx::TDocPLF dz;
      if (!srch->FindDocById(id, zone_ind, d2, dz)) continue;
      auto r = srch->GetDocFeatReader(id, dz, false);
      size_t t = 0;
      // One pass over the document's features serves every requested type: t moves past the types
      // below the current feature's, which is why types must be ascending and free of duplicates.
      // The pass ends early once the last type is behind.
      for (; r && !r->Eof() && t < types.size(); r->Next()) {
        const search::TFeatData fd = r->CurrFeat();
        while (t < types.size() && types[t] < fd.FeatType) ++t;
        if (t < types.size() && types[t] == fd.FeatType)
          out[t].push_back({fd.FeatId, fd.RankTFIDF});
      }
      break;
    }
  }
  return out;
}

// The collector's top count for n best documents: 0 (keep every one) when n
// reaches the collection's size, since the collector sets room aside for n
// and the default of 2^31-1 would ask for hundreds of gigabytes.
int32_t TopCount(collection::TManyNearSearcher& ns, int32_t n) {
  return n > 0 && n >= ns.DocCount() ? 0 : n;
}

// Counts below 1 are taken as 1, which gives 0 and keeps the logarithm finite.
double Log10AtLeast1(int64_t v) { return std::log10(static_cast<double>(std::max<int64_t>(v, 1))); }

// a / b, 0 for a zero denominator.
double Ratio(double a, double b) { return b == 0 ? 0 : a / b; }

}  // namespace

// Returns one informer per entry of feat_type_ids, in the order of that list. An unsorted list of
// several types is sorted in place, so the caller must match results to types by the list as it
// stands after the call, or pass it ascending.
search::TInformerArr CreateInformer(collection::TManyNearSearcher& ns,
                                    const core::TDocIdList& doc_ids,
                                    core::TIntegerList& feat_type_ids, int32_t zone_ind,
                                    int32_t use_max_first_doc_count, int64_t full_doc_count,
                                    bool trim_count, bool use_col_freq_in_calc) {
  if (feat_type_ids.Count() > 1 && !feat_type_ids.Sorted()) feat_type_ids.SetSorted(true);
  std::vector<int32_t> types;
  for (int32_t i = 0; i < feat_type_ids.Count(); ++i) types.push_back(feat_type_ids[i]);
  // GetInformerData wants the types ascending; a single type or an
  // already sorted list needs no mapping back.
  std::vector<int32_t> uniq = types;
  std::sort(uniq.begin(), uniq.end());
  // A type listed twice is read once here; each of its positions in the result then looks up the
  // same occurrences by binary search.
  uniq.erase(std::unique(uniq.begin(), uniq.end()), uniq.end());
  std::vector<std::vector<TOccurrence>> occ = GetInformerData(ns, doc_ids, uniq, zone_ind);

  // Sums and products in double: 800 * 2.7 million overflows 32 bits.
  const double full = static_cast<double>(full_doc_count);
  search::TInformerArr res(types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    const int32_t type = types[i];
    std::vector<TOccurrence> list =
        occ[std::lower_bound(uniq.begin(), uniq.end(), type) - uniq.begin()];
    // Brings equal features together for the grouping below. The resulting ascending id order of
    // the items is also what the merged walk over the collection's features and the order of equal
    // weights rely on.
    std::stable_sort(list.begin(), list.end(),
                     [](const TOccurrence& a, const TOccurrence& b) { return a.Id < b.Id; });
    std::vector<search::TInformerItem>& items = res[i].Item;
    for (size_t k = 0; k < list.size();) {
      search::TInformerItem it;
      it.ConcId = list[k].Id;
      for (; k < list.size() && list[k].Id == it.ConcId; ++k) {
        ++it.Cnt;
        it.Rnk += list[k].Rank;
      }
      // A mean rank damped by the 2 in the divisor, so that a feature met once does not outweigh
      // one met often: one occurrence of rank 100 gives about 33, ten of them about 83.
      it.Med = it.Rnk / (it.Cnt + 2);
      items.push_back(it);
    }
    if (type == collection::kTermFeatType) {
      const int64_t fallback = std::min<int64_t>(doc_ids.Count(), use_max_first_doc_count);
      for (search::TInformerItem& it : items) {
        it.Dvd = ns.GetCountedTermDocs(it.ConcId, zone_ind);
        // A term with no counted documents takes the size of the document set, limited by
        // use_max_first_doc_count, instead of 0.
        if (it.Dvd == 0) it.Dvd = fallback;
        const double rm = it.Rnk * it.Med;
        // The ratio rises from 0 towards 1 and is one half when rm equals 800 * full. With full =
        // 90 the ceiling is 20 * log10(100) = 40, so rm = 72000 gives x = 20.
        const double x = 20 * std::log10(full + 10) * Ratio(rm, rm + 800 * full);
        // Terms common in the collection weigh less: 1000 documents give a factor of 0.4, 100000
        // give 0, and beyond that the weight turns negative and sorts last.
        it.P3 = 1 - 0.2 * Log10AtLeast1(it.Dvd);
        it.DvdRnk = it.P3 * x;
        it.P1 = Ratio(40 * rm, rm + 800 * full);
      }
    } else {
      std::unique_ptr<idx::TFeatReaderUnion> fru;
      // The reader starts at the smallest id because items are still ascending here. If no reader
      // is returned, the loop falls back to one lookup per item.
      if (use_col_freq_in_calc && items.size() > kMergedReaderItems)
        fru = ns.GetFullFeatReaderUnion(type, items.front().ConcId);
      for (search::TInformerItem& it : items) {
        if (!use_col_freq_in_calc) {
          it.Dvd = full_doc_count;
        } else if (fru) {
          // True while the reader stands before the wanted feature in (type, id) order. The reader
          // is shared by all items and is not rewound, so a feature missing from the collection
          // lists leaves it on a later one, ready for the next item.
          auto before = [&] {
            const idx::TFeatInfo& c = fru->Current();
            return c.FeatType < type || (c.FeatType == type && c.FeatId < it.ConcId);
          };
          while (!fru->Eof() && before()) fru->Next();
          const bool on =
              !fru->Eof() && fru->Current().FeatType == type && fru->Current().FeatId == it.ConcId;
          it.Dvd = on ? std::max<int64_t>(fru->PLF(zone_ind).DocCount, 0) : 0;
        } else {
          it.Dvd = ns.GetDocCountForFeat(type, it.ConcId, zone_ind);
        }
        // Without a collection count the feature's own count in the set stands in.
        if (it.Dvd == 0) it.Dvd = it.Cnt;
        const double rm = it.Rnk * it.Med;
        // For types other than terms the weight is the plain count, so the order is by frequency,
        // and the trim below cuts counts of 4 and less once the always kept items are passed.
        it.DvdRnk = it.Cnt;
        it.P3 = 1 - 0.2 * Log10AtLeast1(it.Dvd);
        it.P1 = Ratio(40 * rm, rm + 800 * full);
      }
    }
    // Best first; equal weights by feature id, so that pages repeat.
    std::stable_sort(items.begin(), items.end(),
                     [](const search::TInformerItem& a, const search::TInformerItem& b) {
                       // Compared as float, so weights that differ only beyond float precision
                       // count as equal and stay in id order.
                       return static_cast<float>(a.DvdRnk) > static_cast<float>(b.DvdRnk);
                     });
    if (trim_count) {
      // The size limit comes first, so the weight test only sees the best items. The list is in
      // descending weight, hence the first item below the limit ends it: if the 20th is the first
      // too light, 19 stay.
      if (items.size() > kMaxTrimItems) items.resize(kMaxTrimItems);
      if (items.size() > kAlwaysKeptItems) {
        // Items 17 .. Count-1 (from 1) are tested; the last never is.
        for (size_t n = kAlwaysKeptItems + 1; n < items.size(); ++n)
          if (items[n - 1].DvdRnk < kMinKeptWeight) {
            items.resize(n - 1);
            break;
          }
      }
    }
    res[i].Count = static_cast<int32_t>(items.size());
  }
  return res;
}

namespace {

// The kind is the last letter of the index type; an empty type is read as 'I', the integer kind.
char ValueKind(const idx::TDopInd& r) {
  const std::string& t = r.CurrIndexType();
  return t.empty() ? 'I' : t.back();
}

// A value of the current document as the bits of the number its kind
// reads; equal bits give equal text.
uint64_t ValueBits(const idx::TDopInd& r, char kind) {
  switch (kind) {
    case 'D':
      return std::bit_cast<uint64_t>(r.CurrValueD());
    case 'F':
      return std::bit_cast<uint64_t>(r.CurrValueF());
    case 'L':
      return static_cast<uint64_t>(r.CurrValueI64());
    default:
      // Widened as a signed number, so that -1 is stored as a 64-bit -1 and ValueText, which reads
      // the bits as signed 64-bit, writes "-1" again.
      return static_cast<uint64_t>(static_cast<int64_t>(r.CurrValueI()));
  }
}

// Must get the same kind as ValueBits did, since the bits alone do not tell a double from an
// integer.
std::string ValueText(uint64_t bits, char kind) {
  switch (kind) {
    case 'D':
    case 'F':
      return idx::FloatToStrDot(std::bit_cast<double>(bits));
    default:
      return std::to_string(static_cast<int64_t>(bits));
  }
}

// Walks res (ascending ids) and counts the values of its documents that
// exist and have a rank: from the rows the collection object keeps when
// the kind reads the kept fields, else from the value reader. Values are
// counted as numbers and written as text once each at the end (the text
// and the ordered map of every hit were half of a one-word informer of
// 9,982 hits and 500 values); values whose texts agree are summed.
std::map<std::string, int64_t> CountAllValues(collection::TManyNearSearcher& ns, int32_t feat_type,
                                              search::TNearSearchRes& res, idx::TDopInd& vr,
                                              char kind) {
  std::unordered_map<uint64_t, int64_t> by_value;
  // The kept rows offer only the fields D and I, so kinds 'F' and 'L' go to the value reader. With
  // a table in hand vr is left where it stands.
  const auto table = kind != 'F' && kind != 'L' ? ns.GetDopValueTable(feat_type) : nullptr;
  if (table) {
    const std::vector<collection::TDopValueRow>& rows = table->Rows;
    size_t row = 0;
    for (; !res.Eof(); res.Next(0)) {
      const int64_t doc = res.GetCurrDoc()->DocId;
      row = table->SkipTo(row, doc);
      // No rows remain for this or a later document, so the rest of res can be left unread.
      if (row >= rows.size()) break;
      // A document may have several rows, and each one with a positive rank adds to its value. The
      // counts are therefore of values, and their sum can exceed the number of documents.
      for (; row < rows.size() && rows[row].Doc == doc; ++row)
        if (rows[row].Rank > 0)
          ++by_value[kind == 'D' ? std::bit_cast<uint64_t>(rows[row].D)
                                 : static_cast<uint64_t>(static_cast<int64_t>(rows[row].I))];
    }
  } else {
    for (; !res.Eof(); res.Next(0)) {
      const int64_t doc = res.GetCurrDoc()->DocId;
      while (!vr.Eof() && vr.CurrentDoc() < doc) vr.Next(doc);
      if (vr.Eof()) break;
      if (vr.CurrentDoc() != doc) continue;
      for (; !vr.ValueEOF(); vr.ValueNext())
        if (vr.CurrValueExist() && vr.CurrRank() > 0) ++by_value[ValueBits(vr, kind)];
    }
  }
  std::map<std::string, int64_t> counts;
  // Different bits can give one text, for example two doubles that differ past the written digits,
  // so the counts are added up. The map orders by text, where "10" comes before "9".
  for (const auto& [bits, n] : by_value) counts[ValueText(bits, kind)] += n;
  return counts;
}

// Takes the number back from the text ValueText wrote; text that is no number counts as 0. With
// the year first, the labels sort as text in order of time.
std::string DateLabel(const std::string& text) {
  return core::FormatDateTime("yyyy.mm.dd hh:nn:ss", idx::StrToFloatDef2(text, 0));
}

// The best dcnt documents of res as sorted ids.
core::TDocIdList TopIds(collection::TManyNearSearcher& ns, search::TNearSearchRes& res,
                        int32_t dcnt, int64_t& full_doc_count) {
  core::TDocIdList ids;
  // A negative dcnt asks for the number of hits only: the result is walked to its end and no ids
  // are returned. The count is added to full_doc_count, which the caller has set to 0.
  if (dcnt < 0) {
    for (; !res.Eof(); res.Next(0)) ++full_doc_count;
    return ids;
  }
  int32_t full = 0;
  search::TTopDocs top(&res, TopCount(ns, dcnt), 0.0, full, nullptr, nullptr);
  full_doc_count = full;
  for (int32_t i = 0; i < top.GetCount(); ++i) ids.Add(top.Record(i).DocId);
  ids.Sort();
  return ids;
}

}  // namespace

// Appends to out, with two outcomes the caller can tell apart by ch_type. If the type has a value
// index and full_informer is set, every hit is counted, ch_type gets the kind, and full_doc_count
// stays 0. Otherwise the best dcnt documents are read through CreateInformer, full_doc_count is
// set and ch_type is left as it came.
void CreateInformerFull(collection::TManyNearSearcher& ns, bool full_informer,
                        search::TNearSearchRes& res, int32_t feat_type_id, int32_t zone_ind,
                        int32_t dcnt, std::string& ch_type, int64_t& full_doc_count,
                        std::vector<TInformerValue>& out) {
  full_doc_count = 0;
  std::unique_ptr<idx::TDopIndReaderUnion> vr = ns.GetDocDopIndReader(feat_type_id, true);
  if (full_informer && vr && !vr->Eof()) {
    const char kind = ValueKind(*vr);
    ch_type = std::string(1, kind);
    for (const auto& [text, cnt] : CountAllValues(ns, feat_type_id, res, *vr, kind)) {
      TInformerValue v;
      v.Count = cnt;
      if (kind == 'D') {
        v.Label = DateLabel(text);
      } else if (kind == 'S') {
        // For kind 'S' the value is a feature id. The label stays empty, and the caller supplies
        // the text; a value that does not parse becomes id -1.
        int64_t id = -1;
        if (!core::TryStrToInt64(text, &id)) id = -1;
        v.Id = id;
      } else {
        v.Label = text;
      }
      out.push_back(std::move(v));
    }
    return;
  }
  core::TDocIdList ids = TopIds(ns, res, dcnt, full_doc_count);
  core::TIntegerList types;
  types.Add(feat_type_id);
  // Features are read from the chosen documents without trimming and without collection
  // frequencies. A dcnt of 0 or less means no limit here, so the fallback count is the size of the
  // id list.
  const search::TInformerArr inf = CreateInformer(
      ns, ids, types, zone_ind, dcnt <= 0 ? kMaxInt : dcnt, full_doc_count, false, false);
  const std::vector<search::TInformerItem>& items = inf[0].Item;
  // Written worst first, the reverse of CreateInformer's order. The label is the id as text, not
  // the feature's name.
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    out.push_back({std::to_string(it->ConcId), it->ConcId, it->Cnt});
}

// Escapes text for HTML but leaves references it already holds, so that they are not escaped
// twice: "a&lt;b" stays as it is, "a&b" becomes "a&amp;b". Of the named references only the five
// in kEntities are recognised; another one such as "&nbsp;" has its ampersand escaped.
std::string HtmlLabel(const std::string& label) {
  static constexpr std::string_view kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&': {
        bool entity = false;
        const std::string_view rest = std::string_view(label).substr(i);
        for (std::string_view e : kEntities) entity = entity || rest.substr(0, e.size()) == e;
        // A decimal reference needs one to eight digits and a semicolon: "&#39;" passes, "&#;" and
        // the hexadecimal "&#x27;" are escaped.
        if (!entity && rest.size() > 2 && rest[1] == '#') {
          size_t k = 2;
          while (k < rest.size() && k < 10 && rest[k] >= '0' && rest[k] <= '9') ++k;
          entity = k > 2 && k < rest.size() && rest[k] == ';';
        }
        // Only the ampersand is written here; the remaining characters of the reference are
        // ordinary ones and are copied by the next rounds of the loop.
        out += entity ? "&" : "&amp;";
        break;
      }
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// A missing, malformed or 32-bit overflowing value gives def; it is not cut to the nearest limit.
int32_t IntParam(const core::TStringList& p, const char* name, int32_t def) {
  int64_t v = 0;
  if (!core::TryStrToInt64(p.Values(name), &v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

// The colour of an HTML row by its count.
const char* RowColour(int64_t cnt) {
  if (cnt >= 20) return "#FF2020";
  if (cnt >= 12) return "red";
  if (cnt >= 8) return "magenta";
  if (cnt >= 6) return "#A06000";
  if (cnt >= 4) return "#700000";
  if (cnt >= 2) return "green";
  return "black";
}

std::string CountText(int64_t cnt) { return idx::FloatToStrDot(static_cast<long double>(cnt)); }

// A saved rubric query that still names the file it was made with.
bool RubrQueryValid(const std::string& folder, const collection::TExtRubrQuery& q) {
  if (q.Id.empty()) return false;
  struct stat st {};
  if (stat(collection::SavedQueryFile(folder, q.Id).c_str(), &st) != 0) return false;
  return static_cast<uint64_t>(st.st_ino) == q.Ino &&
         static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == q.MTimeNs;
}

// Stores the id with the identity of its file for RubrQueryValid. q belongs to the rubricator kept
// by the collection object, so a later call can use the saved query again instead of running it.
void RememberRubrQuery(const std::string& folder, collection::TExtRubrQuery& q,
                       const std::string& id) {
  q.Id = id;
  struct stat st {};
  if (stat(collection::SavedQueryFile(folder, id).c_str(), &st) == 0) {
    q.Ino = static_cast<uint64_t>(st.st_ino);
    q.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
}

struct TType {
  int32_t Id;
  std::string Name;  // as written in informer_ft
};

}  // namespace

// Works in two stages: the first fills entries, least important first, and the second writes them
// from the end. Three sources can fill them: all values of one type, the weighted features of the
// best documents, or the rubrics of a rubricator. If informer_ft names neither a known type nor a
// rubricator, the answer is empty, apart from the wrapper when "multy" is set.
std::string ExecInformer(collection::TManyNearSearcher& ns, const core::TStringList& params,
                         const TTranslatorFor& translator) {
  auto param = [&params](const char* name) { return params.Values(name); };
  const std::string informer_ft = param("informer_ft");
  const bool multy = param("multy") == "1";
  const std::string show = param("show");
  const int32_t doc_cnt = IntParam(params, "doc_cnt", kMaxInt);
  const int32_t max_cnt = IntParam(params, "max_cnt", kMaxInt);
  const double soft_or = idx::StrToFloatDef2(param("soft_or_coef"), 0.0);
  const std::string reg_mask = param("reg_mask");
  const bool show_name = param("show_name") == "1";
  const int32_t zone = IntParam(params, "zone", 0);
  const std::string use_query = param("use_query");
  const std::string reqtext = param("reqtext");
  const bool use_col_freq = param("informer_use_col_freq") == "1";
  const bool trim = param("informer_trim") != "0";

  // The type list: ascending, without duplicates, each with its last name.
  std::vector<TType> types;
  {
    core::TStringList names;
    names.SetCommaText(informer_ft);
    for (int32_t i = 0; i < names.Count(); ++i) {
      const int32_t id = ns.GetFeatTypeId(names[i]);
      if (id < 0) continue;
      // The list is kept ascending by id because CreateInformer returns its informers in ascending
      // type order, and types[k] has to describe informers[k].
      auto pos = std::lower_bound(types.begin(), types.end(), id,
                                  [](const TType& t, int32_t v) { return t.Id < v; });
      if (pos != types.end() && pos->Id == id)
        pos->Name = names[i];
      else
        types.insert(pos, {id, names[i]});
    }
  }

  // Entries of the current informer: label, id, count.
  std::vector<TInformerValue> entries;
  search::TInformerArr informers;
  bool top_feature = false;
  bool rubricator = false;
  // Loads informer k into entries in reverse, since the output loop reads from the end and the
  // best item must come out first.
  auto fill_from = [&](size_t k) {
    entries.clear();
    const auto& items = informers[k].Item;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      entries.push_back({ns.GetFeatName(types[k].Id, it->ConcId), it->ConcId, it->Cnt});
  };

  TExecQueryArgs args;
  args.Translate = translator ? translator(soft_or, zone) : TReqTranslator();
  args.CalcNear = true;

  if (!types.empty()) {
    std::unique_ptr<idx::TDopIndReaderUnion> vr;
    if (types.size() == 1) vr = ns.GetDocDopIndReader(types[0].Id, true);
    // Counting every value is chosen for a single type with a value index when many documents are
    // asked for: over 2000 and over one ten-thousandth of the collection. With 50 million
    // documents that means more than 5000. The product is taken in 64 bits because doc_cnt
    // defaults to the largest 32-bit number.
    const bool value_cond = types.size() == 1 && vr && !vr->Eof() && doc_cnt > 2000 &&
                            static_cast<int64_t>(doc_cnt) * 10000 > ns.DocCount();
    std::unique_ptr<search::TNearSearchRes> res;
    if (!use_query.empty()) {
      res = collection::GetSaveQueryReader(ns, use_query, nullptr);
    } else {
      // The limit is lifted when all values are counted, as that count must see every hit.
      res = GetExecQuery(ns, reqtext, value_cond ? 0 : TopCount(ns, doc_cnt), args);
      // A top list has its own order, while the walks below need ascending ids; after sorting it
      // has to be set back to its first document.
      if (auto* top = dynamic_cast<search::TTopDocs*>(res.get())) {
        top->SortArrayByDocId();
        top->First();
      }
    }
    if (value_cond) {
      const char kind = ValueKind(*vr);
      for (const auto& [text, cnt] : CountAllValues(ns, types[0].Id, *res, *vr, kind)) {
        TInformerValue v;
        v.Count = cnt;
        bool id_set = false;
        if (kind == 'D') {
          v.Label = DateLabel(text);
        } else if (kind == 'S') {
          int64_t id = -1;
          if (!core::TryStrToInt64(text, &id)) id = -1;
          v.Id = id;
          id_set = true;
          // Kind 'S' holds feature ids, so the name is looked up from the id; for the other kinds
          // the id is looked up from the label instead.
          v.Label = ns.GetFeatName(types[0].Id, static_cast<int32_t>(id));
        } else {
          v.Label = text;
        }
        if (!id_set) v.Id = ns.GetFeatId(types[0].Id, v.Label);
        // A pathological expression fails within the engine's bound and
        // drops the value rather than hanging the request.
        if (!reg_mask.empty() && !idx::CheckMaskStr(v.Label, reg_mask, true)) continue;
        entries.push_back(std::move(v));
      }
    } else {
      top_feature = true;
      int32_t full = 0;
      core::TDocIdList ids;
      {
        search::TTopDocs top(res.get(), TopCount(ns, doc_cnt), 0.0, full, nullptr, nullptr);
        for (int32_t i = 0; i < top.GetCount(); ++i) ids.Add(top.Record(i).DocId);
      }
      // The records come in the collector's order; the ids are handed on ascending.
      ids.Sort();
      core::TIntegerList type_ids;
      for (const TType& t : types) type_ids.Add(t.Id);
      informers = CreateInformer(ns, ids, type_ids, zone, doc_cnt, full, trim, use_col_freq);
      fill_from(0);
    }
  } else if (collection::TExtRubricator* rb = ns.FindExtFtRubricator(informer_ft)) {
    rubricator = true;
    types.push_back({-1, informer_ft});
    std::unique_ptr<search::TNearSearchRes> res =
        collection::GetSaveQueryReader(ns, use_query, nullptr);
    std::vector<std::unique_ptr<search::TNearSearchRes>> streams;
    for (int32_t r = 0; r < rb->Rubr->GetCount(); ++r) {
      collection::TExtRubrQuery& q = rb->SQ[static_cast<size_t>(r)];
      // Each rubric's query is run only if its saved result is missing or replaced. q is a
      // reference, so the refreshed id stays with the rubricator.
      if (!RubrQueryValid(ns.FSaveQueryPath, q)) {
        TExecQueryArgs rargs;
        rargs.Translate = translator ? translator(0.0, zone) : TReqTranslator();
        rargs.CalcNear = true;
        RememberRubrQuery(ns.FSaveQueryPath, q,
                          GetExecQueryId(ns, rb->Rubr->GetItem(r).Req, false, rargs));
      }
      streams.push_back(collection::GetSaveQueryReader(ns, q.Id, nullptr));
      // The rubric's number serves as its id. streams and entries are parallel here, both indexed
      // by r.
      entries.push_back({rb->Rubr->GetItem(r).Name, r, 0});
    }
    // Counts, in one forward pass over the saved query, the documents each rubric shares with it.
    // Every stream moves up to the current document and stays there, so all of them must be in
    // ascending id.
    for (; !res->Eof(); res->Next(0)) {
      const int64_t doc = res->GetCurrDoc()->DocId;
      for (size_t r = 0; r < streams.size(); ++r) {
        search::TNearSearchRes& s = *streams[r];
        while (!s.Eof() && s.GetCurrDoc()->DocId < doc) s.Next(0);
        if (!s.Eof() && s.GetCurrDoc()->DocId == doc) ++entries[r].Count;
      }
    }
    // Only now may empty rubrics go: removing one earlier would shift entries against streams.
    std::erase_if(entries, [](const TInformerValue& v) { return v.Count == 0; });
  }

  core::TStringList out;
  const bool json = show == "json";
  const bool html = show == "html";
  const bool wrapped = types.size() > 1 || multy;
  if (wrapped) out.Add(json ? "{" : "<informers>");
  const std::string t40 = ns.GetFeatTypeName(40, false);
  // Several informers exist only when CreateInformer made them; the other two sources fill entries
  // for a single type.
  for (size_t k = 0; k < types.size() && (top_feature || k == 0); ++k) {
    if (k > 0) fill_from(k);
    const int32_t type = types[k].Id;
    int32_t header = -1;
    if (html) {
      out.Add("<table class=\"informer-tbl\">");
    } else if (json) {
      out.Add(std::string(k > 0 ? "," : "") +
              (wrapped ? "\"" + idx::ReplaceJSONStr(types[k].Name) + "\": " : ""));
      // Holds the place of the opening line. The number of rows is known only after the loop, so
      // the line's position is kept and its text replaced then.
      header = out.Add("{\"total\":0, \"rows\":[");
    } else {
      out.Add("<informer feat_type=\"" + idx::ReplaceXMLStr(informer_ft) + "\" use_query=\"" +
              idx::ReplaceXMLStr(use_query) + "\" cnt=\"" +
              std::to_string(std::min<int64_t>(static_cast<int64_t>(entries.size()), doc_cnt)) +
              "\">");
    }
    // Term informers keep the order by weight from CreateInformer; everything else goes by count.
    // The order is ascending and read backwards, so of two values with equal counts the one that
    // stood later in entries is written first.
    if (!(top_feature && type == collection::kTermFeatType))
      std::stable_sort(
          entries.begin(), entries.end(),
          [](const TInformerValue& a, const TInformerValue& b) { return a.Count < b.Count; });
    const std::string ft_name = rubricator ? informer_ft : ns.GetFeatTypeName(type, false);
    int32_t rows = 0;
    const int64_t count = static_cast<int64_t>(entries.size());
    // Writes at most max_cnt rows from the end: with 10 entries and a limit of 3, positions 9, 8
    // and 7. The arithmetic is in 64 bits, and with the default limit the lower bound is simply
    // negative.
    for (int64_t e = count - 1; e >= 0 && e >= count - max_cnt; --e, ++rows) {
      const TInformerValue& v = entries[static_cast<size_t>(e)];
      const std::string cnt = CountText(v.Count);
      const std::string id = std::to_string(v.Id);
      if (html) {
        std::string row =
            "<tr><td width=\"1%\"><button class=\"informer-btn informer-add-btn\">&plus;</button>"
            "</td><td width=\"1%\"><button class=\"informer-btn informer-del-btn\">&minus;</button>"
            "</td><td width=\"1%\" class=\"informer-freq\" title=\"" +
            core::Cp("Количество документов") + "\">[" + cnt + "]</td>";
        if (type == collection::kTermFeatType)
          row += "<td><button class=\"informer-btn informer-add-t-btn\" ft=\"" + HtmlLabel(t40) +
                 "\">&plus;t</button></td><td><button class=\"informer-btn informer-del-t-btn\" "
                 "ft=\"" +
                 HtmlLabel(t40) + "\">&minus;t</button></td>";
        // HtmlLabel comes last because it leaves the references it knows as they are and escapes
        // what is still bare, which the title attribute needs.
        const std::string l = HtmlLabel(idx::NormalizeXMLSym(idx::ReplaceJSONStr(v.Label)));
        row += "<td class=\"informer-name\" style=\"color: " + std::string(RowColour(v.Count)) +
               "\" ft=\"" + HtmlLabel(ft_name) + "\" title=\"" + l + "\">" + l + "</td></tr>";
        out.Add(row);
      } else if (json) {
        // "rank" and "cnt" both carry the count; the weight that ordered the terms is not written.
        out.Add(std::string(rows > 0 ? "," : "") + "{\"id\":\"" + id + "\"" +
                (show_name ? ",\"name\":\"" + idx::ReplaceJSONStr(v.Label) + "\"" : "") +
                ",\"rank\":\"" + cnt + "\",\"cnt\":\"" + cnt + "\"}");
      } else {
        out.Add("<item feat_id=\"" + id + "\"" +
                (show_name ? " name=\"" + idx::ReplaceXMLStr(v.Label) + "\"" : "") + " rank=\"" +
                cnt + "\" cnt=\"" + cnt + "\" />");
      }
    }
    if (html) {
      out.Add("</table>");
    } else if (json) {
      out.Add("]}");
      out.Put(header, "{\"total\":" + std::to_string(rows) + ", \"rows\":[");
    } else {
      out.Add("</informer>");
    }
  }
  if (wrapped) out.Add(json ? "}" : "</informers>");
  std::string text;
  for (int32_t i = 0; i < out.Count(); ++i) text += out[i] + "\n";
  return text;
}

// Finds the values that occur in the results of all given queries. The first query supplies the
// candidates, later ones can only confirm them, and a candidate not confirmed by every query is
// dropped. The surviving values are ordered by the sum of their counts.
std::string GetMultyInformer(collection::TManyNearSearcher& ns, const core::TStringList& params,
                             const TTranslatorFor& translator, const TReqPageProc& page) {
  const int32_t ft = IntParam(params, "feattypeid", 0);
  if (ft == 0) return "{\"total\": 0, \"rows\": []}";
  const int32_t use_doc_cnt = IntParam(params, "use_doc_cnt", 0);
  const int32_t zone = IntParam(params, "zone", 0);
  int32_t max_cnt = IntParam(params, "max_cnt", 0);
  if (max_cnt == 0) max_cnt = kMaxInt;
  const bool json = params.Values("show") == "json";

  struct TCandidate {
    std::string Label;
    int64_t Id;
    int64_t Freq;
    int32_t Queries;
  };
  std::vector<TCandidate> cand;
  std::string ch_type;
  int32_t processed = 0;
  for (int32_t n = 0; n <= 1000; ++n) {
    const std::string key = "textreq_" + std::to_string(n);
    // Numbers 0 to 10 may have gaps; from 11 on the first missing or empty parameter ends the
    // list. A query of blanks only is skipped and not counted in processed, so it does not empty
    // the result.
    const bool present = params.IndexOfName(key) >= 0 && !params.Values(key).empty();
    if (n > 10 && !present) break;
    const std::string req = core::Trim(params.Values(key));
    if (req.empty()) continue;
    TExecQueryArgs args;
    const double soft = idx::StrToFloatDef2(params.Values("softor_" + std::to_string(n)), 0.0);
    args.Translate = translator ? translator(soft, zone) : TReqTranslator();
    args.CalcNear = true;
    std::unique_ptr<search::TNearSearchRes> res = GetExecQuery(ns, req, 0, args);
    std::vector<TInformerValue> vals;
    int64_t full = 0;
    // A use_doc_cnt of 0 asks for the count over all hits, any other number for the best
    // documents. ch_type keeps its value between rounds and is read after the loop to choose the
    // names.
    CreateInformerFull(ns, use_doc_cnt == 0, *res, ft, zone, use_doc_cnt, ch_type, full, vals);
    // Values of kind 'S' come without a label; the id as text takes its place, so that the merge
    // by label can tell them apart.
    for (TInformerValue& v : vals)
      if (v.Label.empty()) v.Label = std::to_string(v.Id);
    std::stable_sort(
        vals.begin(), vals.end(),
        [](const TInformerValue& a, const TInformerValue& b) { return a.Label < b.Label; });
    // The candidates start in label order and are neither reordered nor removed until all queries
    // are done; the merge with the next sorted list depends on it.
    if (processed == 0) {
      for (const TInformerValue& v : vals) cand.push_back({v.Label, v.Id, v.Count, 1});
    } else {
      size_t j = 0;
      for (TCandidate& c : cand) {
        while (j < vals.size() && vals[j].Label < c.Label) ++j;
        // A match adds to both numbers: found in 3 documents of the first query and 5 of the
        // second, a value has Freq 8 and Queries 2. If a third query lacks it, Queries stays 2
        // against 3 processed and the value is dropped below.
        if (j < vals.size() && vals[j].Label == c.Label) {
          ++c.Queries;
          c.Freq += vals[j].Count;
          ++j;
        }
      }
    }
    ++processed;
  }
  std::erase_if(cand, [&](const TCandidate& c) { return c.Queries != processed; });
  // Equal sums stay in label order, as the sort is stable.
  std::stable_sort(cand.begin(), cand.end(),
                   [](const TCandidate& a, const TCandidate& b) { return a.Freq > b.Freq; });
  if (cand.size() > static_cast<size_t>(max_cnt)) cand.resize(static_cast<size_t>(max_cnt));

  core::TStringList out;
  auto name_of = [&](const TCandidate& c) {
    // Kind 'S' labels are bare ids, so the feature's name is looked up. With no kind, when the
    // features of the best documents were read, the HTML table shows the name and the JSON the id
    // text.
    const bool by_feat = ch_type == "S" || (!json && ch_type.empty());
    return idx::ReplaceJSONStr(by_feat ? ns.GetFeatName(ft, static_cast<int32_t>(c.Id)) : c.Label);
  };
  if (json) {
    out.Add("{ \"total\": " + std::to_string(cand.size()) + ", \"maxdocid\":\"" +
            std::to_string(ns.FCollectionMaxDocId) + "\", \"rows\": [");
    for (size_t i = 0; i < cand.size(); ++i)
      out.Add(std::string(i > 0 ? "," : "") + "{ \"name\": \"" + name_of(cand[i]) + "\", \"id\": " +
              std::to_string(cand[i].Id) + ", \"freq\" : " + std::to_string(cand[i].Freq) + "}");
    out.Add("]}");
    std::string text;
    for (int32_t i = 0; i < out.Count(); ++i) text += out[i] + "\n";
    return text;
  }
  std::string table =
      "<table class=\"res-tbl\"><tr><th class=\"rth\" width=\"50%\">Name</th><th "
      "class=\"rth\">Id</th><th class=\"rth\">Freq</th></tr>";
  for (const TCandidate& c : cand)
    table += "\n<tr><td>" + HtmlLabel(name_of(c)) + "</td><td>" + std::to_string(c.Id) +
             "</td><td>" + std::to_string(c.Freq) + "</td></tr>";
  table += "\n</table>";
  // Without a page callback the text is the mark alone, so the answer is just the table. A page
  // that lacks the mark is returned without the table.
  std::string text = page ? page() : std::string("<search_result/>");
  const size_t at = text.find("<search_result/>");
  // 16 is the length of the mark; it has to change with the string above.
  if (at != std::string::npos) text.replace(at, 16, table);
  if (text.empty() || text.back() != '\n') text += "\n";
  return text;
}

}  // namespace analytics
