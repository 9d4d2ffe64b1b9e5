// The small questions the handlers ask of a collection object: which index
// holds a document, ids and names of feature types and features, document
// counts, readers over all indexes, a document's data fields and values,
// and the compact search over every index.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/memory_trees.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "index/doc_data_fields.h"
#include "index/dop_ind_format.h"
#include "index/dop_ind_reader.h"
#include "index/feat_find_index.h"
#include "index/feat_reader.h"
#include "index/text/web_text.h"
#include "search/feat_docs_union.h"
#include "search/minus_docs_reader.h"
#include "search/near_searcher.h"
#include "search/top_docs.h"

namespace collection {

// Walks the indexes from the last to the first, so when several hold the document, the one with
// the highest number answers. The hit is remembered in LastFindDoc, which makes repeated questions
// about one document cheap; most per-document methods below rely on that. On failure srch_index
// becomes -1 and doc is left as the caller passed it.
bool TManyNearSearcher::FindDocIndexById(int64_t doc_id, int32_t& srch_index, idx::TDoc2& doc) {
  if (LastFindDoc.SearcherIndex >= 0 && LastFindDoc.Doc.DocId == doc_id) {
    doc = LastFindDoc.Doc;
    srch_index = LastFindDoc.SearcherIndex;
    return true;
  }
  // The old hit is dropped before the scan, so a failed search does not leave the former document
  // behind as the current one.
  LastFindDoc = TLastFindDoc();
  LastFindDoc.Doc.DocId = -1;
  for (int32_t i = Count() - 1; i >= 0; --i) {
    if (!NSR[i]) continue;
    idx::TDoc2 d;
    if (NSR[i]->FindDocById(doc_id, d)) {
      doc = d;
      srch_index = i;
      LastFindDoc.Doc = d;
      LastFindDoc.SearcherIndex = i;
      return true;
    }
  }
  srch_index = -1;
  return false;
}

bool TManyNearSearcher::FindDocIndexById(int64_t doc_id, int32_t& srch_index) {
  idx::TDoc2 doc;
  return FindDocIndexById(doc_id, srch_index, doc);
}

// Turns a display name into a feature type id in two steps: FeatTypesSynFull gives the stored
// name, FeatTypes gives the id. With the synonym line "author=Writer", "writer" becomes WRITER,
// then AUTHOR, then the id of AUTHOR. FeatTypes is not searched for the given name itself, so a
// name without an entry among the synonyms yields -1.
int32_t TManyNearSearcher::GetFeatTypeId(const std::string& ft_name) const {
  if (ft_name.empty()) return -1;
  const std::string name = core::AnsiUpperCaseN(ft_name);
  int i;
  if (!FeatTypesSynFull.Find(name, &i)) return -1;
  // One display name may stand for several stored names, which lie next to each other. The first
  // of them that this collection really has wins.
  for (; i < FeatTypesSynFull.Count() && FeatTypesSynFull[i] == name; ++i) {
    int p;
    if (FeatTypes.Find(FeatTypesSynFullVal[i], &p))
      return static_cast<int32_t>(FeatTypes.Objects(p));
  }
  return -1;
}

// FeatTypeIdIndex holds the position in FeatTypes for an id. With show_etalon the stored name is
// returned as it is; otherwise the display name replaces it when MainFeatTypeSyn has one. An
// unknown id gives an empty string.
std::string TManyNearSearcher::GetFeatTypeName(int32_t ft, bool show_etalon) const {
  int32_t p;
  if (!FeatTypeIdIndex.Find(ft, &p)) return {};
  const std::string& name = FeatTypes[FeatTypeIdIndex.GetObjectAsInt(p)];
  if (show_etalon) return name;
  int k;
  if (MainFeatTypeSyn.Find(core::AnsiUpperCaseN(name), &k)) return MainFeatTypeSynVal[k];
  return name;
}

// Built on first use and kept, so the concept name index is made once. The object stays the owner;
// callers get a borrowed pointer.
core::TMemoryTrees* TManyNearSearcher::GetTreeClass() {
  if (!ThesMemTree) {
    ThesMemTree = std::make_unique<core::TMemoryTrees>(nullptr, FThesDir);
    ThesMemTree->CreateConceptNameIndex();
  }
  return ThesMemTree.get();
}

// Execute compares ranks that come from different indexes, so the factor has to be the same in
// each of them. This holds for the two setters below as well.
void TManyNearSearcher::SetPairAlpha(double v) {
  FPairAlpha = v;
  for (auto& s : NSR) s->SetPairAlpha(v);
}

void TManyNearSearcher::SetNearAlpha(double v) {
  FNearAlpha = v;
  for (auto& s : NSR) s->SetNearAlpha(v);
}

void TManyNearSearcher::SetTfIdfAlpha(double v) {
  FTfIdfAlpha = v;
  for (auto& s : NSR) s->SetTFIDFAlpha(v);
}

namespace {

// The object slot of additions_ft carries a searcher pointer stored as an integer. A null result
// means that no additional index serves this feature type and the caller should turn to the
// ordinary indexes in NSR.
search::TNearSearcher* AdditionFor(const core::TIntegerList& additions_ft, int32_t feat_type) {
  int32_t p;
  if (additions_ft.Count() == 0 || !additions_ft.Find(feat_type, &p)) return nullptr;
  return reinterpret_cast<search::TNearSearcher*>(additions_ft.GetObject(p));
}

}  // namespace

// An additional index answers alone for its feature type, even with an empty name. Otherwise the
// first index that knows a non-empty name decides.
std::string TManyNearSearcher::GetFeatName(int32_t feat_type, int32_t feat_id) {
  if (search::TNearSearcher* a = AdditionFor(AdditionsFT, feat_type))
    return a->GetFeatName(feat_type, feat_id);
  for (auto& s : NSR) {
    std::string name = s->GetFeatName(feat_type, feat_id);
    if (!name.empty()) return name;
  }
  return {};
}

// The union takes over one reader per index, in the order of NSR.
std::unique_ptr<idx::TFeatReaderUnion> TManyNearSearcher::GetFullFeatReaderUnion(
    int32_t feat_type_id, int32_t feat_id) {
  std::vector<std::unique_ptr<idx::TFeatReader>> readers;
  for (auto& s : NSR) readers.push_back(s->GetFullFeatReader(feat_type_id, feat_id));
  return std::make_unique<idx::TFeatReaderUnion>(std::move(readers));
}

// The first call walks all terms of all indexes and stores the zone 0 document count of each;
// later calls only search that list. When the term is absent, n is not touched.
bool TManyNearSearcher::FindTermFreq(int32_t term_id, int64_t& n) {
  if (!TermFreqsBuffer) {
    // The list is filled under a local owner and handed over only when complete. If reading throws
    // halfway, TermFreqsBuffer stays empty and the next call starts again instead of trusting a
    // partial list.
    auto buffer = std::make_unique<core::TIntegerList>();
    std::unique_ptr<idx::TFeatReaderUnion> u = GetFullFeatReaderUnion(kTermFeatType, -1);
    // An index without terms starts its reader at its first feature.
    while (!u->Eof() && u->Current().FeatType < kTermFeatType) u->Next();
    for (; !u->Eof() && u->Current().FeatType == kTermFeatType; u->Next())
      buffer->AddObject(u->Current().FeatId, u->PLF(0).DocCount);
    TermFreqsBuffer = std::move(buffer);
  }
  // Appended in ascending id order: a binary search finds them.
  int32_t p;
  if (!TermFreqsBuffer->Find(term_id, &p)) return false;
  n = TermFreqsBuffer->GetObjectAsInt(p);
  return true;
}

// The lenient form of GetDocCountForFeat: a term missing from the frequency list counts as 0 here,
// while that method throws. zone_ind matters only when an additional index serves the terms.
int64_t TManyNearSearcher::GetCountedTermDocs(int32_t term_id, int32_t zone_ind) {
  if (AdditionFor(AdditionsFT, kTermFeatType) != nullptr)
    return GetDocCountForFeat(kTermFeatType, term_id, zone_ind);
  int64_t n = 0;
  return FindTermFreq(term_id, n) ? n : 0;
}

// Asks the sources in a fixed order: the additional index of the type, the term frequency list,
// the cache of earlier sums, and last the sum over all indexes. Only that last sum is cached.
int64_t TManyNearSearcher::GetDocCountForFeat(int32_t feat_kls, int32_t feat_id, int32_t zone_ind) {
  auto sum_zones = [&](search::TNearSearcher& s) {
    // Zone -1 means all zones, and their counts are simply added: 3 documents in one zone and 5 in
    // another give 8, even if some document is in both.
    if (zone_ind != -1) return static_cast<int64_t>(s.GetFeatDocCount(feat_kls, feat_id, zone_ind));
    int64_t n = 0;
    for (int z = 0; z < Zones.Count(); ++z)
      n += s.GetFeatDocCount(feat_kls, feat_id, static_cast<int32_t>(Zones.Objects(z)));
    return n;
  };
  if (search::TNearSearcher* a = AdditionFor(AdditionsFT, feat_kls)) return sum_zones(*a);
  // Terms are answered from the zone 0 list, whatever zone_ind says. An unknown term is an error
  // here, not a zero.
  if (feat_kls == kTermFeatType) {
    int64_t n = 0;
    if (!FindTermFreq(feat_id, n)) throw core::Exception("Error find freq for Term!");
    return n;
  }
  // Only values that fit their 16-bit fields of the key may be cached; others would share a key
  // with a different feature. They are still counted, just anew on each call.
  const bool keep = feat_kls >= 0 && feat_kls <= 0xFFFF && zone_ind >= -1 && zone_ind < 0xFFFF;
  // The type takes the top 16 bits, the zone plus one the next 16, the feature id the low 32.
  // Adding one makes zone -1 a plain 0. Type 10, zone 0, id 7 gives 0x000A000100000007. The cast
  // of feat_id to unsigned keeps a negative id from spilling into the upper fields.
  const uint64_t key = static_cast<uint64_t>(feat_kls) << 48 |
                       static_cast<uint64_t>(static_cast<uint16_t>(zone_ind + 1)) << 32 |
                       static_cast<uint32_t>(feat_id);
  if (keep)
    if (auto it = FFeatCounts.find(key); it != FFeatCounts.end()) return it->second;
  int64_t n = 0;
  for (auto& s : NSR) n += sum_zones(*s);
  if (keep) {
    // A full cache is emptied as a whole, which bounds its memory without tracking which entries
    // are in use.
    if (FFeatCounts.size() >= kFeatCountCacheMax) FFeatCounts.clear();
    FFeatCounts.emplace(key, n);
  }
  return n;
}

// Joins the document readers of all indexes and lets the union leave out the collection-wide
// deleted documents, if AddMinusDocs has loaded them. Additional indexes are not consulted here.
std::unique_ptr<search::TNearSearchRes> TManyNearSearcher::GetFeatReaderUnion(int32_t feat_kls,
                                                                              int32_t feat_id,
                                                                              int32_t zone_ind,
                                                                              bool save_sources) {
  search::TNearSearchResArr arr;
  for (auto& s : NSR) arr.push_back(s->GetFeatDocReader(feat_kls, feat_id, zone_ind, save_sources));
  std::unique_ptr<search::TNearSearchRes> minus;
  // The stream stays owned by this object; the reader gets a plain pointer to it.
  if (FMinusDocs) minus = std::make_unique<search::TMinusDocsReader>(FMinusDocs.get(), false);
  // Taken before the call below, because arguments may be evaluated in any order and arr could
  // already be moved from.
  const int32_t n = static_cast<int32_t>(arr.size());
  return std::make_unique<search::TFeatDocsUnion>(std::move(arr), n, std::move(minus));
}

// Returns null when no index holds the document, so callers must test the result.
std::unique_ptr<search::TDocSearchRes> TManyNearSearcher::GetDocSearchRes(
    int64_t doc_id, int32_t zone_ind, bool filter_hdr_as_zero_pos) {
  int32_t i;
  if (!FindDocIndexById(doc_id, i)) return nullptr;
  return NSR[i]->GetDocFeatReader(doc_id, zone_ind, filter_hdr_as_zero_pos);
}

// The result is positional: entry i belongs to index i, and a missing index keeps its place as a
// null. The GetDocSearchRes overload with read_ahead depends on this.
std::vector<std::unique_ptr<core::TStream>> TManyNearSearcher::NewDocsDataReadAhead() {
  std::vector<std::unique_ptr<core::TStream>> out;
  for (auto& s : NSR) out.push_back(s ? s->NewDocsDataReadAhead() : nullptr);
  return out;
}

std::unique_ptr<search::TDocSearchRes> TManyNearSearcher::GetDocSearchRes(
    int64_t doc_id, int32_t zone_ind, bool filter_hdr_as_zero_pos,
    const std::vector<std::unique_ptr<core::TStream>>& read_ahead) {
  // The index FindDocIndexById would choose, found by the lookup that makes
  // the document current there, so that the reader's own lookup is free.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    idx::TDoc2 d2;
    idx::TDocPLF dz;
    if (!NSR[i] || !NSR[i]->FindDocById(doc_id, zone_ind, d2, dz)) continue;
    const size_t at = static_cast<size_t>(i);
    // A list that is too short, or a null entry, merely means reading without a read-ahead stream.
    // The stream remains the caller's.
    return NSR[i]->GetDocFeatReader(doc_id, zone_ind, filter_hdr_as_zero_pos,
                                    at < read_ahead.size() ? read_ahead[at].get() : nullptr);
  }
  return nullptr;
}

