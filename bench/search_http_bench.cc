// Times the search over a collection of several index folders, in process
// (the collection object's search with a ten-document XML list) and over
// HTTP against a running VostrelCns2 (the same lists, several connections at
// a time), on the peer benchmark's query sets (../shared/bench), counts
// checked against Xapian's exact counts (search_http.sh runs it all).
//
//   search_http_bench index MAIN_DIR FILES_DIR PARTS
//       writes PARTS index folders MAIN_DIR/IDX_<k> from every FILES_DIR/*.txt
//       in name order (ids 1..N over all folders, shared feature numbers).
//   search_http_bench query MAIN_DIR QUERY_DIR SET[,SET...] PORT CONNS [EXTRA]
//       EXTRA: more request parameters for the HTTP requests ("&save_query=1").
// Prints one JSON line per set and way (in process, http).
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/operator_text.h"
#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "index/feat_find_index.h"
#include "index/testing/test_index_writer.h"
#include "index/text/web_text.h"
#include "query/execute.h"

namespace {

namespace fs = std::filesystem;

int Index(const std::string& main, const std::string& files_dir, int parts) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(files_dir))
    if (e.path().extension() == ".txt") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  idx::test_support::TTestIndexRecord rec;
  const size_t per = (files.size() + parts - 1) / parts;
  const double t0 = bench::NowSeconds();
  for (int k = 0; k < parts; ++k) {
    const size_t b = std::min(files.size(), per * k), e = std::min(files.size(), per * (k + 1));
    rec.FirstDocId = static_cast<idx::TDocId>(b) + 1;
    idx::test_support::WriteTestIndex(
        main + "/IDX_" + std::to_string(k),
        std::vector<std::string>(files.begin() + b, files.begin() + e), rec);
  }
  std::printf("{\"engine\": \"vostrel\", \"docs\": %zu, \"parts\": %d, \"seconds\": %.1f}\n",
              files.size(), parts, bench::NowSeconds() - t0);
  return 0;
}

struct Stats {
  double qps = 0, p50 = 0, p99 = 0;
  double agree = -1;
};

Stats Summarise(std::vector<double> lat, double wall, size_t agree, size_t counted) {
  Stats s;
  std::sort(lat.begin(), lat.end());
  const size_t n = lat.size();
  s.qps = n / wall;
  s.p50 = lat[(n - 1) / 2];
  s.p99 = lat[std::min(n - 1, (n * 99 + 99) / 100 - 1)];
  if (counted > 0) s.agree = static_cast<double>(agree) / static_cast<double>(counted);
  return s;
}

void Print(const std::string& set, const char* way, int conns, const Stats& s) {
  std::printf(
      "{\"engine\": \"vostrel\", \"set\": \"%s\", \"way\": \"%s\", \"conns\": %d, \"qps\": %.1f, "
      "\"p50_us\": %.1f, \"p99_us\": %.1f, \"counts_agree_with_xapian\": %.3f}\n",
      set.c_str(), way, conns, s.qps, s.p50, s.p99, s.agree);
  std::fflush(stdout);
}

long long FullCount(const std::string& xml) {
  static const std::regex re(" fullcount=\"(\\d+)\"");
  std::smatch m;
  return std::regex_search(xml, m, re) ? std::stoll(m[1]) : -1;
}

