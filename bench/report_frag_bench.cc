// Fragments per second of the report's window walk (MakeReportFragments)
// over the 1,000 best documents of each of ten frequent words of the
// benchmark corpus, against Xapian's MSet::snippet on the same documents'
// texts and words, and against a bare loop that reads the same feature
// lists, shift tables and stored texts and does nothing with them:
//   report_frag_bench CORPUS WORK_FOLDER [REPEATS]
// CORPUS is scripts/make_corpus.sh's folder. The index (stored texts, by
// the test index writer) is written into WORK_FOLDER on the first run and
// reused after. Prints one line per side and a JSON summary line.
#include <xapian.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "collection/many_near_searcher.h"
#include "core/console.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "index/doc_data_fields.h"
#include "index/testing/test_index_writer.h"
#include "query/req_tree.h"
#include "reports/report_window_walk.h"
#include "search/near_search_res.h"
#include "views/doc_text.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kWords = 10;
constexpr int32_t kDocsPerWord = 1000;

struct TWord {
  std::string Word;  // CP1251
  int32_t Id = 0;
};

// Every corpus document in path order (the writer's ids 1..N).
std::vector<std::string> CorpusFiles(const fs::path& corpus) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(corpus))
    if (e.is_regular_file() && e.path().filename() != "STAMP") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

bool Cyrillic(const std::string& w) {
  return std::all_of(w.begin(), w.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0xC0 || u == 0xA8 || u == 0xB8;
  });
}

// The index once; the chosen words (Cyrillic, at least five letters, in the
// most documents) kept beside it so later runs need not re-read the corpus.
std::vector<TWord> PrepareIndex(const fs::path& corpus, const fs::path& work) {
  const fs::path list = work / "words.txt";
  if (!fs::exists(list)) {
    fs::remove_all(work / "main");
    idx::test_support::TTestIndexRecord rec;
    rec.StoreText = true;
    rec.StoreShifts = true;
    const double t0 = bench::NowSeconds();
    idx::test_support::WriteTestIndex((work / "main/IDX_0").string(), CorpusFiles(corpus), rec);
    std::fprintf(stderr, "index written in %.1f s\n", bench::NowSeconds() - t0);
    std::vector<std::pair<size_t, std::string>> df;
    for (const auto& [w, id] : rec.Ids) {
      if (w.size() < 5 || !Cyrillic(w)) continue;
      std::set<int64_t> docs;
      for (const auto& o : rec.Occurrences.at(id)) docs.insert(o.DocId);
      df.emplace_back(docs.size(), w);
    }
    std::sort(df.rbegin(), df.rend());
    std::ofstream out(list);
    for (size_t i = 0; i < kWords && i < df.size(); ++i)
      out << df[i].second << ' ' << rec.Ids.at(df[i].second) << ' ' << df[i].first << '\n';
  }
  std::vector<TWord> words;
  std::ifstream in(list);
  std::string w;
  int32_t id = 0;
  size_t n = 0;
  while (in >> w >> id >> n) words.push_back({w, id});
  return words;
}

// Xapian's side: an in-memory database of the documents concerned (UTF-8,
// no stemming, as our words are plain forms) and, per word, the MSet whose
// snippet method then cuts each chosen document's text.
class TXapianSide {
 public:
  void Add(int64_t doc, const std::string& utf8) {
    if (ids_.count(doc)) return;
    Xapian::Document d;
    tg_.set_document(d);
    tg_.index_text(utf8);
    ids_.insert(doc);
    db_.add_document(d);
  }
  Xapian::MSet MSetFor(const std::string& utf8_word) {
    Xapian::Enquire e(db_);
    e.set_query(Xapian::Query(utf8_word));
    return e.get_mset(0, kDocsPerWord);
  }

