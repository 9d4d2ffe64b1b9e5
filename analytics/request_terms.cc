/*
 * Builds terms of the query language as plain strings, plus JSON statistics of the feature types.
 * The trigram walk reads annotated tokens; the other term builders read feature names and ranks
 * through the collection object. Lists grow by appending each term with its separator, which is
 * later cut off, reused or left for the caller. Counters passed by reference are added to and not
 * reset, so one count can run through several calls.
 */
#include "analytics/request_terms.h"

#include <algorithm>

#include "collection/many_near_searcher.h"
#include "core/plm_file.h"
#include "core/str_replace.h"
#include "core/typed_list.h"
#include "index/feat_id.h"
#include "index/feat_reader.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"
#include "search/near_searcher.h"

namespace analytics {

namespace {

enum class Kind { kOther, kSep, kPunct, kWord };

// Builds the trigram terms of one run of tokens.
class TTrgmWalker {
 public:
  TTrgmWalker(const core::TPLMFile& plm, int32_t last, int32_t zone, std::string& trans,
              int32_t& cnt)
      : plm_(plm), c_(plm.Count()), last_(last), zone_(zone), trans_(trans), cnt_(cnt) {}

  std::string Run(int32_t first) {
    // p, q and r are the current token and the two after it, all equal to c_ beyond the run. The
    // words AB and CD with a separator between them give " AB", "AB ", "B C", " CD" and "CD ".
    int32_t p = first, q = Follow(p), r = Follow(q);
    if (p < c_) {
      // The run opens as if a blank stood before it. Only a word fills the second cell, so a run
      // that starts with a mark or a separator gets no opening trigram.
      Set(0, ' ');
      if (KindOf(p) == Kind::kWord) {
        Set(1, Str(p)[0]);
        if (Str(p).size() >= 2) Set(2, Str(p)[1]);
      }
      if (t_[2] < 0) {
        if (q < c_) {
          if (KindOf(q) == Kind::kSep)
            Set(2, ' ');
          else if (KindOf(q) == Kind::kPunct || KindOf(q) == Kind::kWord)
            Set(2, Str(q)[0]);
        } else {
          Set(2, ' ');
        }
      }
      Emit();
    }
    // The text's last token is taken too: a query is a text without a
    // closing mark, and leaving its last word out made a one-word trigram
    // search one trigram (" ПА" for "пакет") that matched any word
    // beginning alike. A final mark gives no trigram of its own.
    while (p < c_) {
      Clear();
      switch (KindOf(p)) {
        case Kind::kSep:
          Set(0, ' ');
          if (q < c_) {
            if (KindOf(q) == Kind::kPunct) {
              Set(1, Str(q)[0]);
            } else if (KindOf(q) == Kind::kWord) {
              Set(1, Str(q)[0]);
              if (Str(q).size() >= 2) Set(2, Str(q)[1]);
            }
          }
          if (t_[2] < 0) {
            if (r < c_) {
              if (KindOf(r) == Kind::kSep)
                Set(2, ' ');
              else if (KindOf(r) == Kind::kPunct || KindOf(r) == Kind::kWord)
                Set(2, Str(r)[0]);
            } else {
              Set(2, ' ');
            }
          }
          Emit();
          break;
        case Kind::kPunct:
          Set(0, Str(p)[0]);
          if (q < c_) {
            if (KindOf(q) == Kind::kSep) {
              Set(1, ' ');
            } else if (KindOf(q) == Kind::kWord) {
              Set(1, Str(q)[0]);
              if (Str(q).size() >= 2) Set(2, Str(q)[1]);
            }
          }
          ThirdFrom(r);
          Emit();
          break;
        case Kind::kWord: {
          const std::string& w = Str(p);
          const size_t len = w.size();
          // One trigram starts at each character. ABC gives "ABC", then BC with a blank or the
          // following mark, then C with what the next two tokens supply.
          for (size_t i = 1; i <= len; ++i) {
            Clear();
            Set(0, w[i - 1]);
            if (i + 2 <= len) {
              Set(1, w[i]);
              Set(2, w[i + 1]);
            } else if (i + 1 == len) {
              Set(1, w[len - 1]);
              // A mark that is the very last token of the text becomes a blank here, because its
              // character is used only while q is below c_ - 1.
              if (q < c_ - 1)
                Set(2, KindOf(q) == Kind::kPunct ? Str(q)[0] : ' ');
              else if (t_[1] != ' ')
                Set(2, ' ');
            } else if (q < c_) {
              if (KindOf(q) == Kind::kPunct)
                Set(1, Str(q)[0]);
              else if (KindOf(q) == Kind::kSep)
                Set(1, ' ');
              ThirdFrom(r);
            } else {
              // Only two cells get set at the end of the run, so Emit drops this one.
              Set(1, ' ');
            }
            Emit();
          }
          break;
        }
        case Kind::kOther:
          break;
      }
      p = q;
      q = r;
      r = Follow(r);
    }
    return out_;
  }

