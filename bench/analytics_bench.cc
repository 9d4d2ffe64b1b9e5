// The analytic operations against the bare loops under them, on a
// collection written from every sample document (words as terms with
// ranks, two indexes):
//   analytics_bench [REPEATS]
// Prints one line per figure: the median time of each side and their ratio.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "analytics/exec_query.h"
#include "analytics/request_terms.h"
#include "bench_timing.h"
#include "collection/many_near_searcher.h"
#include "collection/rubricator.h"
#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/doc_data_fields.h"
#include "index/testing/test_index_writer.h"
#include "reports/doc_attributes.h"
#include "search/near_search_res.h"
#include "views/doc_text.h"

namespace {

namespace fs = std::filesystem;

using bench::Median;

// A bare time of zero prints a ratio of 0.00 instead of dividing by it.
void Report(const char* what, double ours, double bare) {
  std::printf("%-58s %10.3f ms  bare %10.3f ms  ratio %6.2f\n", what, ours, bare,
              bare > 0 ? ours / bare : 0.0);
}

// Directory iteration has no defined order; sorting hands the index writer the same sequence on
// every run.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e :
       fs::directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample/" + folder))
    out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that isn't a number reads as 0 and is raised to one repeat.
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  core::testing::TempDir dir;
  idx::test_support::TTestIndexRecord rec;
  // The queries below spell this type out as "$20_" and "20_", so a change here must be made there
  // too.
  rec.FeatType = 20;
  rec.FeatTypeName = "TERM";
  // The rank is the word's byte length times 9, reduced to 8 bits: 5 bytes give 45, while 29 bytes
  // give 261, which wraps to 5.
  rec.RankOf = [](const std::string& w) -> uint8_t { return static_cast<uint8_t>(w.size() * 9); };
  rec.StoreText = true;  // for the fragments
  std::vector<std::string> a = Files("fortunes"), b;
  for (const char* f : {"debian-faq", "developers-reference", "maint-guide", "manpages"})
    for (const std::string& x : Files(f)) b.push_back(x);
  idx::test_support::WriteTestIndex(dir / "main/IDX_0", a, rec);
  // Starts the second index at its own id range, so the two don't overlap while the first has at
  // most 10,000 documents. The later sections address these documents as 10001 + i.
  rec.FirstDocId = 10001;
  idx::test_support::WriteTestIndex(dir / "main/IDX_1", b, rec);
  fs::create_directories(dir / "prog/BROMMEL");
  core::TStringList ini, conn;
  ini.Add("SaveQueryPath=" + (dir / "sq"));
  ini.Add("DocZglField=TITLE");
  ini.Add("DocDateBegStr=<title>");
  ini.Add("DocDateEndStr=</title>");
  conn.Add("KEX=localhost:1");
  collection::TManyNearSearcher ns(dir / "prog/Vostrel.ini", ini, conn, 100, dir / "main",
                                   dir / "prog");
  std::printf("collection: %d + %d documents, %zu terms\n", static_cast<int>(a.size()),
              static_cast<int>(b.size()), rec.Ids.size());

