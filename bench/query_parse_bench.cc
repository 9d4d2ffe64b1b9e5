// CreateReqNL per query over the 8,000 queries of the shared benchmark sets
// (../shared/bench/peer_queries.py; TERM, AND2, AND3 as plain words, OR3
// with OR, PHRASE2 with "&", NEAR8 as a window operator, ANDNOT with NOT)
// against _ProcessMorph of the same word texts alone, measured in the same
// run (best of three passes). The parser calls the morphology for every
// word run, so its own share is (parse - morph) / parse.
//
//   query_parse_bench [QUERY_DIR]   (default /tmp/peerbench/queries)
//
// The real morph.so and dictionaries come from VOSTREL_DICTS (or build/dicts).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/string_list.h"
#include "query/query_parser.h"

namespace {

namespace fs = std::filesystem;

struct Query {
  std::string text;   // operator-word language, CP1251
  std::string words;  // the same words alone, CP1251
};

std::vector<Query> LoadQueries(const std::string& dir) {
  std::vector<Query> out;
  for (const char* set :
       {"term", "and2_rare_freq", "and2_freq_freq", "and3", "or3", "phrase2", "near8", "and_not"}) {
    std::ifstream in(dir + "/" + set + ".txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string op, w;
      std::vector<std::string> ws;
      ls >> op;
      while (ls >> w) ws.push_back(core::Utf8ToAnsi(w));
      if (ws.empty()) continue;
      Query q;
      for (size_t i = 0; i < ws.size(); ++i) q.words += (i ? " " : "") + ws[i];
      if (op == "OR3") {
        for (size_t i = 0; i < ws.size(); ++i) q.text += (i ? " OR " : "") + ws[i];
      } else if (op == "PHRASE2") {
        q.text = ws[0] + " & " + ws[1];
      } else if (op == "NEAR8") {
        q.text = "INWIN8(" + q.words + ")";
      } else if (op == "ANDNOT") {
        q.text = ws[0] + " NOT " + ws[1];
      } else {
        q.text = q.words;
      }
      out.push_back(q);
    }
  }
  return out;
}

template <class F>
double BestOfThree(F&& f) {
  double best = 1e100;
  for (int pass = 0; pass < 3; ++pass) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp/peerbench/queries";
  const std::vector<Query> queries = LoadQueries(dir);
  if (queries.empty()) {
    std::cerr << "no queries in " << dir
              << ": run ../shared/bench/peer_corpus.py and peer_queries.py\n";
    return 2;
  }
  const char* env = std::getenv("VOSTREL_DICTS");
  const std::string dicts = env != nullptr ? env : std::string(VOSTREL_SOURCE_DIR) + "/build/dicts";
  core::TPelgorDic morph("/", MORPH_SO_DIR, dicts);
  if (morph.Open() != 0) {
    std::cerr << "cannot open the morphology library with " << dicts << "\n";
    return 2;
  }
  const fs::path tmp =
      fs::temp_directory_path() / ("query_parse_bench." + std::to_string(::getpid()));
  fs::create_directories(tmp / "main");
  fs::create_directories(tmp / "prog/BROMMEL");
  double parse = 0, alone = 0, parse_morph = 0;
  size_t out_bytes = 0, calls = 0;
  {
    core::TStringList ini, conn;
    collection::TManyNearSearcher ns((tmp / "prog/Vostrel.ini").string(), ini, conn, 100,
                                     (tmp / "main").string(), (tmp / "prog").string());
    query::TQueryParser parser(ns);
    query::TReqArgs args;
    args.SoftOrCoef = 0.5;
    // The morphology time spent inside the parse (the parser calls it once
    // per word run, so more often than once per query).
    double in_morph = 0;
    size_t morph_calls = 0;
    const core::TMorphSLProc mf = morph.AsCallback();
    args.MF = [&](const core::TStringList* in, core::TStringList* plm, core::TStringList* sts,
                  core::TStringList* ref) {
      const auto t0 = std::chrono::steady_clock::now();
      const int32_t r = mf(in, plm, sts, ref);
      in_morph += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ++morph_calls;
      return r;
    };
    parse = BestOfThree([&] {
      out_bytes = 0;
      in_morph = 0;
      morph_calls = 0;
      for (const Query& q : queries) {
        int32_t words = 0;
        std::string trans;
        out_bytes += parser.CreateReqNL(q.text, args, words, trans).size();
      }
      parse_morph = in_morph;
      calls = morph_calls;
    });
    alone = BestOfThree([&] {
      for (const Query& q : queries) {
        core::TStringList in, plm;
        in.SetText(q.words);
        (void)morph.MorphPLMSLProc(&in, &plm, nullptr, nullptr);
      }
    });
  }
  fs::remove_all(tmp);
  const double n = static_cast<double>(queries.size());
  std::cout << queries.size() << " queries (" << out_bytes << " bytes of operator text)\n"
            << "CreateReqNL:   " << parse / n * 1e6 << " us/query\n"
            << "_ProcessMorph: " << alone / n * 1e6 << " us/query\n"
            << "ratio parse/morph " << parse / alone << "\n"
            << "inside the parse: " << calls << " morphology calls, " << parse_morph / n * 1e6
            << " us/query; parser's own share " << (parse - parse_morph) / parse * 100 << "%\n";
  return 0;
}