std::string TManyNearSearcher::GetDocName(int64_t doc_id) {
  return GetDocDataFields(doc_id)->FileName();
}

std::string TManyNearSearcher::GetDocPath(int64_t doc_id) {
  return GetDocDataFields(doc_id)->FilePath();
}

// Builds a fingerprint of the collection from the size and the date, down to milliseconds, of each
// index. A change of either in one index changes the string, so it can be compared to notice that
// the indexes were replaced.
std::string TManyNearSearcher::GetDicIdentityString() const {
  std::string out;
  for (const auto& s : NSR) {
    if (!s) continue;
    out += std::to_string(s->GetIndexSize());
    out += '\x05';
    out += core::FormatDateTime("yyyymmdd|hhnnsszzz", s->GetIndexDate());
    out += "\r\n";
  }
  return out;
}

// Takes the best documents of each index separately and then merges the lists. With a limit of 2,
// an index giving A 0.9 and B 0.5 and a later one giving A 0.9 and C 0.7 yield A and C: the second
// A is skipped and B falls past the limit. The result is true even when nothing was found.
bool TManyNearSearcher::Execute(const std::string& query, core::TDocIdList& doc_id, double min_wt,
                                core::TSingleList& doc_rank, int32_t res_max_doc_count) {
  std::vector<search::TDocInfo> all;
  for (auto& s : NSR) {
    std::unique_ptr<search::TNearSearchRes> res =
        s->Exec(query, FSaveQueryPath, false, true, false, false, false, false, 0, 0, 0, 0, 0,
                &AdditionsFT, false);
    if (!res) continue;
    int32_t full = 0;
    search::TTopDocs top(res.get(), res_max_doc_count, min_wt, full, nullptr, nullptr);
    // The search result is released before the top list is walked, so results of several indexes
    // are not held in memory together.
    res.reset();
    for (top.First(); !top.Eof(); top.Next(0)) all.push_back(*top.GetCurrDoc());
  }
  // Best sort rank first; among equals the later index's entry goes first,
  // as the bottom-up merge of the per-index lists leaves them.
  std::vector<size_t> order(all.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (all[a].RankSrt != all[b].RankSrt) return all[a].RankSrt > all[b].RankSrt;
    return a > b;
  });
  int32_t handed = 0;
  core::TDocIdList seen;
  seen.SetSorted(true);
  for (size_t k : order) {
    // A limit of zero or less means no limit in this merge. Skipped duplicates do not count
    // towards it.
    if (res_max_doc_count > 0 && handed >= res_max_doc_count) break;
    int32_t p;
    // The order is best first, so the entry kept for a document found in several indexes is its
    // best ranked one.
    if (seen.Find(all[k].DocId, &p)) continue;
    seen.Add(all[k].DocId);
    // Add reports where the id landed, which need not be the end if the caller's list is sorted.
    // Inserting the rank at the same position keeps the two lists parallel.
    const int32_t at = doc_id.Add(all[k].DocId);
    doc_rank.Insert(at, static_cast<float>(all[k].RankRes));
    ++handed;
  }
  return true;
}

