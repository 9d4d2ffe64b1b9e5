// Cost of the HTML result page (20 rows in the search page, as a browser
// gets it) against the search that found the rows (the same query answered
// as a bare XML list without row data), and the size of the page:
//   html_page_bench MAIN_FOLDER QUERY [REPEATS]
// MAIN_FOLDER holds IDX_<n> folders; QUERY is in the internal operator
// language, e.g. "$30_3". Prints one JSON line.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_timing.h"
#include "collection/many_near_searcher.h"
#include "core/console.h"
#include "core/string_list.h"
#include "query/execute.h"
#include "reports/doc_attributes.h"
#include "views/search_page.h"
#include "views/snippet.h"

namespace {

std::string Run(collection::TManyNearSearcher& ns, const std::string& query, const char* show,
                const query::TExecServices* sv) {
  core::TStringList params;
  params.Add("doccnt=20");
  params.Add(std::string("show=") + show);
  query::TExecArgs a;
  a.Query = query;
  a.ShowFlag = show;
  a.SnipLen = 200;
  a.ParamSL = &params;
  return query::Execute(ns, a, sv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: html_page_bench MAIN_FOLDER QUERY [REPEATS]\n");
    return 2;
  }
  core::SetConsoleProgram(false);
  const int reps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  const std::string prog = std::filesystem::temp_directory_path() / "html_page_bench_prog";
  std::filesystem::create_directories(prog);
  core::TStringList conn, ini;
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns("", ini, conn, 20, argv[1], prog);
  query::TExecServices sv;
  sv.DocZgl = [&ns](int64_t id) { return reports::GetDocZgl(ns, id, {}); };
  sv.DocSrc = [&ns](int64_t id) { return reports::GetDocSrc(ns, id, {}); };
  sv.DocDate = [&ns](int64_t id) { return reports::GetDocDate(ns, id, {}); };
  sv.DocSnippet = [&ns](int64_t id, int32_t zone, int32_t pos, int32_t len,
                        const core::TStringList* feats, int32_t snip_len) {
    return views::GetDocSnippet(ns, id, zone, pos, len, feats, snip_len);
  };
  sv.ReqPageText = [&ns](const core::TStringList* p, const std::string& basket) {
    return views::GetReqPageText(ns, p, basket);
  };
  std::string page;
  const double search_ms = bench::Median(reps, [&] { Run(ns, argv[2], "xml", nullptr); });
  const double page_ms = bench::Median(reps, [&] { page = Run(ns, argv[2], "html", &sv); });
  std::printf(
      "{\"search_ms\":%.3f,\"html_page_ms\":%.3f,\"assembly_ms\":%.3f,"
      "\"assembly_to_search\":%.3f,\"page_bytes\":%zu}\n",
      search_ms, page_ms, page_ms - search_ms, (page_ms - search_ms) / search_ms, page.size());
  return 0;
}
