#include "analytics/feature_graph.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "analytics/exec_query.h"
#include "analytics/graph_output.h"
#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "collection/saved_queries.h"
#include "core/concept_tree.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/memory_trees.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "index/dop_ind_reader.h"
#include "index/feat_reader.h"
#include "index/text/web_text.h"
#include "reports/doc_attributes.h"
#include "search/minus_docs_reader.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"

namespace analytics {

namespace {

using idx::ReplaceXMLStr;

constexpr int32_t kQueryKey = -1000;
constexpr int32_t kConceptType = 20, kConceptNameType = 40;
// A table of this many cells (32 MiB) is cheaper than hashing the pairs.
constexpr int64_t kMaxDenseCells = int64_t{8} << 20;
// The second pass orders its hits by document in blocks of at most this many
// document x reader cells, so the hits kept stay under 32 MB whatever the
// graph.
constexpr size_t kBlockCells = size_t{4} << 20;
std::atomic<size_t> block_cells{kBlockCells};
// Feature ids below this are counted in a vector by id (4 MB of counts a
// type at most), those above it hashed.
constexpr int32_t kDenseIds = 1 << 20;
std::atomic<int32_t> dense_ids{kDenseIds};
// Off: the first pass always reads the documents' feature lists (tests
// compare the two).
std::atomic<bool> from_postings{true};
// Features counted from postings before the first look at whether the rest
// can change the nodes (0: twice the node limit and 64); tests look after
// every feature.
std::atomic<size_t> first_round{0};

int64_t Key(int32_t type, int32_t id) {
  return (static_cast<int64_t>(type) << 32) | static_cast<uint32_t>(id);
}

struct TEntry {
  int32_t Type = 0;  // kQueryKey for a query entry
  int32_t Num = 0;   // i of the parameters
  std::set<int32_t> Feats;
  int32_t MaxCnt = 10;
  int32_t MinWt = 0;
  bool FilterSame = false;
  std::string Color;
  std::string Label;
};

struct TNode {
  int32_t Entry = 0;
  int32_t Type = 0;
  int32_t Id = 0;
  int64_t Count = 0;
};

bool On(const core::TStringList& p, const std::string& name) {
  const std::string v = p.Values(name);
  return v == "1" || v == "on";
}

std::string I(int64_t v) { return std::to_string(v); }

// A saved query to draw: its single file, or the pieces a search in worker
// threads saves it in (the graph of a search's own query id must not depend
// on the server's thread settings).
bool SingleSavedFile(const collection::TManyNearSearcher& ns, const std::string& qid) {
  return collection::SavedQueryExists(ns.FSaveQueryPath, qid);
}

void SkipTo(idx::TDopInd* r, int64_t doc) {
  while (r && !r->Eof() && r->CurrentDoc() < doc) r->Next(doc);
}
bool On(idx::TDopInd* r, int64_t doc) { return r && !r->Eof() && r->CurrentDoc() == doc; }

// The first of docs[i + 1, to) at or after at, where docs[i] < at: a
// reader's next document is mostly a few query documents on, so the search
// gallops from i (a plain binary search over the block was two fifths of
// the second pass).
size_t Gallop(const std::vector<int64_t>& docs, size_t i, size_t to, int64_t at) {
  size_t lo = i, hi = i + 1, step = 1;
  while (hi < to && docs[hi] < at) {
    lo = hi;
    step *= 2;
    hi = lo + step;
  }
  hi = std::min(hi, to);
  return static_cast<size_t>(std::lower_bound(docs.begin() + static_cast<ptrdiff_t>(lo + 1),
                                              docs.begin() + static_cast<ptrdiff_t>(hi), at) -
                             docs.begin());
}

// The query's documents (ascending) and where a reader's document falls
// among them. Where their ids lie close together (every document of an
// index, a large part of it) a table by id answers at once; elsewhere the
// search gallops.
class TQueryDocs {
 public:
  explicit TQueryDocs(const std::vector<int64_t>& docs) : docs_(docs) {
    if (docs.empty()) return;
    lo_ = docs.front();
    const int64_t range = docs.back() - lo_ + 1;
    if (range > 4 * static_cast<int64_t>(docs.size())) return;
    first_.resize(static_cast<size_t>(range));
    size_t i = 0;
    for (int64_t id = lo_; id <= docs.back(); ++id) {
      while (docs[i] < id) ++i;
      first_[static_cast<size_t>(id - lo_)] = static_cast<uint32_t>(i);
    }
  }
  // The first of docs[i + 1, to) at or after at, where docs[i] < at.
  size_t After(size_t i, size_t to, int64_t at) const {
    if (first_.empty()) return Gallop(docs_, i, to, at);
    const uint64_t p = static_cast<uint64_t>(at - lo_);
    return p < first_.size() ? std::min<size_t>(first_[p], to) : to;
  }
  // Calls hit(i) for every i in [from, to) whose document the reader holds,
  // in ascending order: the reader leaps between its own documents and the
  // query's, so a walk costs the steps of the shorter list.
  template <class Fn>
  void WalkHits(search::TNearSearchRes* s, size_t from, size_t to, Fn hit) const {
    for (size_t i = from; i < to;) {
      s->SkipTo(docs_[i]);
      if (s->Eof()) return;
      const int64_t at = s->CurrDocId();
      if (at == docs_[i]) {
        hit(i);
        ++i;
      } else {
        i = After(i, to, at);
      }
    }
  }