int32_t TManyNearSearcher::GetFeatId(int32_t feat_type, const std::string& feat_str) {
  if (!FeatFindIndex) return -1;
  return FeatFindIndex->FindFeat(core::AnsiUpperCaseN(feat_str), feat_type);
}

// Unlike GetFeatId, passes the string on unchanged, so the caller answers for its letter case.
int32_t TManyNearSearcher::GetFeatIdWithAdd(int32_t feat_type, const std::string& feat_str) {
  if (!FeatFindIndex) return -1;
  return FeatFindIndex->FindFeat(feat_str, feat_type);
}

// ---- Per-document lookups ----

std::string TManyNearSearcher::GetFeatPosForDocs(const core::TDocIdList& doc_ids,
                                                 const std::string& query, int32_t zone_ind) {
  // The readers below move only forward, so the documents must be visited in ascending order,
  // whatever order the caller gave.
  core::TDocIdList ids;
  ids.SetSorted(true);
  for (int32_t i = 0; i < doc_ids.Count(); ++i) ids.Add(doc_ids[i]);
  struct Lemma {
    std::string name;
    int32_t id;
    std::unique_ptr<search::TNearSearchRes> reader;
  };
  std::vector<Lemma> lemmas;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info>\n<feats>\n";
  // Picks the lemma names out of the query text: each runs from "$L_" to the next ")" or ",", or
  // to the end. "($L_CAT,$L_DOG)" gives CAT and DOG. Unknown lemmas are left out, and a lemma that
  // occurs twice is listed once.
  for (size_t at = query.find("$L_"); at != std::string::npos; at = query.find("$L_", at + 3)) {
    const size_t from = at + 3;
    const size_t end = query.find_first_of("),", from);
    const std::string name =
        query.substr(from, end == std::string::npos ? std::string::npos : end - from);
    const int32_t id = GetFeatId(kLemFeatType, name);
    if (id <= 0) continue;
    if (std::any_of(lemmas.begin(), lemmas.end(), [id](const Lemma& l) { return l.id == id; }))
      continue;
    lemmas.push_back({name, id, GetFeatReaderUnion(kLemFeatType, id, zone_ind, false)});
    lemmas.back().reader->First();
    // Names are escaped: a name with a quote must not break the document.
    out += "<feat feat_type=\"10\" feat_id=\"" + std::to_string(id) + "\" feat_name=\"" +
           idx::ReplaceXMLStr(name) + "\" doc_count=\"" +
           std::to_string(GetDocCountForFeat(kLemFeatType, id, zone_ind)) + "\"/>\n";
  }
  out += "</feats>\n<doc_feat_pos>\n";
  for (int32_t i = 0; i < ids.Count(); ++i) {
    const int64_t doc = ids[i];
    // Both totals are taken from zone 0, independent of the zone_ind used for the positions.
    out += "<doc id=\"" + std::to_string(doc) + "\" lem_cnt=\"" +
           std::to_string(GetDocFeatFreq(doc, 0, kLemFeatType)) + "\" word_cnt=\"" +
           std::to_string(GetDocFeatFreq(doc, 0, kFormFeatType)) + "\">\n";
    for (Lemma& l : lemmas) {
      search::TNearSearchRes& r = *l.reader;
      while (!r.Eof() && r.GetCurrDoc()->DocId < doc) r.Next(0);
      // The reader now stands on a later document or at its end. It is left there, since a
      // following document may be the one it stands on.
      if (r.Eof() || r.GetCurrDoc()->DocId != doc) continue;
      const search::TDocInfo& d = *r.GetCurrDoc();
      out += "    <feat_pos feat_id=\"" + std::to_string(l.id) + "\" feat_name=\"" +
             idx::ReplaceXMLStr(l.name) + "\" feat_type=\"10\" pos_count=\"" +
             std::to_string(d.PosCnt) + "\" rank=\"" + core::FloatToStr(d.RankTFIDF) + "\">\n";
      std::string positions;
      for (; r.HasPos(); r.NextPos())
        positions += (positions.empty() ? "" : ",") + std::to_string(r.CurrPos());
      out += positions + "\n    </feat_pos>\n";
    }
    out += "  </doc>\n";
  }
  out += "</doc_feat_pos>\n</info>";
  return out;
}

