/*
 * Writes a query that looks for documents like the listed ones, from their own strongest features.
 * Features of the accepted types are gathered from each document and summed over them, then sorted
 * by rank sum. One pass per feature type takes entries from the top of that table until its limits
 * are filled. The passes share the term count, the set of used terms and the text being built, so
 * their order shapes the result. One entry point turns errors into an empty string, the other into
 * an error answer.
 */
#include "analytics/similar_doc_req.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "analytics/request_terms.h"
#include "analytics/stat_common.h"
#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/feat_id.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"

namespace analytics {

namespace {

constexpr int32_t kMainThemeType = 21;
constexpr int32_t kLocalThemeType = 22;
constexpr int32_t kTermTreeType = 40;
// Bits of one mask: a feature needs kMarkFound to be written, and the other two tell which kind of
// name covers a lemma or form.
constexpr uint8_t kMarkFound = 1, kMarkPerson = 2, kMarkOrg = 4;
constexpr char kFioType[] = "FIO*NDX";
constexpr char kOrgType[] = "ORG*NDX";
// "МИН_РАНГ_", the minimum-rank operator of the query language.
constexpr char kMinRank[] = "\xCC\xC8\xCD_\xD0\xC0\xCD\xC3_";

// A multiplier outside (0, 1] is no multiplier.
double CoefParam(const core::TStringList& p, const char* name) {
  const double v = idx::StrToFloatDef2(p.Values(name), -1);
  // Zero gets through here, but Item writes a multiplier only above 0, so it has the same effect
  // as -1.
  return v < 0 || v > 1 ? -1 : v;
}

struct TFeat {
  int64_t Key = 0;
  int64_t RankSum = 0;
  int32_t DocCnt = 0;
  uint8_t Marks = 0;
};

struct TLimits {
  // Sizes of three groups filled one after another: plain items, an OR group of the same pass, and
  // an OR group shared by all passes at the end of the request.
  int32_t Main = 0, Or = 0, OrF = 0;
  bool Any() const { return Main > 0 || Or > 0 || OrF > 0; }
};

TLimits Limits(const core::TStringList& p, const std::string& base, int32_t def_main) {
  // The base "lem_max_cnt" also reads "lem_max_cnt_or" and "lem_max_cnt_orf".
  return {IntParam(p, base, def_main), IntParam(p, (base + "_or"), 0),
          IntParam(p, (base + "_orf"), 0)};
}

struct TSettings {
  TLimits Lem, Slf, Term, SpecTerm, Tm, Tl, Fio, Org;
  int32_t MaxCntDop = 0;
  double LemCoef = -1, SlfCoef = -1, TermCoef = -1, SpecTermCoef = -1, MinRank = -1;
  bool SetSelfRank = false, NotUseStopWord = false, TermAsTree = false;
  bool LsFromFio = false, LsFromOrg = false, UniqueTerm = false;
  std::string ThemeAsTerm;
  int32_t SumTermMaxCnt = 0, FirstPos = 0;
  std::string Show;
};

TSettings ReadSettings(const core::TStringList& p) {
  TSettings s;
  s.Lem = Limits(p, "lem_max_cnt", 20);
  s.Slf = Limits(p, "slf_max_cnt", 0);
  s.Term = Limits(p, "max_cnt", 10);
  s.SpecTerm = Limits(p, "spec_term_max_cnt", 10);
  s.Tm = Limits(p, "tm_max_cnt", 0);
  s.Tl = Limits(p, "tl_max_cnt", 0);
  s.Fio = Limits(p, "fio_max_cnt", 0);
  s.Org = Limits(p, "org_max_cnt", 0);
  s.MaxCntDop = IntParam(p, "max_cnt_dop", 0);
  s.LemCoef = CoefParam(p, "lem_coef");
  s.SlfCoef = CoefParam(p, "slf_coef");
  s.TermCoef = CoefParam(p, "term_coef");
  s.SpecTermCoef = CoefParam(p, "spec_term_coef");
  s.MinRank = idx::StrToFloatDef2(p.Values("min_rank"), -1);
  // Values between 1 and 100 are taken as percent, so 40 becomes 0.4, while 1 stays 1. From 100
  // up, and below 0, no minimum rank is written.
  if (s.MinRank > 1 && s.MinRank < 100) s.MinRank /= 100;
  if (s.MinRank > 1) s.MinRank = -1;
  auto on = [&p](const char* name) { return p.Values(name) == "1"; };
  s.SetSelfRank = on("set_self_rank");
  s.NotUseStopWord = on("not_use_stop_word");
  s.TermAsTree = on("term_as_tree");
  s.LsFromFio = on("ls_from_fio");
  s.LsFromOrg = on("ls_from_org");
  s.UniqueTerm = on("unique_term");
  s.ThemeAsTerm = p.Values("theme_as_term");
  s.SumTermMaxCnt = IntParam(p, "sum_term_max_cnt", 0);
  s.FirstPos = IntParam(p, "similar_n_first_pos", 0);
  s.Show = p.Values("show");
  return s;
}

class TSimilarDocReqBuilder {
 public:
  // The parameters are kept by reference and must outlive the builder.
  TSimilarDocReqBuilder(collection::TManyNearSearcher& ns, const core::TStringList& p)
      : ns_(ns), p_(p), s_(ReadSettings(p)) {}