 private:
  const std::vector<int64_t>& docs_;
  int64_t lo_ = 0;
  std::vector<uint32_t> first_;  // by id - lo_: the first document at or after it
};

// How many query documents hold each feature of the drawn types. Ids of a
// type are mostly dense from 1 up, so a vector by id spares hashing every
// occurrence of the first pass (a tenth of the graph); ids past the bound
// (dense_ids) are hashed.
class TFeatCounts {
 public:
  void Add(int32_t type, int32_t f, uint32_t n = 1) {
    if (type != last_type_) {
      last_ = &types_[type];
      last_type_ = type;
    }
    if (f >= 0 && f < bound_) {
      std::vector<uint32_t>& d = last_->Dense;
      if (static_cast<size_t>(f) >= d.size())
        d.resize(
            std::min<size_t>(bound_, std::max<size_t>(static_cast<size_t>(f) + 1, d.size() * 2)),
            0);
      d[static_cast<size_t>(f)] += n;
    } else {
      last_->Sparse[f] += n;
    }
  }
  // Calls fn(id, count) for every feature of the type counted at least once.
  template <class Fn>
  void ForType(int32_t type, Fn fn) const {
    auto it = types_.find(type);
    if (it == types_.end()) return;
    const std::vector<uint32_t>& d = it->second.Dense;
    for (size_t f = 0; f < d.size(); ++f)
      if (d[f] > 0) fn(static_cast<int32_t>(f), static_cast<int64_t>(d[f]));
    for (const auto& [f, n] : it->second.Sparse) fn(f, n);
  }

 private:
  const int32_t bound_ = dense_ids.load();
  struct TOfType {
    std::vector<uint32_t> Dense;
    std::unordered_map<int32_t, int64_t> Sparse;
  };
  std::map<int32_t, TOfType> types_;
  TOfType* last_ = nullptr;
  int32_t last_type_ = INT32_MIN;
};

class TFeatureGraph {
 public:
  TFeatureGraph(collection::TManyNearSearcher& ns, const std::string& use_query,
                const core::TStringList& p, const TTranslatorFor& translator)
      : ns_(ns), qid_(use_query), p_(p), translator_(translator) {}

  std::string Run();

 private:
  void ReadParams();
  void ReadEntries();
  void ReadFeatureEntry(int i, const std::string& name);
  void ReadQueryEntry(int i);
  void Pass1();
  bool CountFromPostings();
  // The nodes the counts choose before the node limit, and the features each
  // entry takes (count, id; ascending id).
  struct TChoice {
    std::vector<std::vector<std::pair<int64_t, int32_t>>> Taken;
    std::vector<TNode> Nodes;
  };
  TChoice Choose() const;
  void ChooseNodes();
  void Pass2();
  TGraph Build();

  collection::TManyNearSearcher& ns_;
  const std::string qid_;
  const core::TStringList& p_;
  const TTranslatorFor& translator_;

  int32_t zone_ = 0, v_count_limit_ = 100, v_doc_limit_ = 1, e_doc_limit_ = 1, grades_ = 1;
  double soft_or_coef_ = 1.0;
  bool use_trgm_ = false, filter_same_ = false, with_doc_list_ = false;
  std::set<int64_t> minus_;
  std::map<int32_t, int32_t> doc_info_ft_;  // type -> position in "doc_info_ft"

  std::vector<TEntry> entries_;  // ascending type, later entries first among equal types
  std::vector<std::string> query_text_, query_id_, query_color_;
  std::vector<int64_t> query_freq_;
  bool only_dop_index_ = true;
  std::map<int32_t, std::vector<int32_t>> type_entries_;
  bool have_docs_ = false;