int Query(const std::string& main, const std::string& qdir, const std::string& set_list, int port,
          int conns, const std::string& extra) {
  // Names are looked up in the folders' name files (shared numbers).
  std::vector<std::unique_ptr<idx::TFeatFindIndex>> names;
  for (int k = 0; fs::exists(main + "/IDX_" + std::to_string(k)); ++k) {
    const std::string d = main + "/IDX_" + std::to_string(k);
    names.push_back(std::make_unique<idx::TFeatFindIndex>(d + "/idx_feat_srt.spg",
                                                          d + "/idx_feat_srt.dat", "", false));
  }
  const std::string prog = main + "/../bench_prog";
  fs::create_directories(prog + "/BROMMEL");
  core::TStringList ini, conn;
  // The in-process search runs as the server does (OneUserThreadCount).
  if (const char* w = std::getenv("WORKERS")) ini.Add(std::string("OneUserThreadCount=") + w);
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns(prog + "/Vostrel.ini", ini, conn, 10, main, prog);

  std::stringstream sets(set_list);
  for (std::string set; std::getline(sets, set, ',');) {
    std::ifstream in(qdir + "/" + set + ".txt");
    if (!in) {
      std::fprintf(stderr, "no query set %s\n", set.c_str());
      return 1;
    }
    // The words of each line; the in-process search looks them up inside
    // its timer, as Xapian looks up its terms.
    std::vector<std::vector<std::string>> lines;
    for (std::string line; std::getline(in, line);) {
      std::istringstream ls(line);
      std::vector<std::string> words;
      for (std::string w; ls >> w;) words.push_back(w);
      if (!words.empty()) lines.push_back(std::move(words));
    }
    auto operator_text = [&](const std::vector<std::string>& words) {
      std::vector<std::string> terms;
      for (size_t k = 1; k < words.size(); ++k) {
        int32_t id = -1;
        for (auto& n : names)
          if (id < 0) id = n->FindFeat(core::Utf8ToAnsi(words[k]), 30);
        terms.push_back("$30_" + std::to_string(id < 0 ? 0 : id));
      }
      return bench::OperatorText(words[0], terms);
    };
    std::vector<long long> xapian;
    std::ifstream counts(qdir + "/" + set + ".counts");
    for (long long c; counts >> c;) xapian.push_back(c);

    // In process: one thread, the collection object's search and XML list.
    core::TStringList params;
    params.Add("doccnt=10");
    auto run = [&](const std::string& t) {
      query::TExecArgs a;
      a.Query = t;
      a.ShowFlag = "xml";
      a.ParamSL = &params;
      return query::Execute(ns, a);
    };
    for (const auto& l : lines) (void)run(operator_text(l));  // warm-up
    std::vector<double> lat;
    size_t agree = 0;
    double w0 = bench::NowSeconds();
    for (size_t i = 0; i < lines.size(); ++i) {
      const double a = bench::NowSeconds();
      const std::string xml = run(operator_text(lines[i]));
      lat.push_back((bench::NowSeconds() - a) * 1e6);
      if (i < xapian.size() && FullCount(xml) == xapian[i]) ++agree;
    }
    Print(set, "in_process", 1,
          Summarise(lat, bench::NowSeconds() - w0, agree, std::min(lines.size(), xapian.size())));

    // Over HTTP: conns clients at a time, the operator texts with the ids
    // (the server's own word look-up is that of the user language, with
    // lemmas: another search).
    std::vector<std::string> targets;
    for (const auto& l : lines)
      targets.push_back("/?req=" + idx::URLEncode(operator_text(l)) + "&show=xml&doccnt=10" +
                        extra);
    std::atomic<size_t> next{0};
    std::atomic<size_t> ok{0};
    std::mutex mu;
    lat.clear();
    w0 = bench::NowSeconds();
    std::vector<std::thread> th;
    for (int c = 0; c < conns; ++c)
      th.emplace_back([&] {
        httplib::Client cl("127.0.0.1", port);
        cl.set_keep_alive(true);
        std::vector<double> mine;
        size_t good = 0;
        for (size_t i; (i = next++) < targets.size();) {
          const double a = bench::NowSeconds();
          auto r = cl.Get(targets[i]);
          mine.push_back((bench::NowSeconds() - a) * 1e6);
          if (r && i < xapian.size() && FullCount(r->body) == xapian[i]) ++good;
        }
        std::lock_guard<std::mutex> l(mu);
        lat.insert(lat.end(), mine.begin(), mine.end());
        ok += good;
      });
    for (auto& t : th) t.join();
    Print(set, "http", conns,
          Summarise(lat, bench::NowSeconds() - w0, ok, std::min(targets.size(), xapian.size())));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "index")
    return Index(argv[2], argv[3], std::stoi(argv[4]));
  if ((argc == 7 || argc == 8) && std::string(argv[1]) == "query")
    return Query(argv[2], argv[3], argv[4], std::stoi(argv[5]), std::stoi(argv[6]),
                 argc == 8 ? argv[7] : "");
  std::fputs(
      "Usage: search_http_bench index MAIN_DIR FILES_DIR PARTS\n"
      "       search_http_bench query MAIN_DIR QUERY_DIR SET[,SET...] PORT CONNS [EXTRA]\n",
      stderr);
  return 2;
}