  // Meant for one call per builder, as the gathered features and texts are not reset. The name
  // types must be known before Gather, and the special terms before WriteRequest. The count covers
  // the additional terms too.
  std::string Run(int32_t& find_feats_cnt, std::string& data_other) {
    fio_ = ns_.GetFeatTypeId(kFioType);
    org_ = ns_.GetFeatTypeId(kOrgType);
    ReadSpecTerms();
    if (s_.LsFromFio) name_types_.push_back(fio_);
    if (s_.LsFromOrg) name_types_.push_back(org_);
    core::TDocIdList ids;
    ids.SetCommaText(p_.Values("doc_ids"));
    for (int32_t k = 0; k < ids.Count(); ++k)
      if (ids.Get(k) >= 0) Gather(ids.Get(k));
    std::vector<TFeat> table;
    table.reserve(feats_.size());
    for (const auto& [key, f] : feats_) table.push_back(f);
    // Equal sums keep the key order: the request is the same on every run.
    std::stable_sort(table.begin(), table.end(),
                     [](const TFeat& a, const TFeat& b) { return a.RankSum > b.RankSum; });
    find_feats_cnt = 0;
    WriteRequest(table, find_feats_cnt);
    data_other = dop_;
    return Answer(table.size());
  }

 private:
  void ReadSpecTerms() {
    core::TStringList lines;
    lines.SetText(p_.Values("spec_term"));
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string& l = lines[i];
      // A line is tried as a term's name first and as a feature number second, so a term whose
      // name is made of digits wins over the number. A number has to belong to a term with a name.
      if (const int32_t id = ns_.GetFeatId(collection::kTermFeatType, l); id >= 0) {
        spec_.insert(id);
        continue;
      }
      int64_t v = 0;
      if (core::TryStrToInt64(l, &v) && v >= 0 && v <= INT32_MAX &&
          !ns_.GetFeatName(collection::kTermFeatType, static_cast<int32_t>(v)).empty())
        spec_.insert(static_cast<int32_t>(v));
    }
  }

  bool Stopped(const std::string& key) const {
    // Entries are matched in upper case with a prefix for the kind, so the term "abc" is looked up
    // as "T ABC".
    return s_.NotUseStopWord && ns_.StopList.IndexOf(core::AnsiUpperCaseN(key)) >= 0;
  }

  bool Accepted(int32_t t, const std::string& name) const {
    switch (t) {
      case collection::kLemFeatType:
        return s_.Lem.Any() && !Stopped("L " + name);
      case collection::kFormFeatType:
        // A form is also stopped by the entry of a lemma spelled alike.
        return s_.Slf.Any() && !Stopped("L " + name) && !Stopped("S " + name);
      case collection::kTermFeatType:
        return (s_.SpecTerm.Any() || s_.Term.Any() || s_.MaxCntDop > 0) && !Stopped("T " + name);
      case kMainThemeType:
        return s_.Tm.Any() && !Stopped("T " + name);
      case kLocalThemeType:
        return s_.Tl.Any() && !Stopped("T " + name);
      default:
        break;
    }
    // The numbers of the name types are known only at run time, so they cannot be case labels.
    // Names are not checked against the stop list.
    if (t == fio_ && s_.Fio.Any()) return true;
    return t == org_ && s_.Org.Any();
  }