// A search_index of -1 asks for the index to be looked up; a caller that knows it already saves
// the search. A number outside the range gives null, like an unknown document.
std::unique_ptr<idx::TDocShifts> TManyNearSearcher::GetDocShift(int64_t doc_id, int32_t zone_ind,
                                                                int32_t search_index) {
  int32_t i = search_index;
  if (i == -1 && !FindDocIndexById(doc_id, i)) return nullptr;
  if (i < 0 || i >= Count()) return nullptr;
  return NSR[i]->GetDocIdShifts(doc_id, zone_ind);
}

int32_t TManyNearSearcher::GetDocFeatFreq(int64_t doc_id, int32_t zone_ind, int32_t feat_type) {
  int32_t i;
  if (!FindDocIndexById(doc_id, i)) return 0;
  return NSR[i]->GetDocFeatFreq(doc_id, zone_ind, feat_type);
}

idx::TDocPLF TManyNearSearcher::GetDocPLF(int64_t doc_id, int32_t zone_ind) {
  int32_t i;
  if (!FindDocIndexById(doc_id, i)) return idx::TDocPLF{0, 0, 0, 0};
  return NSR[i]->GetDocLPFById(doc_id, zone_ind);
}

idx::TDoc2 TManyNearSearcher::GetDocInfo(int64_t doc_id) {
  int32_t i;
  idx::TDoc2 d;
  if (!FindDocIndexById(doc_id, i, d)) return idx::TDoc2{0, -1, 0, 0};
  return d;
}

