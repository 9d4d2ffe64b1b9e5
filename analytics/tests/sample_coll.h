// A collection of real sample documents of several packages whose words
// are lemmas (type 10, "LEM") with tf-idf ranks computed over the whole
// collection, a date value index ("DT", type 61) and a cluster-number value
// index ("CLID", type 62), and the query translator of the server (the real
// parser and name look-ups, no morphology).
#pragma once

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "analytics/informer.h"
#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/str_replace.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/dop_ind_format.h"
#include "index/testing/test_index_writer.h"
#include "query/name_lookup.h"
#include "query/query_parser.h"

namespace analytics::testing {

namespace fs = std::filesystem;

inline constexpr int32_t kDateType = 61;
inline constexpr int32_t kClustType = 62;

struct TSampleDoc {
  std::string File;
  std::string Package;
  int64_t Id = 0;
};

// Documents: the packages' files in folder order, ids from 1.
class SampleColl {
 public:
  SampleColl(const std::vector<std::pair<std::string, size_t>>& packages,
             std::function<core::TDateTime(int64_t)> date_of = nullptr,
             std::function<int64_t(int64_t)> clust_of = nullptr) {
    std::vector<std::string> files;
    for (const auto& [pkg, n] : packages)
      for (const std::string& f : collection::testing::SampleFiles(pkg, n)) {
        files.push_back(f);
        docs.push_back({f, pkg, static_cast<int64_t>(docs.size()) + 1});
      }
    Write(files, date_of, clust_of);
  }
  // Documents from files of the caller's (a test's own fixture texts).
  struct TOwnFiles {
    int32_t FeatType = 10;  // or 20, "TERM"
    std::string FeatTypeName = "LEM";
  };
  SampleColl(const TOwnFiles& own, const std::vector<std::string>& files,
             std::function<core::TDateTime(int64_t)> date_of = nullptr,
             std::function<int64_t(int64_t)> clust_of = nullptr) {
    for (const std::string& f : files)
      docs.push_back({f, "own", static_cast<int64_t>(docs.size()) + 1});
    rec.FeatType = own.FeatType;
    rec.FeatTypeName = own.FeatTypeName;
    Write(files, date_of, clust_of);
  }

  std::unique_ptr<collection::TManyNearSearcher> Open(const std::vector<std::string>& ini) const {
    collection::TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    core::TStringList sl, conn;
    for (const auto& l : ini) sl.Add(l);
    sl.Add("SaveQueryPath=" + (dir / "sq"));
    conn.Add("KEX=localhost:1");
    auto ns = std::make_unique<collection::TManyNearSearcher>(dir / "prog/Vostrel.ini", sl, conn,
                                                              100, dir / "main", dir / "prog");
    // The server's default ranking: near 0.1, tf-idf 0.9.
    ns->SetNearAlpha(0.1);
    ns->SetTfIdfAlpha(0.9);
    return ns;
  }

  // The translator the server hands to the analytic pages: the real
  // parser, without morphology; the test writer's names are lower case,
  // so lemma terms are resolved here, any letter case, the rest as the
  // server does.
  TTranslatorFor Translator(collection::TManyNearSearcher& ns) const {
    return [this, &ns](double soft_or_coef, int32_t zone) -> TReqTranslator {
      return [this, &ns, soft_or_coef, zone](const std::string& req, bool use_trgm,
                                             core::TStringList& named) {
        query::TQueryParser parser(ns);
        query::TReqArgs ra;
        ra.SoftOrCoef = soft_or_coef;
        ra.CurrZone = zone;
        ra.UseTrgm = use_trgm;
        int32_t len = 0;
        std::string trans;
        const std::string q = parser.CreateReqNL(req, ra, len, trans);
        static const std::regex lem("\\$(LEM|TERM)_\"((?:[^\"]|\"\")*)\"");
        std::string out;
        auto from = q.cbegin();
        for (std::sregex_iterator it(q.begin(), q.end(), lem), end; it != end; ++it) {
          out.append(from, (*it)[0].first);
          const std::string name = core::AnsiLowerCaseN(core::StringReplaceN(
              (*it)[2].str(), "\"\"", "\"", core::TReplaceFlags::rfReplaceAll));
          const auto id = rec.Ids.find(name);
          const int32_t n =
              id == rec.Ids.end() || (*it)[1].str() != rec.FeatTypeName ? 0 : id->second;
          const std::string key = std::to_string(rec.FeatType) + "_" + std::to_string(n);
          out += "$" + key;
          if (n > 0) named.Add(key + "=" + name);
          from = (*it)[0].second;
        }
        out.append(from, q.cend());
        return query::ResolveNames(ns, out, 0.0, nullptr, &named);
      };
    };
  }