  void Gather(int64_t doc) {
    // When lemmas are to come from names, the document is read twice: first to mark the word
    // positions that names cover, then to collect features. Positions belong to one document, so
    // the map is emptied for each.
    const bool ls = s_.LsFromFio || s_.LsFromOrg;
    if (ls) {
      covered_.clear();
      if (auto fs = ns_.GetDocSearchRes(doc, 0, true))
        for (; !fs->Eof(); fs->Next()) {
          const search::TFeatData f = fs->CurrFeat();
          const auto nt = std::find(name_types_.begin(), name_types_.end(), f.FeatType);
          if (nt == name_types_.end()) continue;
          const int type_index = static_cast<int>(nt - name_types_.begin());
          while (!fs->EofPos()) {
            // An index that keeps no lengths reads 0: the word itself.
            const int32_t len = std::max(fs->CurrFeatLen(), 1);
            // A name at position 7 with length 2 covers 7 and 8. Where names overlap, the one read
            // first keeps the position.
            for (int32_t q = fs->CurrPos(); q <= fs->CurrPos() + len - 1; ++q)
              covered_.emplace(q, type_index);
            if (!fs->NextPos()) break;
          }
        }
    }
    auto fs = ns_.GetDocSearchRes(doc, 0, true);
    if (!fs) return;
    for (; !fs->Eof(); fs->Next()) {
      const search::TFeatData f = fs->CurrFeat();
      if (!Accepted(f.FeatType, ns_.GetFeatName(f.FeatType, f.FeatId))) continue;
      uint8_t marks = kMarkFound;
      if ((f.FeatType == collection::kLemFeatType || f.FeatType == collection::kFormFeatType) &&
          (ls || s_.FirstPos > 0)) {
        // A lemma or form has to earn its mark by a position that counts. With similar_n_first_pos
        // at 100, one that first occurs at word 101 stays unmarked, and Pass skips it. The break
        // relies on rising positions.
        marks = 0;
        while (!fs->EofPos()) {
          if (s_.FirstPos > 0 && fs->CurrPos() > s_.FirstPos) break;
          marks |= kMarkFound;
          if (ls)
            if (const auto c = covered_.find(fs->CurrPos()); c != covered_.end())
              marks |= ns_.GetFeatTypeName(name_types_[c->second], true) == kFioType ? kMarkPerson
                                                                                     : kMarkOrg;
          if (!fs->NextPos()) break;
        }
      }
      const int64_t key = idx::Feat2Int64(static_cast<uint16_t>(f.FeatType), f.FeatId);
      auto [it, fresh] = feats_.try_emplace(key);
      if (fresh) {
        it->second = {key, f.RankTFIDF, 1, marks};
      } else {
        // Ranks are summed, not averaged, so a feature found in several documents moves up in the
        // table.
        it->second.RankSum += f.RankTFIDF;
        ++it->second.DocCnt;
      }
    }
  }

  // With both a rank and a multiplier the text is ((/T="name")=0.62)*0.5. The rank is the mean by
  // integer division: a sum of 125 over 2 documents gives 62. The name is read under out_type, so
  // a theme written as a term needs the same number in both types.
  std::string Item(int32_t out_type, int32_t id, double coef, const TFeat& f) const {
    std::string s;
    if (coef > 0) s += "(";
    if (s_.SetSelfRank) s += "(";
    s += "/" + ns_.GetFeatTypeName(out_type, false) + "=\"" +
         DoubleQuotes(ns_.GetFeatName(out_type, id)) + "\"";
    if (s_.SetSelfRank) s += ")=" + idx::FloatToStrDot((f.RankSum / f.DocCnt) / 100.0);
    if (coef > 0) s += ")*" + idx::FloatToStrDot(coef);
    return s;
  }

  void ListFeat(const TFeat& f) {
    // The entry shows the feature's own type, even when the request writes it as a term or a tree
    // term.
    const int32_t t = idx::FeatInt64GetType(f.Key), id = idx::FeatInt64GetFeatId(f.Key);
    if (!feat_list_.empty()) feat_list_ += ", ";
    feat_list_ += "{\"feat_id\":\"" + std::to_string(id) + "\", \"ft_id\":\"" + std::to_string(t) +
                  "\", \"ft_name\":\"" + idx::ReplaceJSONStr(ns_.GetFeatTypeName(t, false)) +
                  "\", \"name\":\"" + idx::ReplaceJSONStr(ns_.GetFeatName(t, id)) +
                  "\", \"doc_cnt\":\"" + std::to_string(f.DocCnt) + "\", \"sum_rank\":\"" +
                  idx::ReplaceJSONStr(std::to_string(f.RankSum)) + "\"}\n";
  }