// Never searches twice in a row for the same document, so GetDocName followed by GetDocPath costs
// one lookup. An unknown document is answered with NullDocDataFields, which lets callers use the
// result without a test. The pointer is borrowed and must not be deleted.
idx::TDocDataFields* TManyNearSearcher::GetDocDataFields(int64_t doc_id) {
  if (LastDocDataFields != nullptr && LastDocDataFields->DocId() == doc_id)
    return LastDocDataFields;
  int32_t i;
  idx::TDocDataFields* f = nullptr;
  if (FindDocIndexById(doc_id, i)) f = NSR[i]->GetDocDataFields(doc_id);
  LastDocDataFields = f != nullptr ? f : NullDocDataFields.get();
  return LastDocDataFields;
}

std::string TManyNearSearcher::GetDocDescr(int64_t doc_id) {
  if (DocCardField.empty()) return {};
  return GetDocDataFields(doc_id)->GetCardStr(0);
}

// d.Index is a document's number inside one index, so the value must be read from the same
// searcher that found the document. An additional index therefore does its own lookup instead of
// using FindDocIndexById.
std::string TManyNearSearcher::GetDopValForDoc(int64_t doc_id, int32_t in_feat_type) {
  if (search::TNearSearcher* a = AdditionFor(AdditionsFT, in_feat_type)) {
    idx::TDoc2 d;
    if (!a->FindDocById(doc_id, d)) return {};
    return a->GetDopValByDocIndex(d.Index, in_feat_type);
  }
  int32_t i;
  idx::TDoc2 d;
  if (!FindDocIndexById(doc_id, i, d)) return {};
  return NSR[i]->GetDopValByDocIndex(d.Index, in_feat_type);
}