 private:
  // The following token; a token past the run counts as the end.
  int32_t Follow(int32_t i) const {
    if (i >= c_) return c_;
    const int32_t j = plm_.Next(i, 1);
    // An index that does not move forward also counts as the end, which keeps the loop in Run
    // finite.
    return j > last_ || j >= c_ || j <= i ? c_ : j;
  }
  const std::string& Str(int32_t i) const { return plm_.GetPlmStrs(i)->UpperFirstStr; }
  Kind KindOf(int32_t i) const {
    // A token without characters has no first character to take.
    if (Str(i).empty()) return Kind::kOther;
    if (plm_.GetPropIsRzd(i)) return Kind::kSep;
    if (plm_.GetPropIsZpr(i)) return Kind::kPunct;
    if (plm_.GetPropIsLemmaAndSlujebn(i)) return Kind::kWord;
    return Kind::kOther;
  }
  // The third cell, when still unset, from the token after next.
  void ThirdFrom(int32_t r) {
    if (t_[2] >= 0) return;
    // A blank never follows a blank: with a separator in the second cell, another separator or the
    // end leaves the third unset and the trigram is dropped.
    if (r < c_) {
      if (KindOf(r) == Kind::kPunct)
        Set(2, Str(r)[0]);
      else if (KindOf(r) == Kind::kSep && t_[1] != ' ')
        Set(2, ' ');
      else if (KindOf(r) == Kind::kWord)
        Set(2, Str(r)[0]);
    } else if (t_[1] != ' ') {
      Set(2, ' ');
    }
  }
  // The cast keeps bytes from 128 up positive where char is signed. Without it they would be
  // negative like the unset value, and Emit would drop the trigram.
  void Set(int k, char c) { t_[k] = static_cast<unsigned char>(c); }
  void Clear() { t_[0] = t_[1] = t_[2] = -1; }
  void Emit() {
    if (t_[0] >= 0 && t_[1] >= 0 && t_[2] >= 0) {
      const std::string name = DoubleQuotes(std::string{
          static_cast<char>(t_[0]), static_cast<char>(t_[1]), static_cast<char>(t_[2])});
      trans_ += " /TRGM=\"" + name + "\"";
      out_ += "$TRGM_\"" + name + "\"#" + std::to_string(zone_) + ", ";
      ++cnt_;
    }
    Clear();
  }