  // Skips the entry (false) or counts it against the term limits.
  bool TermTest(int32_t id) {
    // A true answer has already raised the shared count, so ask once per candidate. A
    // sum_term_max_cnt of 0 sets no bound.
    if (s_.SumTermMaxCnt > 0 && term_count_ >= s_.SumTermMaxCnt) return false;
    if (s_.UniqueTerm && unique_.count(id)) return false;
    ++term_count_;
    return true;
  }

  enum class TPassKind { kTheme, kSpecTerm, kTerm, kLemForm, kName };

  // The table is sorted, so the strongest entries fill the groups in turn. With limits 2, 3 and 1
  // the first two items are plain, the next three form this pass's OR group, the sixth joins the
  // final one, and the seventh ends the pass.
  void Pass(const std::vector<TFeat>& table, TPassKind kind, int32_t type, const TLimits& lim,
            double coef, int32_t& cnt) {
    std::string group;
    int32_t n = 0;
    for (const TFeat& f : table) {
      const int32_t t = idx::FeatInt64GetType(f.Key), id = idx::FeatInt64GetFeatId(f.Key);
      if (t != type || (f.Marks & kMarkFound) == 0) continue;
      int32_t out_type = t;
      switch (kind) {
        case TPassKind::kTheme:
          if (s_.ThemeAsTerm == "1") {
            out_type = collection::kTermFeatType;
            if (!TermTest(id)) continue;
            if (s_.UniqueTerm) unique_.insert(id);
          } else if (s_.ThemeAsTerm == "2") {
            out_type = kTermTreeType;
          }
          break;
        case TPassKind::kSpecTerm:
          if (!spec_.count(id) || !TermTest(id)) continue;
          break;
        case TPassKind::kTerm:
          // Tree terms bypass TermTest: they neither use up the shared count nor heed unique_.
          if (s_.TermAsTree)
            out_type = kTermTreeType;
          else if (!TermTest(id))
            continue;
          break;
        case TPassKind::kLemForm:
          // With a name option on, a lemma or form passes only if one of its positions lies inside
          // a name of an enabled kind.
          if ((s_.LsFromFio || s_.LsFromOrg) && !((s_.LsFromFio && (f.Marks & kMarkPerson)) ||
                                                  (s_.LsFromOrg && (f.Marks & kMarkOrg))))
            continue;
          break;
        case TPassKind::kName:
          if (ns_.GetFeatName(t, id) == "@") continue;
          break;
      }
      const std::string item = Item(out_type, id, coef, f);
      if (n < lim.Main) {
        main_ += " " + item;
      } else if (n < lim.Main + lim.Or) {
        group += (group.empty() ? " " : " OR ") + item;
      } else if (n < lim.Main + lim.Or + lim.OrF) {
        final_or_ += (final_or_.empty() ? " " : " OR ") + item;
      } else {
        break;
      }
      ListFeat(f);
      ++cnt;
      ++n;
    }
    if (!group.empty()) main_ += (kind == TPassKind::kName ? "(" : " (") + group + ")";
  }

  // Starts again from the top of the table and fills a text of its own. TermTest is not asked, so
  // the shared term limit does not bind it, but themes already written as unique terms are left
  // out.
  void DopPass(const std::vector<TFeat>& table, int32_t& cnt) {
    int32_t n = 0;
    for (const TFeat& f : table) {
      const int32_t t = idx::FeatInt64GetType(f.Key), id = idx::FeatInt64GetFeatId(f.Key);
      if (t != collection::kTermFeatType || unique_.count(id)) continue;
      if (n >= s_.MaxCntDop) break;
      dop_ += " " + Item(collection::kTermFeatType, id, -1, f);
      ListFeat(f);
      ++cnt;
      ++n;
    }
  }