std::unique_ptr<idx::TDopIndReaderUnion> TManyNearSearcher::GetDocDopIndReader(int32_t feat_type,
                                                                               bool use_doc_index) {
  std::vector<std::unique_ptr<idx::TDopIndReader>> arr;
  if (search::TNearSearcher* a = AdditionFor(AdditionsFT, feat_type)) {
    arr.push_back(a->GetDocIndReader(feat_type, use_doc_index));
  } else {
    for (auto& s : NSR) arr.push_back(s->GetDocIndReader(feat_type, use_doc_index));
  }
  return std::make_unique<idx::TDopIndReaderUnion>(std::move(arr), false);
}

namespace {

// One limit for the whole process, shared by all collection objects; atomic because it may be
// changed while queries read it.
std::atomic<size_t> dop_value_table_max_rows{kDopValueTableMaxRows};

// Size, modification time and inode of a value file, or "-" when missing.
std::string FileStamp(const std::string& fn) {
  struct stat st;
  // A missing file still adds its part to the stamp, so the appearance of the file later is
  // noticed as a change.
  if (::stat(fn.c_str(), &st) != 0) return "-;";
  // The inode reveals a file that was replaced by another of equal size and time.
  return std::to_string(st.st_size) + "," + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + "," + std::to_string(st.st_ino) + ";";
}

}  // namespace