  // Saving a query: the walk plus the save against the walk alone.
  std::string q = "OR(";
  int n = 0;
  // Joins up to 40 words of at most two bytes, short ones being likely to occur in many documents.
  // The counter also places the commas: ids 7 and 9 give "OR($20_7, $20_9)".
  for (const auto& [w, id] : rec.Ids)
    if (w.size() <= 2 && n < 40) q += (n++ ? ", $20_" : "$20_") + std::to_string(id);
  q += ")";
  int64_t docs = 0;
  const double walk = Median(reps, [&] {
    // Reset inside the timed body, so repeats don't add up and the printed figure is that of one
    // walk.
    docs = 0;
    for (auto r = analytics::GetExecQuery(ns, q, 0, {}); !r->Eof(); r->Next(0)) ++docs;
  });
  std::string id;
  // Keeps the id of the last repeat, whose file is read back below to get a realistic payload for
  // the write comparison.
  const double save = Median(reps, [&] { id = analytics::GetExecQueryId(ns, q, false, {}); });
  std::printf("query of %lld documents\n", static_cast<long long>(docs));
  Report("GetExecQueryId / GetExecQuery(0) + walk", save, walk);
  const std::string bytes =
      core::testing::ReadFile(collection::SavedQueryFile(ns.FSaveQueryPath, id));
  const std::string plain = dir / "plain.bin";
  // Every repeat truncates and rewrites one file, and the fsync makes the disk part of the
  // measured time.
  const double raw = Median(reps, [&] {
    const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed write is only reported; the timing carries on.
    if (::write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
    ::fsync(fd);
    ::close(fd);
  });
  // Each repeat reserves an id of its own before writing, so the reservation is part of the
  // measured cost.
  const double saved = Median(reps, [&] {
    const std::string sid = collection::ReserveQueryId(ns.FSaveQueryPath);
    core::WriteFileAtomic(collection::SavedQueryFile(ns.FSaveQueryPath, sid), bytes);
  });
  std::printf("saved query: %zu bytes\n", bytes.size());
  Report("reserve + write saved bytes / plain write + fsync", saved, raw);

  // Rubricator of 50,000 one-line items against reading the lines.
  std::string text = "<rubricator name=\"big\">\n";
  // The show_order values run from 0 to 96 and start again, so items 0 and 97 share one and the
  // items don't arrive sorted by it.
  for (int i = 0; i < 50000; ++i)
    text += "<item name=\"R" + std::to_string(i) + "\" show_order=\"" + std::to_string(i % 97) +
            "\">word" + std::to_string(i) + "</item>\n";
  text += "</rubricator>\n";
  const double lines = Median(reps, [&] {
    core::TStringList sl;
    sl.SetText(text);
  });
  // Reads the lines again inside the timed body, so the ratio is the whole load over its reading
  // part.
  const double rub = Median(reps, [&] {
    core::TStringList sl;
    sl.SetText(text);
    collection::TRubricator r(sl);
  });
  Report("TRubricator of 50,000 items / reading the lines", rub, lines);

  // Attributes of 1,000 documents against one stored-field read each.
  std::vector<int64_t> ids;
  // Alternates between the two indexes: i = 0 gives 10001, i = 1 gives 2, i = 2 gives 10003. The
  // remainders repeat, so the 1,000 reads touch 227 different documents. Both moduli must stay
  // within the number of sample documents in their index.
  for (int i = 0; i < 1000; ++i) ids.push_back(i % 2 ? 1 + i % 286 : 10001 + i % 168);
  const double bare_fields = Median(reps, [&] {
    for (int64_t d : ids) (void)ns.GetDocDataFields(d)->GetTitleStr(0);
  });
  // Three attribute calls per document stand against one stored-field read, so the ratio covers
  // all three together.
  const double attrs = Median(reps, [&] {
    for (int64_t d : ids) {
      (void)reports::GetDocZgl(ns, d, "");
      (void)reports::GetDocDate(ns, d, "");
      (void)reports::GetDocSrc(ns, d, "");
    }
  });
  Report("GetDocZgl+GetDocDate+GetDocSrc / GetDocDataFields, 1,000 ids", attrs, bare_fields);

  // Similar-document requests against walking the same feature lists.
  for (int cnt : {1, 10, 100}) {
    std::string list;
    // Takes odd ids from the first index, with a trailing comma: a count of 3 would give "1,3,5,".
    // The largest count reaches id 199, and the bare walk visits the same ids.
    for (int i = 0; i < cnt; ++i) list += std::to_string(1 + i * 2) + ",";
    const double bare = Median(reps, [&] {
      for (int i = 0; i < cnt; ++i)
        for (auto f = ns.GetDocSearchRes(1 + i * 2, 0, true); f && !f->Eof(); f->Next()) {
        }
    });
    const double sim =
        Median(reps, [&] { (void)analytics::CreateSimilarDocRequest(ns, list, 0, 1); });
    char what[80];
    std::snprintf(what, sizeof what, "CreateSimilarDocRequest, %d documents / feature walk", cnt);
    Report(what, sim, bare);
  }
  // Fragments of the guides with the words of "пакет сборка" in bold,
  // against fetching and cleaning the same texts.
  core::TStringList req;
  // The literals are converted before the lookup because the index keys are in another encoding.
  // Forms absent from the sample are left out, and each one found becomes a line "20_ID=word".
  for (const char* w : {"пакет", "пакета", "пакеты", "пакетов", "пакетами", "сборка", "сборки"})
    if (auto it = rec.Ids.find(core::Cp(w)); it != rec.Ids.end())
      req.Add("20_" + std::to_string(it->second) + "=" + it->first);
  // Counts all of the second index, manual pages included.
  const int guides = static_cast<int>(b.size());
  const double bare_text = Median(reps, [&] {
    for (int i = 0; i < guides; ++i)
      (void)views::ClearTag2(ns.GetDocDataFields(10001 + i)->GetDocText(0), false);
  });
  size_t frag_bytes = 0;
  const double frags = Median(reps, [&] {
    // Cleared per repeat, so the total printed is that of a single pass.
    frag_bytes = 0;
    for (int i = 0; i < guides; ++i)
      frag_bytes += reports::GetDocFragment(ns, 10001 + i, 0, 1, 600, &req).size();
  });
  // Times are in milliseconds, hence the factor of 1000: 50 documents in 20 ms make 2,500 a
  // second.
  std::printf("fragments: %d documents, %zu bytes, %.0f a second\n", guides, frag_bytes,
              frags > 0 ? guides * 1000.0 / frags : 0.0);
  Report("GetDocFragment / GetDocText + ClearTag2", frags, bare_text);

  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in kilobytes. The peak covers the whole process, so writing the indexes
  // counts as well as the measured calls.
  std::printf("peak memory: %ld MB\n", ru.ru_maxrss / 1024);
  return 0;
}