  const core::TPLMFile& plm_;
  const int32_t c_;
  const int32_t last_;
  const int32_t zone_;
  std::string& trans_;
  int32_t& cnt_;
  int t_[3] = {-1, -1, -1};
  std::string out_;
};

// Appends the references of one type's strong features of every listed
// document: the term phase and the lemma phase differ only in the type,
// the rank threshold and the count at which a document stops.
void AddStrong(collection::TManyNearSearcher& ns, const core::TDocIdList& ids, int32_t zone_ind,
               int32_t type, int32_t min_rank, int32_t stop_at, core::TInt64List& written,
               int32_t& count, std::string& out) {
  for (int32_t k = 0; k < ids.Count(); ++k) {
    const int64_t d = ids.Get(k);
    if (d < 0) continue;
    std::unique_ptr<search::TDocSearchRes> fs = ns.GetDocSearchRes(d, zone_ind, true);
    if (!fs) continue;
    for (; !fs->Eof(); fs->Next()) {
      const search::TFeatData f = fs->CurrFeat();
      // Relies on the features of a document coming in rising type order.
      if (f.FeatType > type) break;
      if (f.FeatType < type || f.RankTFIDF <= min_rank) continue;
      const int64_t key = idx::Feat2Int64(static_cast<uint16_t>(f.FeatType), f.FeatId);
      int32_t at = 0;
      // The list is shared by all documents and both phases, so a feature is written once however
      // many documents hold it.
      if (written.Find(key, &at)) continue;
      out += ", $" + ns.GetFeatTypeName(type, true) + "_\"" +
             DoubleQuotes(ns.GetFeatName(type, f.FeatId)) + "\"#" + std::to_string(zone_ind);
      ++count;
      written.Add(key);
      // The test follows the append, so after the limit is reached a later document still adds one
      // new feature before it stops: with stop_at 50, three documents can end at 52.
      if (count >= stop_at) break;
    }
  }
}

}  // namespace

std::string DoubleQuotes(std::string_view s) {
  return core::StringReplaceN(s, "\"", "\"\"", core::TReplaceFlags::rfReplaceAll);
}

std::string GetPlmTrgm(const core::TPLMFile& plm, const std::vector<int32_t>& trgm_pos,
                       int32_t zone, std::string& trans_req, int32_t& cnt) {
  if (trgm_pos.empty()) return {};
  // Only the two ends of trgm_pos are used; the tokens between them come from the walker's own
  // steps through plm. The returned terms keep their trailing comma and blank.
  TTrgmWalker w(plm, trgm_pos.back(), zone, trans_req, cnt);
  return w.Run(trgm_pos.front());
}

std::string GetFeatTypeInfo(collection::TManyNearSearcher& ns, const core::TStringList* param_sl) {
  std::string out = "[";
  for (int32_t i = 0; i < ns.Count(); ++i) {
    search::TNearSearcher* s = ns.GetNearSearcher(i);
    if (out != "[") out += ",\r\n";
    // The index's own statistics go in unquoted, so they have to be JSON already.
    out += "{\"index\": " + std::to_string(i) + ", \"dir\": \"" +
           idx::ReplaceJSONStr(s->IndexDir()) +
           "\", \"feattypes\": " + s->GetFeatTypeInfo(param_sl) + "}";
  }
  return out + "]";
}

std::string GetAnyFeatReqStr(collection::TManyNearSearcher& ns, const std::string& feat_type_name,
                             int32_t zone_ind) {
  static const char kNone[] = "$LEM_\"0\"";
  const int32_t t = ns.GetFeatTypeId(feat_type_name);
  if (t < 0) return kNone;
  std::unique_ptr<idx::TFeatReaderUnion> u = ns.GetFullFeatReaderUnion(t, -1);
  std::string terms;
  // Each term ends in a comma and the last comma is cut off below, so two names give
  // OR($X_"a"#0,$X_"b"#0).
  for (; !u->Eof() && u->Current().FeatType == t; u->Next())
    terms += "$" + feat_type_name + "_\"" + DoubleQuotes(u->Name()) + "\"#" +
             std::to_string(zone_ind) + ",";
  if (terms.empty()) return kNone;
  terms.pop_back();
  return "OR(" + terms + ")";
}

std::string CreateSimilarDocRequest(collection::TManyNearSearcher& ns, const std::string& doc_ids,
                                    int32_t zone_ind, int32_t /*mode*/) {
  core::TDocIdList ids;
  ids.SetCommaText(doc_ids);
  core::TInt64List written;
  written.SetSorted(true);
  int32_t count = 0;
  std::string refs;
  AddStrong(ns, ids, zone_ind, collection::kTermFeatType, 40, 50, written, count, refs);
  // The count goes on from the term phase. After 10 terms the first document may bring the total
  // to 30 with lemmas; after 35 each document adds at most one.
  if (count < 40)
    AddStrong(ns, ids, zone_ind, collection::kLemFeatType, 20, 30, written, count, refs);
  if (count == 0) return "$10_0";
  // Each reference starts with a comma and a blank. They are cut off for a single term; otherwise
  // they separate the arguments that follow 0.5.
  if (count == 1) return refs.substr(2);
  return "SOFT_OR(0.5" + refs + ")";
}

}  // namespace analytics