// Finds the first row from at onwards whose document is not below doc, or Rows.size(). Steps
// double until they pass the target, then a binary search covers the last gap, so short skips stay
// cheap. For documents 10, 20 to 70, at 0 and doc 55, rows 0, 1 and 3 are probed, the search runs
// over rows 4 to 6 and returns 5. Rows must be in ascending document order.
size_t TDopValueTable::SkipTo(size_t at, idx::TDocId doc) const {
  size_t lo = at, step = 1;
  while (at < Rows.size() && Rows[at].Doc < doc) {
    lo = at + 1;
    at += step;
    step *= 2;
  }
  // The row at the end of the range is already known to be large enough, or lies past the table,
  // so leaving it out loses nothing: lower_bound then returns the end itself.
  const auto end = Rows.begin() + static_cast<std::ptrdiff_t>(std::min(at, Rows.size()));
  return static_cast<size_t>(
      std::lower_bound(Rows.begin() + static_cast<std::ptrdiff_t>(lo), end, doc,
                       [](const TDopValueRow& r, idx::TDocId d) { return r.Doc < d; }) -
      Rows.begin());
}

void TManyNearSearcher::TEST_SetDopValueTableMaxRows(size_t rows) {
  dop_value_table_max_rows.store(rows);
}

// Returns the values of a feature type as a table in memory, reused while the files behind it keep
// their stamp. Null means that the table would be too large or the file is damaged; the caller
// then has to walk the values through GetDocDopIndReader.
std::shared_ptr<const TDopValueTable> TManyNearSearcher::GetDopValueTable(int32_t feat_type) {
  const size_t max_rows = dop_value_table_max_rows.load();
  std::string stamp;
  const std::string file = idx::DopIndFileName(feat_type);
  // The stamp is taken before the files are read. If one changes during the reading, the table
  // carries the older stamp and the next call builds it again.
  if (search::TNearSearcher* a = AdditionFor(AdditionsFT, feat_type)) {
    stamp = FileStamp(core::JoinPath(a->IndexDir(), file));
  } else {
    for (auto& s : NSR) stamp += FileStamp(core::JoinPath(s->IndexDir(), file));
  }
  auto it = FDopValueTables.find(feat_type);
  if (it != FDopValueTables.end()) {
    if (it->second && it->second->Stamp == stamp) return it->second;
    // Queries that still hold the outdated table keep it alive through their shared pointer.
    FDopValueTables.erase(it);
  }
  // The limit covers the tables of all feature types together. With a limit of 100 and 70 rows
  // held by others, a table of 30 rows is kept, and a 31st row makes this call give up.
  size_t held = 0;
  for (const auto& [type, t] : FDopValueTables) held += t->Rows.size();
  if (held >= max_rows) return nullptr;
  auto table = std::make_shared<TDopValueTable>();
  table->Stamp = std::move(stamp);
  try {
    auto r = GetDocDopIndReader(feat_type, false);
    // A document with several values gets several neighbouring rows, one for each value that
    // exists.
    for (; !r->Eof(); r->Next(-1))
      for (; !r->ValueEOF(); r->ValueNext()) {
        if (!r->CurrValueExist()) continue;
        if (held + table->Rows.size() >= max_rows) return nullptr;
        table->Rows.push_back({r->CurrentDoc(), r->CurrValueD(), r->CurrValueI(), r->CurrRank()});
      }
  } catch (const core::CorruptionError&) {
    // A damaged file is walked as before, so that a query stopping short of
    // the damage still answers.
    return nullptr;
  }
  table->Rows.shrink_to_fit();
  FDopValueTables[feat_type] = table;
  return table;
}

