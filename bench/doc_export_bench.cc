// The search server's zip export and feature dump over a collection folder
// (IDX_<n> folders, texts stored), timed here; builder_modes.sh times the
// peers (Info-ZIP zip over the same texts, cat of "idx_feat_docs.dat") and
// prints the ratios.
//   doc_export_bench MAIN_FOLDER OUT_FOLDER [FEAT_TYPE]
// Prints one JSON line per step: every document exported into the
// "_hdr/_pre/_htm.zip" sets of OUT_FOLDER (documents, seconds), and
// ExportFeatsOrderByIdFast of FEAT_TYPE (default SLF; "-" for none) as the
// dump of every posting and as the feature list with its documents (lines,
// bytes, seconds); each the best of three.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/best_of.h"
#include "collection/many_near_searcher.h"
#include "core/console.h"
#include "core/string_list.h"
#include "views/doc_export.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: doc_export_bench MAIN_FOLDER OUT_FOLDER [FEAT_TYPE]\n");
    return 2;
  }
  core::SetConsoleProgram(false);
  const std::string main_dir = argv[1], out_dir = argv[2];
  const std::string feat_type = argc > 3 ? argv[3] : "SLF";
  const std::string prog = std::filesystem::temp_directory_path() / "doc_export_bench_prog";
  std::filesystem::create_directories(prog);
  core::TStringList ini, conn;
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns("", ini, conn, 100, main_dir, prog);
  int32_t docs = 0;
  const double export_s = bench::BestOfThreeSeconds([&] {
    std::filesystem::remove_all(out_dir);
    std::filesystem::create_directories(out_dir);
    docs = views::ExportDocToZipAll(ns, out_dir);
  });
  std::printf("{\"step\":\"export\",\"docs\":%d,\"seconds\":%.3f}\n", docs, export_s);
  std::fflush(stdout);
  if (feat_type == "-") return 0;
  const int32_t ft = ns.GetFeatTypeId(feat_type);
  if (ft < 0) {
    std::fprintf(stderr, "no feature type %s\n", feat_type.c_str());
    return 1;
  }
  for (const bool dump : {true, false}) {
    int64_t lines = 0, bytes = 0;
    const double s = bench::BestOfThreeSeconds([&] {
      lines = bytes = 0;
      views::ExportFeatsOrderByIdFast(ns, ft, feat_type, "", true, -1, 2147483647, -1, INT64_MAX,
                                      dump, [&](const std::string& line) {
                                        ++lines;
                                        bytes += static_cast<int64_t>(line.size()) + 1;
                                      });
    });
    std::printf("{\"step\":\"%s\",\"lines\":%lld,\"bytes\":%lld,\"seconds\":%.3f}\n",
                dump ? "feats_dump" : "feats_list", static_cast<long long>(lines),
                static_cast<long long>(bytes), s);
  }
  return 0;
}
