// nsquery: a test and benchmark tool that runs queries of the operator
// language over one index folder (not part of the search service).
//   nsquery INDEX_FOLDER feature TYPE NAME   the feature id "TYPE_NUMBER"
//   nsquery INDEX_FOLDER execute "TEXT"      the XML list of the best documents
//   nsquery INDEX_FOLDER ids "TEXT"          every matching id, ascending
//   nsquery INDEX_FOLDER bench QUERIES_FILE  one line per query: ms, count, text
// Names and texts are UTF-8 on the command line.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/cp1251.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "index/feat_find_index.h"
#include "search/near_searcher.h"

namespace {

constexpr char kUsage[] =
    "Usage: nsquery INDEX_FOLDER feature TYPE NAME\n"
    "       nsquery INDEX_FOLDER execute \"TEXT\"\n"
    "       nsquery INDEX_FOLDER ids \"TEXT\"\n"
    "       nsquery INDEX_FOLDER bench QUERIES_FILE\n"
    "A test and benchmark tool: runs queries of the operator language over one\n"
    "index folder. Names and query texts are given in UTF-8.\n";

int Feature(const std::string& dir, const std::string& type_text, const std::string& name) {
  const int32_t type = core::StrToInt(type_text);
  const std::string names = dir + "/idx_feat_srt.dat";
  const std::string spg = dir + "/idx_feat_srt.spg";
  std::unique_ptr<idx::TFeatFindIndex> fi =
      core::FileExists(spg) ? std::make_unique<idx::TFeatFindIndex>(spg, names, "", false)
                            : std::make_unique<idx::TFeatFindIndex>(names, "", false);
  const int32_t id = fi->FindFeat(core::Utf8ToAnsi(name), type);
  if (id >= 0) std::printf("%d_%d\n", type, id);
  return 0;
}

// Runs one query to its end; returns the number of documents.
int64_t Drain(search::TNearSearcher& s, const std::string& text, bool print) {
  auto r = s.Exec(core::Utf8ToAnsi(text), "", false, false, false, false, false, false, 0, 0, 0, 0,
                  0, nullptr, false);
  int64_t n = 0;
  if (!r) return 0;
  for (r->First(); !r->Eof(); r->Next(0)) {
    ++n;
    if (print) std::printf("%lld\n", static_cast<long long>(r->GetCurrDoc()->DocId));
  }
  return n;
}

// A folder opens as a stream that yields nothing: the queries file must be
// a file, checked before the index is opened.
bool QueriesFileReadable(const std::string& file) {
  std::error_code ec;
  std::ifstream in(file);
  if (std::filesystem::is_regular_file(file, ec) && in) return true;
  std::fprintf(stderr, "nsquery: cannot read the queries file %s\n", file.c_str());
  return false;
}

int Bench(search::TNearSearcher& s, const std::string& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto t0 = std::chrono::steady_clock::now();
    const int64_t n = Drain(s, line, false);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f\t%lld\t%s\n", ms, static_cast<long long>(n), line.c_str());
  }
  if (in.bad()) {
    std::fprintf(stderr, "nsquery: reading %s failed\n", file.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string mode = argv[2];
  try {
    if (mode == "feature") {
      if (argc != 5) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      return Feature(dir, argv[3], argv[4]);
    }
    if (mode != "execute" && mode != "ids" && mode != "bench") {
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (mode == "bench" && !QueriesFileReadable(argv[3])) return 1;
    search::TNearSearcher s(dir, "", false);
    if (mode == "execute") {
      std::fputs(s.Execute(core::Utf8ToAnsi(argv[3]), "", false, false, false, false).c_str(),
                 stdout);
    } else if (mode == "ids") {
      Drain(s, argv[3], true);
    } else {
      return Bench(s, argv[3]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nsquery: %s\n", e.what());
    return 1;
  }
  return 0;
}