  core::testing::TempDir dir;
  std::vector<TSampleDoc> docs;
  idx::test_support::TTestIndexRecord rec = Lemmas();

 private:
  static idx::test_support::TTestIndexRecord Lemmas() {
    idx::test_support::TTestIndexRecord r;
    r.FeatType = 10;
    r.FeatTypeName = "LEM";
    return r;
  }
  void Write(const std::vector<std::string>& files,
             const std::function<core::TDateTime(int64_t)>& date_of,
             const std::function<int64_t(int64_t)>& clust_of) {
    // tf-idf ranks: term frequency in the document times the inverse
    // document frequency, scaled into a byte.
    std::vector<std::map<std::string, int>> tf(files.size());
    std::map<std::string, int> df;
    std::vector<size_t> len(files.size());
    for (size_t d = 0; d < files.size(); ++d) {
      const auto words = idx::test_support::SplitTestText(core::testing::ReadFile(files[d]));
      len[d] = std::max<size_t>(words.size(), 1);
      for (const auto& w : words) ++tf[d][w.Word];
      for (const auto& [w, n] : tf[d]) ++df[w];
    }
    const double n_docs = static_cast<double>(files.size());
    rec.StoreText = true;
    rec.DocRankOf = [tf, df, len, n_docs](const std::string& w, int64_t doc) -> uint8_t {
      const auto& m = tf[static_cast<size_t>(doc - 1)];
      const auto it = m.find(w);
      if (it == m.end()) return 1;
      const double v = std::sqrt(static_cast<double>(it->second)) * std::log(n_docs / df.at(w)) *
                       40.0 /
                       std::sqrt(static_cast<double>(len[static_cast<size_t>(doc - 1)]) / 50.0 + 1);
      return static_cast<uint8_t>(std::clamp(v, 1.0, 255.0));
    };
    idx::test_support::WriteTestIndex(dir / "main/IDX_0", files, rec);
    std::string dates, clusters;
    for (size_t d = 0; d < files.size(); ++d) {
      const int64_t id = static_cast<int64_t>(d) + 1;
      idx::TDopValue v;
      if (date_of) {
        v.F = date_of(id);
        if (v.F > 0) dates += idx::EncodeDopSingleRecord('D', id, v);
      }
      if (clust_of) {
        v.I = clust_of(id);
        if (v.I >= 0) clusters += idx::EncodeDopSingleRecord('I', id, v);
      }
    }
    std::vector<std::string> descr;
    if (date_of) {
      dir.Write("main/IDX_0/" + idx::DopIndFileName(kDateType), dates);
      descr.push_back("FEAT_TYPE=61,DT,D");
    }
    if (clust_of) {
      dir.Write("main/IDX_0/" + idx::DopIndFileName(kClustType), clusters);
      descr.push_back("FEAT_TYPE=62,CLID,I");
    }
    if (!descr.empty()) collection::testing::AppendDescr(dir / "main/IDX_0", descr);
    // The collection's feature-name dictionary: the index's own names.
    fs::create_directories(dir / "main/FEATS/g1");
    fs::copy_file(dir / "main/IDX_0/idx_feat_srt.dat", dir / "main/FEATS/g1/feat_idx_name.dat");
    fs::copy_file(dir / "main/IDX_0/idx_feat_srt.spg", dir / "main/FEATS/g1/feat_idx_name.spg");
    dir.Write("main/FEATS/index.txt", "LAST=g1\nMANUAL=0\n");
    fs::create_directories(dir / "prog/BROMMEL");
  }
};

}  // namespace analytics::testing