  void WriteRequest(const std::vector<TFeat>& table, int32_t& cnt) {
    // Themes go first: under unique_term they fill unique_, which the later term passes check.
    // They also draw on sum_term_max_cnt before special and plain terms do.
    Pass(table, TPassKind::kTheme, kMainThemeType, s_.Tm, -1, cnt);
    Pass(table, TPassKind::kTheme, kLocalThemeType, s_.Tl, -1, cnt);
    Pass(table, TPassKind::kSpecTerm, collection::kTermFeatType, s_.SpecTerm, s_.SpecTermCoef, cnt);
    // The additional terms run between the term pass and the appending of
    // its OR group; the group does not depend on them, so they follow.
    Pass(table, TPassKind::kTerm, collection::kTermFeatType, s_.Term, s_.TermCoef, cnt);
    DopPass(table, cnt);
    Pass(table, TPassKind::kLemForm, collection::kLemFeatType, s_.Lem, s_.LemCoef, cnt);
    Pass(table, TPassKind::kLemForm, collection::kFormFeatType, s_.Slf, s_.SlfCoef, cnt);
    if (fio_ >= 0) Pass(table, TPassKind::kName, fio_, s_.Fio, -1, cnt);
    if (org_ >= 0) Pass(table, TPassKind::kName, org_, s_.Org, -1, cnt);
    req_ = main_;
    if (!final_or_.empty()) req_ += " (" + final_or_ + ")";
    // The operator wraps the whole request, with the rank in percent: 0.4 gives 40 before the
    // bracket. Zero also writes it.
    if (s_.MinRank >= 0)
      req_ = kMinRank + std::to_string(core::Round(static_cast<long double>(s_.MinRank) * 100)) +
             "(" + req_ + ")";
  }

  std::string Answer(size_t table_size) const {
    std::string out;
    if (s_.Show == "json") {
      out = "{\"data\":\"" + idx::ReplaceJSONStr(core::Trim(req_)) + "\", \"data_other\":\"" +
            idx::ReplaceJSONStr(core::Trim(dop_)) + "\", \"feats_info\":[" + feat_list_ + "]}";
    } else if (s_.Show == "xml") {
      // The count is the smaller of the gathered features and max_cnt, not the number of items
      // written: 200 features with the default limit give 10.
      const int64_t c = std::min<int64_t>(static_cast<int64_t>(table_size), s_.Term.Main);
      out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<req_text feat_cnt=\"" +
            std::to_string(c) + "\">\n" + idx::ReplaceXMLStr(req_) + "\n</req_text>";
    } else {
      out = req_;
    }
    return core::Trim(out);
  }

  collection::TManyNearSearcher& ns_;
  const core::TStringList& p_;
  const TSettings s_;
  int32_t fio_ = -1, org_ = -1;
  // Term numbers the caller asked for, and numbers of themes already written as terms.
  std::set<int32_t> spec_, unique_;
  std::vector<int32_t> name_types_;
  std::map<int32_t, int> covered_;  // word position -> index in name_types_
  std::map<int64_t, TFeat> feats_;
  // Shared by the theme, special term and term passes.
  int32_t term_count_ = 0;
  std::string main_, final_or_, dop_, req_, feat_list_;
};

std::string ErrorAnswer(const std::string& show, const std::string& message) {
  // Any value of show other than "json" gets XML, even where a successful answer would be bare
  // text.
  if (show == "json") return "{\"error\":\"" + idx::ReplaceJSONStr(message) + "\"}";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error>" + idx::ReplaceXMLStr(message) +
         "</error>";
}

}  // namespace

std::string GetSimilarDocReq(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                             int32_t& find_feats_cnt, std::string& data_other) {
  try {
    TSimilarDocReqBuilder b(ns, param_sl);
    return b.Run(find_feats_cnt, data_other);
  } catch (const std::exception&) {
    // On an error the two output arguments may still hold what the caller put there.
    return {};
  }
}

std::string GetSimilarDocReq(collection::TManyNearSearcher& ns, const core::TStringList& param_sl) {
  int32_t cnt = 0;
  std::string other;
  return GetSimilarDocReq(ns, param_sl, cnt, other);
}

std::string GetSimilarDocReqAnswer(collection::TManyNearSearcher& ns,
                                   const core::TStringList& param_sl) {
  const std::string show = param_sl.Values("show");
  try {
    core::TDocIdList ids;
    ids.SetCommaText(param_sl.Values("doc_ids"));
    if (ids.Count() == 0) return ErrorAnswer(show, "No document id in doc_ids");
    // All ids are checked before any work, and one unknown id rejects the whole request. The
    // builder itself skips only negative ids.
    for (int32_t k = 0; k < ids.Count(); ++k) {
      const int64_t id = ids.Get(k);
      int32_t srch = -1;
      if (id < 0 || !ns.FindDocIndexById(id, srch))
        return ErrorAnswer(show, "Unknown document id: " + std::to_string(id));
    }
    int32_t cnt = 0;
    std::string other;
    TSimilarDocReqBuilder b(ns, param_sl);
    return b.Run(cnt, other);
  } catch (const std::exception& e) {
    return ErrorAnswer(show, e.what());
  }
}

}  // namespace analytics