  TFeatCounts counts_;
  std::vector<int64_t> docs_;  // of the saved query, ascending
  std::vector<std::string> doc_info_;
  std::vector<TNode> nodes_;
  int64_t max_count_ = 1;
  // The query documents' positions in docs_ that each feature counted from
  // its postings holds, kept for the second pass (key: type and id).
  std::unordered_map<int64_t, std::vector<uint32_t>> kept_hits_;
  std::unique_ptr<TPairCounts> pairs_;
  std::string doc_list_;
};

void TFeatureGraph::ReadParams() {
  soft_or_coef_ = idx::StrToFloatDef2(p_.Values("soft_or_coef"), 1.0);
  use_trgm_ = p_.Values("use_trgm") == "1";
  zone_ = IntParam(p_, "zone", 0);
  v_count_limit_ = std::clamp(IntParam(p_, "v_count_limit", 100), 0, ns_.GraphMaxNodes);
  v_doc_limit_ = IntParam(p_, "v_doc_limit", 1);
  e_doc_limit_ = IntParam(p_, "e_doc_limit", 1);
  grades_ = IntParam(p_, "e_width_grad", 1);
  filter_same_ = On(p_, "e_filter_sametype");
  with_doc_list_ = On(p_, "do_include_doc_list");
  core::TStringList minus;
  minus.SetText(p_.Values("minus_feats"));
  for (int i = 0; i < minus.Count(); ++i) {
    const std::string name = minus.Names(i), value = minus.ValueFromIndex(i);
    if (minus[i].find('=') == std::string::npos || name.empty() || value.empty()) continue;
    const int32_t t = ns_.GetFeatTypeId(name);
    if (t < 0) continue;
    const int32_t f = ns_.GetFeatId(t, value);
    if (f >= 0) minus_.insert(Key(t, f));
  }
  core::TStringList info;
  info.SetCommaText(p_.Values("doc_info_ft"));
  for (int i = 0; i < info.Count(); ++i) {
    const int32_t t = ns_.GetFeatTypeId(info[i]);
    if (t >= 0) doc_info_ft_.try_emplace(t, i);
  }
}

void TFeatureGraph::ReadEntries() {
  int misses = 0;
  std::vector<TEntry> read;
  for (int i = 0;; ++i) {
    const std::string chk = "ft_chk_" + I(i);
    if (!On(p_, chk)) {
      if (p_.IndexOfName(chk) < 0 && ++misses > 10) break;
      continue;
    }
    misses = 0;
    // Every entry is a node at least; a query entry is also a query run.
    if (static_cast<int64_t>(entries_.size()) >= ns_.GraphMaxNodes)
      throw core::Exception("The graph has more than " + I(ns_.GraphMaxNodes) + " entries");
    const std::string name = p_.Values("ft_name_" + I(i));
    if (core::AnsiUpperCaseN(name) == "QUERY")
      ReadQueryEntry(i);
    else
      ReadFeatureEntry(i, name);
  }
  // Ascending type; among equal types the later entry first, so that a
  // feature two entries choose belongs to the later one.
  std::stable_sort(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) {
    return a.Type != b.Type ? a.Type < b.Type : a.Num > b.Num;
  });
}

void TFeatureGraph::ReadFeatureEntry(int i, const std::string& name) {
  const std::string n = I(i);
  const int32_t ft_id = IntParam(p_, "ft_id_" + n, -1);
  int32_t type = ft_id >= 0 ? ft_id : ns_.GetFeatTypeId(name);
  if (type < 0) return;
  if (type == kConceptNameType) type = kConceptType;
  int at = 0;
  if (ns_.FeatTypeIdIndex.Find(type, &at)) {
    const int pos = ns_.FeatTypeIdIndex.GetObjectAsInt(at);
    const std::string kind =
        pos >= 0 && pos < ns_.FeatTypeDopInd.Count() ? ns_.FeatTypeDopInd[pos] : std::string();
    if (kind.empty() || kind.back() != 'S') only_dop_index_ = false;
  }
  TEntry e;
  e.Type = type;
  e.Num = i;
  e.MaxCnt = IntParam(p_, "ft_max_cnt_" + n, 10);
  e.MinWt = IntParam(p_, "ft_min_wt_" + n, 0);
  e.FilterSame = On(p_, "e_filter_sametype_" + n);
  e.Color = EntryColor(p_.Values("ft_color_" + n));
  const std::string feat_name = p_.Values("ft_featname_" + n);
  const std::string rel = p_.Values("ft_rel_" + n);
  if (type == kConceptType) {
    int32_t cid = IntParam(p_, "ft_feat_id_" + n, -1);
    if (cid == -1 && !feat_name.empty()) {
      cid = ns_.GetFeatId(kConceptType, feat_name);
      if (cid == -1) cid = ns_.GetFeatId(kConceptNameType, feat_name);
    }
    const std::string r = core::AnsiLowerCaseN(rel);
    if (!r.empty() && r[0] == 'c' && cid >= 0) e.Feats.insert(cid);
    e.Label = !feat_name.empty() ? feat_name : ns_.GetFeatName(kConceptNameType, cid);
    if (r != "c" && cid >= 0) {
      core::TConceptTree tree;
      ns_.GetTreeClass()->BuildStandardTree(cid, tree, false);
      const bool whole = r == "ctree" || r == "tree";
      for (int32_t k = 0; k < tree.GetCount(); ++k) {
        const core::TConceptTreeItem* it = tree.Get(k);
        if (whole || it->RelationId == 30) e.Feats.insert(it->ChildId);
      }
    }
  } else if (!feat_name.empty()) {
    e.Label = feat_name;
    if (rel == "use_featname") {
      const int32_t f = ns_.GetFeatId(type, feat_name);
      if (f >= 0) e.Feats.insert(f);
    }
  } else {
    e.Label = ns_.GetFeatTypeName(type, false);
  }
  entries_.push_back(std::move(e));
}

void TFeatureGraph::ReadQueryEntry(int i) {
  const std::string n = I(i);
  TEntry e;
  e.Type = kQueryKey;
  e.Num = i;
  e.Feats.insert(static_cast<int32_t>(query_text_.size()));
  e.MaxCnt = 1;
  e.Color = EntryColor(p_.Values("ft_color_" + n));
  const std::string text = p_.Values("ft_featname_" + n);
  TExecQueryArgs args;
  if (translator_) args.Translate = translator_(soft_or_coef_, zone_);
  // A saved query that is gone restricts nothing: the sub-query still runs.
  if (collection::SavedQueryExists(ns_.FSaveQueryPath, qid_)) args.UseQuery = qid_;
  args.UserId = p_.Values("user_id");
  args.CalcNear = true;
  query_text_.push_back(text);
  query_id_.push_back(GetExecQueryId(ns_, text, use_trgm_, args));
  query_freq_.push_back(0);
  query_color_.push_back(e.Color);
  entries_.push_back(std::move(e));
}

void TFeatureGraph::Pass1() {
  for (size_t k = 0; k < entries_.size(); ++k)
    if (entries_[k].Type != kQueryKey)
      type_entries_[entries_[k].Type].push_back(static_cast<int32_t>(k));
  if (CountFromPostings()) return;
  std::vector<std::pair<int32_t, std::unique_ptr<idx::TDopIndReaderUnion>>> value_readers;
  if (only_dop_index_)
    for (const auto& [type, list] : type_entries_)
      value_readers.emplace_back(type, ns_.GetDocDopIndReader(type, false));

  // The documents come in ascending order, and so, mostly, do their feature
  // lists in the file: one stream reads them ahead instead of a seek and a
  // read a document.
  std::vector<std::unique_ptr<core::TStream>> read_ahead;
  if (!only_dop_index_) read_ahead = ns_.NewDocsDataReadAhead();
  int32_t entries_type = INT32_MIN;
  const std::vector<int32_t>* entries_of_type = nullptr;
  auto sq = collection::GetSaveQueryReader(ns_, qid_, nullptr);
  for (; !sq->Eof(); sq->Next(0)) {
    const int64_t doc = sq->CurrDocId();
    docs_.push_back(doc);
    std::string info;
    int32_t run_type = -1;
    if (!doc_info_ft_.empty())
      info = "<doc id=\"" + I(doc) + "\" title=\"" +
             ReplaceXMLStr(reports::GetDocZgl(ns_, doc, {})) + "\" dt=\"" +
             ReplaceXMLStr(reports::GetDocDate(ns_, doc, {}));
    auto feature = [&](int32_t t, int32_t f, int32_t w) {
      if (!doc_info_ft_.empty())
        if (auto it = doc_info_ft_.find(t); it != doc_info_ft_.end()) {
          const std::string text = ReplaceXMLStr(I(t) + "_" + I(f) + "=" + ns_.GetFeatName(t, f));
          info += t == run_type ? "\t" + text : "\" fld_" + I(it->second + 1) + "=\"" + text;
          run_type = t;
        }
      // A list holds its features by type: the entries of a type are looked
      // up once a run.
      if (t != entries_type) {
        entries_type = t;
        auto te = type_entries_.find(t);
        entries_of_type = te == type_entries_.end() ? nullptr : &te->second;
      }
      if (!entries_of_type || (!minus_.empty() && minus_.count(Key(t, f)))) return;
      for (int32_t k : *entries_of_type) {
        const TEntry& e = entries_[k];
        if (w < e.MinWt) continue;
        if (e.Feats.empty() ? t == kConceptType : !e.Feats.count(f)) continue;
        counts_.Add(t, f);
        return;
      }
    };
    if (only_dop_index_) {
      for (auto& [type, r] : value_readers) {
        SkipTo(r.get(), doc);
        if (!On(r.get(), doc)) continue;
        run_type = -1;  // each reader's values are one run
        for (; !r->ValueEOF(); r->ValueNext())
          if (r->CurrValueExist()) feature(type, r->CurrValueI(), r->CurrRank());
      }
    } else if (auto fs = ns_.GetDocSearchRes(doc, zone_, true, read_ahead)) {
      for (; !fs->Eof(); fs->Next()) {
        const search::TFeatData f = fs->CurrFeat();
        feature(f.FeatType, f.FeatId, f.RankTFIDF);
      }
    }
    if (!doc_info_ft_.empty()) doc_info_.push_back(info + "\" />");
  }
}

// The first pass from the features' postings instead of the documents'
// feature lists: a feature's count is the number of query documents its
// postings hold, and the features are counted from the most frequent down,
// only until no feature left, whatever its count, can change the nodes: the
// rare features of a large query (most of its feature lists) are never read.
// The counts are those of the feature lists wherever the two agree by
// construction: one index (a document is looked up there or nowhere, and its
// deleted documents are passed over either way), no entry asking for a
// smallest weight, and no document-information block (it lists the
// documents' features). False (nothing done) elsewhere. When some type is
// drawn whole its feature directory is read: only for a query of a quarter
// of the index or more, where that is cheaper than the feature lists.
bool TFeatureGraph::CountFromPostings() {
  if (!from_postings.load() || only_dop_index_ || !doc_info_ft_.empty() || ns_.Count() != 1 ||
      zone_ < 0)
    return false;
  search::TNearSearcher* s = ns_.GetNearSearcher(0);
  if (s == nullptr) return false;
  std::map<int32_t, bool> whole;  // type -> every feature of it may count
  for (const TEntry& e : entries_) {
    if (e.Type == kQueryKey) continue;
    if (e.MinWt > 0 || e.Type > 0xFFFF) return false;
    whole[e.Type] = whole[e.Type] || (e.Feats.empty() && e.Type != kConceptType);
  }
  for (auto sq = collection::GetSaveQueryReader(ns_, qid_, nullptr); !sq->Eof(); sq->Next(0))
    docs_.push_back(sq->CurrDocId());
  bool any_whole = false;
  for (const auto& [type, w] : whole) any_whole = any_whole || w;
  if (any_whole && static_cast<int64_t>(docs_.size()) * 4 < s->GetDocCount()) {
    docs_.clear();
    return false;
  }
  struct TCand {
    int64_t Docs;  // the postings' length: no count can exceed it
    int32_t Type, Id;
  };
  std::vector<TCand> cand;
  for (const auto& [type, w] : whole) {
    if (w) {
      auto r = s->GetFullFeatReader(type, -1);
      for (; !r->Eof(); r->Next()) {
        const idx::TFeatInfo& fi = r->Current();
        if (fi.FeatType < type) continue;
        if (fi.FeatType > type || zone_ >= r->ZoneCount()) break;
        const int64_t n = r->PLF(zone_).DocCount;
        if (n > 0 && !minus_.count(Key(type, fi.FeatId))) cand.push_back({n, type, fi.FeatId});
      }
      continue;
    }
    std::set<int32_t> listed;
    for (const TEntry& e : entries_)
      if (e.Type == type) listed.insert(e.Feats.begin(), e.Feats.end());
    for (int32_t f : listed) {
      idx::TFeatPLF plf;
      const idx::TFeatInfo fi = s->GetFeat(type, f, zone_, plf);
      if ((fi.FeatId != -1 || fi.NewFeatId != -1) && plf.DocCount > 0 &&
          !minus_.count(Key(type, f)))
        cand.push_back({plf.DocCount, type, f});
    }
  }
  std::stable_sort(cand.begin(), cand.end(),
                   [](const TCand& a, const TCand& b) { return a.Docs > b.Docs; });
  // Each feature's hits are kept for the second pass while they stay under
  // this many (32 MB); the nodes without them read their postings again.
  constexpr size_t kMaxKeptHits = size_t{8} << 20;
  size_t kept = 0;
  const int64_t least = std::max(v_doc_limit_, 1);
  std::vector<uint32_t> hits;
  const TQueryDocs places(docs_);
  size_t done = 0, round = first_round.load();
  if (round == 0) round = 2 * static_cast<size_t>(v_count_limit_) + 64;
  while (done < cand.size()) {
    const size_t to = std::min(cand.size(), done + round);
    for (; done < to; ++done) {
      const TCand& c = cand[done];
      hits.clear();
      if (auto r = s->GetFeatDocReader(c.Type, c.Id, zone_, false))
        places.WalkHits(r.get(), 0, docs_.size(),
                        [&](size_t i) { hits.push_back(static_cast<uint32_t>(i)); });
      if (hits.empty()) continue;
      counts_.Add(c.Type, c.Id, static_cast<uint32_t>(hits.size()));
      if (kept + hits.size() <= kMaxKeptHits) {
        kept += hits.size();
        kept_hits_[Key(c.Type, c.Id)] = hits;
      }
    }
    round *= 2;
    if (done == cand.size()) break;
    // Every feature not counted has at most `bound` documents.
    const int64_t bound = cand[done].Docs;
    if (bound < least) break;
    // The nodes with more than bound documents are chosen whatever the rest
    // count: they stand before every other feature of their entry, and
    // before every other node in the node limit.
    const TChoice c = Choose();
    int64_t above = 0;
    for (const TNode& n : c.Nodes) above += n.Count > bound;
    if (above >= v_count_limit_) break;
    bool full = true;  // every entry has taken all it may, each above bound
    for (size_t k = 0; k < entries_.size() && full; ++k) {
      const TEntry& e = entries_[k];
      if (e.Type == kQueryKey) continue;
      full = e.MaxCnt >= 1 && static_cast<int64_t>(c.Taken[k].size()) == int64_t{e.MaxCnt} + 1;
      for (const auto& [count, f] : c.Taken[k]) full = full && count > bound;
    }
    if (full) break;
  }
  return true;
}

TFeatureGraph::TChoice TFeatureGraph::Choose() const {
  TChoice c;
  c.Taken.resize(entries_.size());
  std::set<int64_t> taken;
  for (size_t k = 0; k < entries_.size(); ++k) {
    const TEntry& e = entries_[k];
    if (e.Type == kQueryKey) continue;
    std::vector<std::pair<int64_t, int32_t>>& cand = c.Taken[k];  // count, id
    counts_.ForType(e.Type, [&](int32_t f, int64_t count) {
      if (count < v_doc_limit_) return;
      if (e.Feats.empty() ? e.Type == kConceptType : !e.Feats.count(f)) return;
      cand.push_back({count, f});
    });
    // Most documents first; equal counts by id, so that a cut is repeatable.
    std::sort(cand.begin(), cand.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    const int64_t limit = e.MaxCnt < 1 ? INT32_MAX : int64_t{e.MaxCnt} + 1;
    if (static_cast<int64_t>(cand.size()) > limit) cand.resize(limit);
    std::sort(cand.begin(), cand.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [count, f] : cand)
      if (taken.insert(Key(e.Type, f)).second)
        c.Nodes.push_back({static_cast<int32_t>(k), e.Type, f, count});
  }
  return c;
}

void TFeatureGraph::ChooseNodes() {
  TChoice c = Choose();
  for (size_t k = 0; k < entries_.size(); ++k) {
    if (entries_[k].Type == kQueryKey) continue;
    entries_[k].Feats.clear();
    for (const auto& [count, f] : c.Taken[k]) entries_[k].Feats.insert(f);
  }
  nodes_ = std::move(c.Nodes);
  if (static_cast<int64_t>(nodes_.size()) > v_count_limit_) {
    std::vector<size_t> order(nodes_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return nodes_[a].Count > nodes_[b].Count; });
    order.resize(v_count_limit_);
    std::sort(order.begin(), order.end());
    std::vector<TNode> kept;
    for (size_t i : order) kept.push_back(nodes_[i]);
    nodes_ = std::move(kept);
  }
  for (const TNode& n : nodes_) max_count_ = std::max(max_count_, n.Count);
}

void TFeatureGraph::Pass2() {
  const size_t nf = nodes_.size(), nq = query_id_.size();
  pairs_ = std::make_unique<TPairCounts>(static_cast<int64_t>(nf + nq));
  if (!have_docs_) return;
  // A node's documents are those of its feature in every index (each index
  // passes over its own deleted documents), less the collection's deleted
  // ones: the indexes' readers are walked apart, by SkipTo alone, so that no
  // document's record or occurrences are read (the union of the indexes
  // builds both for every document it stands on).
  // A node the first pass counted from its postings has its hits already.
  struct TReader {
    std::unique_ptr<search::TNearSearchRes> Docs;
    uint32_t Node;
    const std::vector<uint32_t>* Kept = nullptr;
    size_t At = 0;
  };
  std::vector<TReader> readers;
  for (size_t k = 0; k < nf; ++k)
    if (auto it = kept_hits_.find(Key(nodes_[k].Type, nodes_[k].Id)); it != kept_hits_.end())
      readers.push_back({nullptr, static_cast<uint32_t>(k), &it->second});
    else
      for (int32_t i = 0; i < ns_.Count(); ++i)
        if (search::TNearSearcher* s = ns_.GetNearSearcher(i))
          if (auto r = s->GetFeatDocReader(nodes_[k].Type, nodes_[k].Id, zone_, false))
            readers.push_back({std::move(r), static_cast<uint32_t>(k)});
  for (size_t q = 0; q < nq; ++q)
    if (SingleSavedFile(ns_, query_id_[q]))
      readers.push_back({collection::GetSaveQueryReader(ns_, query_id_[q], nullptr),
                         static_cast<uint32_t>(nf + q)});
  std::unique_ptr<idx::TDopIndReaderUnion> dates;
  if (with_doc_list_ && ns_.DocDateFeatType.Count() > 0) {
    const int32_t t = ns_.GetFeatTypeId(ns_.DocDateFeatType[0]);
    if (t >= 0) dates = ns_.GetDocDopIndReader(t, true);
  }
  std::vector<std::string> list_ids;  // the nodes' ids in the document list
  for (const TNode& n : nodes_) list_ids.push_back(I(n.Type) + "_" + I(n.Id));
  for (const std::string& id : query_id_) list_ids.push_back("QUERY_" + id);
  const std::vector<int64_t>& docs = docs_;
  const TQueryDocs places(docs_);
  // The query's documents the collection has deleted: no feature holds them.
  std::vector<uint8_t> gone;
  if (ns_.MinusDocsStream()) {
    search::TMinusDocsReader minus(ns_.MinusDocsStream(), false);
    gone.assign(docs.size(), 0);
    for (size_t i = 0; i < docs.size() && !minus.Eof(); ++i) {
      while (!minus.Eof() && minus.CurrDocId() < docs[i]) minus.Next(0);
      if (!minus.Eof() && minus.CurrDocId() == docs[i]) gone[i] = 1;
    }
  }
  // The pairs a node may not make with another of its type.
  std::vector<uint8_t> no_same(nf);
  for (size_t k = 0; k < nf; ++k) no_same[k] = filter_same_ || entries_[nodes_[k].Entry].FilterSame;
  // Each reader leaps between its own documents and the query's, so a node
  // costs the steps of the shorter list instead of one step for every
  // document of the query (101 nodes of 10% of 100,000 documents: 1.1
  // million steps instead of 10.1 million). The hits of a block of
  // documents are then ordered by document, nodes ascending within one,
  // by a counting sort.
  const size_t block = std::max<size_t>(1, block_cells.load() / std::max<size_t>(1, nf + nq));
  struct THit {
    uint32_t Doc;  // index into the block
    uint32_t Node;
  };
  std::vector<THit> hits;
  std::vector<uint32_t> start, fill, by_doc;
  std::vector<uint32_t> present_f, present_q;
  for (size_t from = 0; from < docs.size(); from += block) {
    const size_t to = std::min(docs.size(), from + block);
    hits.clear();
    for (TReader& reader : readers) {
      if (const std::vector<uint32_t>* kept = reader.Kept) {
        for (; reader.At < kept->size() && (*kept)[reader.At] < to; ++reader.At) {
          const uint32_t i = (*kept)[reader.At];
          if (gone.empty() || !gone[i])
            hits.push_back({static_cast<uint32_t>(i - from), reader.Node});
        }
        continue;
      }
      search::TNearSearchRes* s = reader.Docs.get();
      const bool feature = reader.Node < nf;
      places.WalkHits(s, from, to, [&](size_t i) {
        if (!feature || gone.empty() || !gone[i])
          hits.push_back({static_cast<uint32_t>(i - from), reader.Node});
      });
    }
    start.assign(to - from + 1, 0);
    for (const THit& h : hits) ++start[h.Doc + 1];
    for (size_t i = 0; i < to - from; ++i) start[i + 1] += start[i];
    fill.assign(start.begin(), start.end() - 1);
    by_doc.resize(hits.size());
    for (const THit& h : hits) by_doc[fill[h.Doc]++] = h.Node;
    for (size_t i = from; i < to; ++i) {
      const int64_t doc = docs[i];
      present_f.clear();
      present_q.clear();
      // A node's readers follow each other, so a document two indexes hold
      // for one node comes twice in a row.
      uint32_t last = UINT32_MAX;
      for (uint32_t k = start[i - from]; k < start[i - from + 1]; ++k) {
        const uint32_t r = by_doc[k];
        if (r == last) continue;
        last = r;
        if (r >= nf) {
          present_q.push_back(r);
          ++query_freq_[r - nf];
        } else {
          present_f.push_back(r);
        }
      }
      if (dates) {
        SkipTo(dates.get(), doc);
        if (On(dates.get(), doc)) {
          const std::string day = core::FormatDateTime("yyyymmdd", dates->CurrValueD());
          for (uint32_t r : present_q) doc_list_ += I(doc) + "," + list_ids[r] + "," + day + "\n";
          for (uint32_t r : present_f) doc_list_ += I(doc) + "," + list_ids[r] + "," + day + "\n";
        }
      }
      for (size_t x = 0; x < present_f.size(); ++x) {
        const uint32_t a = present_f[x];
        const TNode& na = nodes_[a];
        if (int32_t* row = pairs_->DenseRow(a)) {
          // Nodes ascend within a document: every b here is below a.
          if (no_same[a]) {
            for (size_t y = 0; y < x; ++y)
              if (nodes_[present_f[y]].Type != na.Type) ++row[present_f[y]];
          } else {
            for (size_t y = 0; y < x; ++y) ++row[present_f[y]];
          }
        } else {
          for (size_t y = 0; y < x; ++y)
            if (!no_same[a] || nodes_[present_f[y]].Type != na.Type) pairs_->Add(a, present_f[y]);
        }
        for (uint32_t q : present_q) pairs_->Add(a, q);
      }
      for (size_t x = 0; x < present_q.size(); ++x)
        for (size_t y = 0; y < x; ++y) pairs_->Add(present_q[x], present_q[y]);
    }
  }
}

TGraph TFeatureGraph::Build() {
  TGraph g;
  const std::string use_query_text =
      p_.IndexOfName("use_query_text") >= 0 && !p_.Values("use_query_text").empty()
          ? p_.Values("use_query_text")
          : core::Cp("/Запрос_N=") + "\"" + qid_ + "\"";
  const std::string search_url = p_.Values("search_url");
  g.Header.DescriptionXml = "QueryId=" + ReplaceXMLStr(qid_);
  g.Header.DescriptionJson = "QueryId=" + qid_;
  g.Header.QueryXml = ReplaceXMLStr(use_query_text);
  g.Header.QueryJson = use_query_text;
  g.Header.WithParams = true;
  g.Header.Params = EchoedParams(p_);
  g.Header.SearchUrl = search_url;
  g.Header.ZorvUrl = p_.Values("zorv_proxy");
  g.FirstPosition = 10;
  g.WithDocList = with_doc_list_;
  g.DocList = doc_list_;
  g.DocInfo = doc_info_;

  auto size_of = [&](int64_t d) {
    return core::Round(static_cast<long double>(
        static_cast<double>(d) * 8.0 / static_cast<double>(max_count_) + 2.0));
  };
  for (const TNode& n : nodes_) {
    const TEntry& e = entries_[n.Entry];
    const std::string type_name = ns_.GetFeatTypeName(n.Type, false);
    const std::string name = ns_.GetFeatName(n.Type, n.Id);
    TGraphNode gn;
    gn.Id = gn.YolnId = I(n.Type) + "_" + I(n.Id);
    gn.Label = name;
    gn.QueryAttr = "/" + ReplaceXMLStr(type_name) + "=&quot;" + ReplaceXMLStr(name) + "&quot;";
    gn.NodeType = n.Type == kConceptType ? core::Cp("Концепт ") + "\"" + e.Label + "\"" : e.Label;
    gn.FeatType = type_name;
    gn.NodeName = name;
    gn.QueryUrl = search_url + QueryUrlPart("/" + type_name + "=\"" + name + "\"");
    gn.DocsCnt = n.Count;
    gn.Size = size_of(n.Count);
    gn.ColorHex = e.Color;
    // The sectioned form names a feature by its type's configured name
    // where it meets a query.
    if (!query_id_.empty()) gn.YolnQueryEdgeId = ns_.GetFeatTypeName(n.Type, true) + "_" + I(n.Id);
    g.Nodes.push_back(std::move(gn));
  }
  const std::string query_name = core::Cp("/ЗАПРОС_N");
  for (size_t q = 0; q < query_id_.size(); ++q) {
    TGraphNode gn;
    gn.IsQuery = true;
    gn.Id = "QUERY_" + query_id_[q];
    gn.YolnId = "QUERY_" + I(static_cast<int64_t>(q));
    gn.Label = query_text_[q];
    gn.QueryAttr = query_name + "=&quot;" + ReplaceXMLStr(query_id_[q]) + "&quot;";
    gn.NodeType = "QUERY";
    gn.NodeName = "QueryName=" + query_text_[q];
    gn.QueryUrl = search_url + QueryUrlPart(query_name + "=\"" + query_id_[q] + "\"");
    gn.DocsCnt = query_freq_[q];
    gn.Size = size_of(query_freq_[q]);
    gn.ColorHex = query_color_[q];
    g.Nodes.push_back(std::move(gn));
  }

  const size_t nf = nodes_.size(), nq = query_id_.size();
  auto edge = [&](size_t a, size_t b) {
    const int64_t c = pairs_->Get(a, b);
    if (c <= 0 || c < e_doc_limit_) return;
    TGraphEdge e;
    e.Source = static_cast<int32_t>(a);
    e.Target = static_cast<int32_t>(b);
    e.DocsCnt = c;
    g.Edges.push_back(std::move(e));
  };
  for (size_t a = 0; a < nf; ++a)
    for (size_t b = 0; b < a; ++b) edge(a, b);
  for (size_t a = 0; a < nf; ++a)
    for (size_t q = 0; q < nq; ++q) edge(a, nf + q);
  for (size_t q = 0; q < nq; ++q)
    for (size_t r = 0; r < q; ++r) edge(nf + q, nf + r);
  std::vector<int64_t> counts;
  for (const TGraphEdge& e : g.Edges) counts.push_back(e.DocsCnt);
  const std::vector<int64_t> widths = WidthClasses(counts, grades_);
  for (size_t i = 0; i < g.Edges.size(); ++i) g.Edges[i].Weight = widths[i];
  return g;
}

std::string TFeatureGraph::Run() {
  if (!collection::IsQueryId(qid_))
    throw core::Exception("use_query is not a saved query id: " + qid_);
  ReadParams();
  ReadEntries();
  if (static_cast<int64_t>(query_id_.size()) + v_count_limit_ > ns_.GraphMaxNodes)
    v_count_limit_ =
        std::max<int32_t>(0, ns_.GraphMaxNodes - static_cast<int32_t>(query_id_.size()));
  have_docs_ = SingleSavedFile(ns_, qid_);
  if (have_docs_) Pass1();
  ChooseNodes();
  Pass2();
  const TGraph g = Build();
  const std::string show = p_.Values("show");
  if (show == "json") return WriteGraphJson(g);
  if (show == "yoln") return WriteGraphYoln(g);
  return WriteGexf(g);
}

}  // namespace

TPairCounts::TPairCounts(int64_t n) : n_(n) {
  if (n * (n - 1) / 2 <= kMaxDenseCells) dense_.assign(static_cast<size_t>(n * (n - 1) / 2), 0);
}

int64_t TPairCounts::Get(int64_t a, int64_t b) const {
  if (n_ * (n_ - 1) / 2 <= kMaxDenseCells) return dense_[static_cast<size_t>(Cell(a, b))];
  auto it = sparse_.find(Cell(a, b));
  return it == sparse_.end() ? 0 : it->second;
}

void TEST_SetGraphBlockCells(size_t cells) { block_cells.store(cells); }

void TEST_SetGraphDenseIds(int32_t ids) { dense_ids.store(ids); }

void TEST_SetGraphFromPostings(bool on) { from_postings.store(on); }

void TEST_SetGraphFirstRound(size_t features) { first_round.store(features); }

std::string ExecGraph(collection::TManyNearSearcher& ns, const std::string& use_query,
                      const core::TStringList& param_sl, const TTranslatorFor& translator) {
  return TFeatureGraph(ns, use_query, param_sl, translator).Run();
}

}  // namespace analytics