 private:
  Xapian::WritableDatabase db_{std::string(), Xapian::DB_BACKEND_INMEMORY};
  Xapian::TermGenerator tg_;
  std::set<int64_t> ids_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: report_frag_bench CORPUS WORK_FOLDER [REPEATS]\n");
    return 2;
  }
  core::SetConsoleProgram(false);
  const int reps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const fs::path work = argv[2];
  fs::create_directories(work / "prog/BROMMEL");
  const std::vector<TWord> words = PrepareIndex(argv[1], work);
  core::TStringList ini, conn;
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns((work / "prog/Vostrel.ini").string(), ini, conn, 100,
                                   (work / "main").string(), (work / "prog").string());

  // The 1,000 best documents of each word by our own search, and their
  // stored texts in UTF-8 for Xapian (untimed).
  struct TCase {
    TWord W;
    std::vector<reports::TReportDoc> Docs;
    std::vector<std::string> Utf8;
    std::unique_ptr<query::TReqTree> Rtr;
  };
  std::vector<TCase> cases;
  TXapianSide xap;
  size_t text_bytes = 0, doc_total = 0;
  for (const TWord& w : words) {
    TCase c;
    c.W = w;
    core::TDocIdList ids;
    core::TSingleList ranks;
    const std::string term = "$30_" + std::to_string(w.Id);
    ns.Execute(term, ids, 0, ranks, kDocsPerWord);
    for (int i = 0; i < ids.Count(); ++i) {
      c.Docs.push_back({ids[i], 0, 0, ranks[i]});
      const std::string t =
          views::GetDocText(ns, ids[i], 0, -1, -1, 0, "", nullptr, false, true, false, "");
      text_bytes += t.size();
      c.Utf8.push_back(core::AnsiToUtf8(t));
      xap.Add(ids[i], c.Utf8.back());
    }
    doc_total += c.Docs.size();
    c.Rtr = std::make_unique<query::TReqTree>(std::vector<int32_t>{},
                                              std::vector<std::string>{"AND(" + term + ")", ""});
    cases.push_back(std::move(c));
  }

  reports::TReportParams p;
  // Every chosen document is walked (the product's cap of 10,000 fragments
  // would stop the walk part-way on frequent words).
  p.MaxFragCnt = 100000000;
  size_t frags = 0, frag_bytes = 0;
  auto walk = [&](bool highlight) {
    p.ShowHighligth = highlight;
    frags = frag_bytes = 0;
    for (const TCase& c : cases) {
      reports::TReportFragTable t;
      reports::MakeReportFragments(ns, p, c.Docs, *c.Rtr, nullptr, 0, {c.W.Word}, "", false, t);
      frags += static_cast<size_t>(t.Count());
      for (int32_t i = 0; i < t.Count(); ++i) frag_bytes += t.SLHL[i].size();
    }
  };
  const double ours_ms = bench::Median(reps, [&] { walk(false); });
  const size_t ours_frags = frags, ours_bytes = frag_bytes;
  const double ours_hl_ms = bench::Median(reps, [&] { walk(true); });

  size_t bare_sink = 0;
  const double bare_ms = bench::Median(reps, [&] {
    bare_sink = 0;
    for (const TCase& c : cases)
      for (const reports::TReportDoc& d : c.Docs) {
        if (auto r = ns.GetDocSearchRes(d.DocId, 0, true))
          for (; !r->Eof(); r->Next()) {
            bare_sink += static_cast<size_t>(r->CurrFeat().FeatId);
            while (!r->EofPos()) {
              bare_sink += static_cast<size_t>(r->CurrPos() + r->CurrSent());
              if (!r->NextPos()) break;
            }
          }
        if (auto s = ns.GetDocShift(d.DocId, 0, 0)) bare_sink += 1;
        bare_sink +=
            views::GetDocText(ns, d.DocId, 0, -1, -1, 0, "", nullptr, false, true, false, "")
                .size();
      }
  });

  std::vector<Xapian::MSet> msets;
  for (const TCase& c : cases) msets.push_back(xap.MSetFor(core::AnsiToUtf8(c.W.Word)));
  size_t snippets = 0, snip_bytes = 0;
  const double xap_ms = bench::Median(reps, [&] {
    snippets = snip_bytes = 0;
    for (size_t k = 0; k < cases.size(); ++k)
      for (const std::string& text : cases[k].Utf8) {
        snip_bytes += msets[k].snippet(text).size();
        ++snippets;
      }
  });

  const double mb = static_cast<double>(text_bytes) / 1e6;
  std::printf("words:");
  for (const TWord& w : words) std::printf(" %s", core::AnsiToUtf8(w.Word).c_str());
  std::printf("\n%zu documents, %.1f MB of stored text\n", doc_total, mb);
  std::printf(
      "ours          %9.1f ms  %8zu fragments  %9.0f fragments/s  %8.0f docs/s  %6.1f MB/s\n",
      ours_ms, ours_frags, ours_frags * 1e3 / ours_ms, doc_total * 1e3 / ours_ms,
      mb * 1e3 / ours_ms);
  std::printf(
      "ours, hl      %9.1f ms  %8zu fragments  %9.0f fragments/s  %8.0f docs/s  %6.1f MB/s\n",
      ours_hl_ms, frags, frags * 1e3 / ours_hl_ms, doc_total * 1e3 / ours_hl_ms,
      mb * 1e3 / ours_hl_ms);
  std::printf(
      "xapian        %9.1f ms  %8zu snippets   %9.0f snippets/s   %8.0f docs/s  %6.1f MB/s\n",
      xap_ms, snippets, snippets * 1e3 / xap_ms, doc_total * 1e3 / xap_ms, mb * 1e3 / xap_ms);
  std::printf(
      "bare read     %9.1f ms  (%zu)                                  %8.0f docs/s  %6.1f MB/s\n",
      bare_ms, bare_sink % 10, doc_total * 1e3 / bare_ms, mb * 1e3 / bare_ms);
  std::printf(
      "{\"docs\":%zu,\"text_mb\":%.2f,\"ours_ms\":%.1f,\"ours_hl_ms\":%.1f,\"fragments\":%zu,"
      "\"fragment_bytes\":%zu,\"xapian_ms\":%.1f,\"snippet_bytes\":%zu,\"bare_ms\":%.1f}\n",
      doc_total, mb, ours_ms, ours_hl_ms, ours_frags, ours_bytes, xap_ms, snip_bytes, bare_ms);
  return 0;
}
