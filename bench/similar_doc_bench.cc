// The similar-document request against Xapian's "more like this", and the
// historical note's grouping of dated hits against a bare sort:
//   similar_doc_bench [PICKS] [HITS]
// 1. Every sample document is indexed with its words as lemmas ranked by
//    tf-idf; for PICKS (1,000) documents drawn at random the request is
//    built (GetSimilarDocReq, 20 lemmas) and run (the best 10 of a soft OR
//    needing 2 of them). The peer (similar_doc_peer.py, python3-xapian)
//    indexes the same words, and per document takes it as the relevance
//    set, expands it to 30 terms and runs their OR for the best 10.
//    Printed: time per document, how often the document itself comes
//    first, and the overlap of the two top-10 lists.
// 2. HITS (10^5) documents in ascending id with random dates over three
//    years are grouped at the default delta (GroupHistDocs) and, as the
//    bare peer, their dates alone are sorted.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "analytics/exec_query.h"
#include "analytics/historical_note.h"
#include "analytics/similar_doc_req.h"
#include "bench_timing.h"
#include "collection/many_near_searcher.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "search/near_search_res.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e :
       fs::directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + folder))
    if (e.is_regular_file()) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string ReadFile(const std::string& fn) {
  std::string s;
  if (FILE* f = std::fopen(fn.c_str(), "rb")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int picks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int hits = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
  core::testing::TempDir dir;
  std::vector<std::string> files;
  for (const char* f :
       {"fortunes", "debian-faq", "developers-reference", "maint-guide", "manpages"})
    for (const std::string& x : Files(f)) files.push_back(x);

  // tf-idf ranks of the words, as the pipeline gives lemmas.
  std::vector<std::map<std::string, int>> tf(files.size());
  std::map<std::string, int> df;
  for (size_t d = 0; d < files.size(); ++d) {
    for (const auto& w : idx::test_support::SplitTestText(ReadFile(files[d]))) ++tf[d][w.Word];
    for (const auto& [w, n] : tf[d]) ++df[w];
  }
  const double n_docs = static_cast<double>(files.size());
  idx::test_support::TTestIndexRecord rec;
  rec.FeatType = 10;
  rec.FeatTypeName = "LEM";
  rec.DocRankOf = [&](const std::string& w, int64_t doc) -> uint8_t {
    const auto& m = tf[static_cast<size_t>(doc - 1)];
    const auto it = m.find(w);
    if (it == m.end()) return 1;
    return static_cast<uint8_t>(
        std::clamp(std::sqrt(static_cast<double>(it->second)) * std::log(n_docs / df.at(w)) * 20.0,
                   1.0, 255.0));
  };
  idx::test_support::WriteTestIndex(dir / "main/IDX_0", files, rec);
  fs::create_directories(dir / "prog/BROMMEL");
  core::TStringList ini, conn;
  ini.Add("SaveQueryPath=" + (dir / "sq"));
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns(dir / "prog/Vostrel.ini", ini, conn, 100, dir / "main",
                                   dir / "prog");
  ns.SetNearAlpha(0.1);
  ns.SetTfIdfAlpha(0.9);

  std::mt19937 rng(72);
  std::vector<int64_t> pick;
  for (int i = 0; i < picks; ++i)
    pick.push_back(1 + static_cast<int64_t>(rng() % static_cast<uint32_t>(files.size())));

  // The query layer's part: lemma names to numbers, in a soft OR needing
  // two of the twenty.
  const std::regex lem("/LEM=\"((?:[^\"]|\"\")*)\"");
  analytics::TExecQueryArgs args;
  args.CalcNear = true;
  args.Translate = [&](const std::string& q, bool, core::TStringList&) {
    std::string out = "SOFT_OR(0.9";
    for (std::sregex_iterator it(q.begin(), q.end(), lem), end; it != end; ++it)
      out += ", $10_" + std::to_string(rec.Ids.at((*it)[1].str()));
    return out + ")";
  };
  std::vector<std::vector<int64_t>> ours(pick.size());
  int self_first = 0;
  const double t0 = bench::NowSeconds();
  for (size_t i = 0; i < pick.size(); ++i) {
    core::TStringList p;
    p.Add("doc_ids=" + std::to_string(pick[i]));
    const std::string req = analytics::GetSimilarDocReq(ns, p);
    for (auto r = analytics::GetExecQuery(ns, req, 10, args); !r->Eof(); r->Next(0))
      ours[i].push_back(r->GetCurrDoc()->DocId);
    self_first += !ours[i].empty() && ours[i][0] == pick[i];
  }
  const double ours_ms = (bench::NowSeconds() - t0) * 1000 / static_cast<double>(pick.size());

  // The peer, over the same words and picks.
  const std::string docs_fn = dir.Write("docs.txt", "");
  {
    std::string words;
    for (const auto& m : tf) {
      for (const auto& [w, n] : m)
        for (int k = 0; k < n; ++k) words += w + " ";
      words += "\n";
    }
    dir.Write("docs.txt", words);
    std::string ids;
    for (int64_t id : pick) ids += std::to_string(id) + "\n";
    dir.Write("picks.txt", ids);
  }
  const std::string cmd = "/usr/bin/python3 " + std::string(VOSTREL_SOURCE_DIR) +
                          "/bench/similar_doc_peer.py " + (dir / "docs.txt") + " " +
                          (dir / "picks.txt") + " " + (dir / "xapian") + " " + (dir / "peer.txt");
  const int rc = std::system(cmd.c_str());
  std::vector<std::vector<int64_t>> theirs;
  double peer_ms = 0;
  int peer_self = 0;
  {
    core::TStringList lines;
    lines.SetText(ReadFile(dir / "peer.txt"));
    for (int i = 0; i < lines.Count(); ++i) {
      if (i == 0) {
        peer_ms = std::atof(lines[0].c_str());
        continue;
      }
      std::vector<int64_t> row;
      core::TStringList items;
      items.SetDelimitedText(lines[i]);
      for (int k = 0; k < items.Count(); ++k) row.push_back(std::atoll(items[k].c_str()));
      theirs.push_back(row);
    }
  }
  double overlap = 0;
  for (size_t i = 0; i < theirs.size() && i < ours.size(); ++i) {
    peer_self += !theirs[i].empty() && theirs[i][0] == pick[i];
    const std::set<int64_t> a(ours[i].begin(), ours[i].end());
    size_t both = 0;
    for (int64_t d : theirs[i]) both += a.count(d);
    overlap += static_cast<double>(both) / 10.0;
  }
  std::printf("collection: %zu documents, %zu lemmas; %d picks\n", files.size(), rec.Ids.size(),
              picks);
  std::printf("similar request + run (20 lemmas, top 10): %8.3f ms/doc  self first %5.1f%%\n",
              ours_ms, 100.0 * self_first / picks);
  if (rc == 0 && !theirs.empty())
    std::printf(
        "Xapian more like this (30 terms, top 10):  %8.3f ms/doc  self first %5.1f%%  "
        "top-10 overlap %5.1f%%\n",
        peer_ms, 100.0 * peer_self / picks, 100.0 * overlap / theirs.size());
  else
    std::printf("Xapian peer did not run (python3-xapian missing?)\n");

  // Grouping of dated hits: three years of dates (most hits merge into
  // the day's entry, whose near list grows), and dates spread wide enough
  // that every hit opens an entry (the tree alone).
  for (const double span : {3.0 * 365, 3.0 * hits}) {
    std::vector<analytics::THistDoc> docs;
    std::uniform_real_distribution<double> day(44000, 44000 + span);
    for (int i = 0; i < hits; ++i) docs.push_back({i + 1, day(rng), 0.5});
    size_t entries = 0;
    const double group_ms =
        bench::Median(5, [&] { entries = analytics::GroupHistDocs(docs, 0.5).size(); });
    const double sort_ms = bench::Median(5, [&] {
      std::vector<double> d;
      d.reserve(docs.size());
      for (const auto& x : docs) d.push_back(x.Date);
      std::sort(d.begin(), d.end());
    });
    std::printf(
        "grouping %d dated hits over %6.0f days (%6zu entries): %8.3f ms  bare sort "
        "%8.3f ms  ratio %5.2f\n",
        hits, span, entries, group_ms, sort_ms, group_ms / sort_ms);
  }
  return 0;
}