// Meant for calls with ascending term ids over one shared reader: fru moves only forward, and an
// id below its current position yields 0. Repeating an id is fine, as the reader stays on it.
// Without a reader each call is a separate lookup, which may throw for an unknown term.
int64_t TManyNearSearcher::GetTermClassFreq(int32_t term_id,
                                            const core::TIntegerList& /*class_ids_srt*/,
                                            idx::TFeatReaderUnion* fru, int32_t zone_ind) {
  if (fru == nullptr) return GetDocCountForFeat(kTermFeatType, term_id, zone_ind);
  while (!fru->Eof() &&
         (fru->Current().FeatType < kTermFeatType ||
          (fru->Current().FeatType == kTermFeatType && fru->Current().FeatId < term_id)))
    fru->Next();
  if (!fru->Eof() && fru->Current().FeatType == kTermFeatType && fru->Current().FeatId == term_id)
    return fru->PLF(zone_ind).DocCount;
  return 0;
}

std::string TManyNearSearcher::Test1(int32_t ft, const std::string& name) {
  const core::TDateTime t0 = core::Now();
  const int32_t id = GetFeatId(ft, name);
  const core::TDateTime t1 = core::Now();
  std::unique_ptr<search::TNearSearchRes> r = GetFeatReaderUnion(ft, id, 0, false);
  const core::TDateTime t2 = core::Now();
  for (r->First(); !r->Eof(); r->Next(0)) {
  }
  // Released before the last time is taken, so the third figure includes closing the readers as
  // well as walking them. The first two are the name lookup and the opening.
  r.reset();
  auto span = [](core::TDateTime d) { return core::FormatDateTime("nn:ss.zzz", d); };
  return "<!DOCTYPE html>\r\n<html><body>" + span(t1 - t0) + "<br/>" + span(t2 - t1) + "<br/>" +
         span(core::Now() - t2) + "</body></html>";
}

}  // namespace collection
