// Ten batches into one live index: write amplification and total time of
// the builder's merge (each batch written by the test index writer into the
// work folder, then TManagerIndex::UnionIndex with the level rules) against
// Xapian indexing the same batches, word for word, into one database with a
// commit per batch. Bytes written are the process's write() bytes
// (/proc/self/io "wchar") over each run, divided by the size of the final
// live index (the current index folders and their feature files) or of the
// database; the batch writer's own bytes are counted apart. The corpus is
// LIVE_CORPUS (default build/corpus, else the sample), LIVE_DOCS documents
// per batch (default 5,000), repeated in path order.
#include <fcntl.h>
#include <unistd.h>
#include <xapian.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/bench_timing.h"
#include "builder/manager.h"
#include "builder/step_log.h"
#include "core/console.h"
#include "core/string_list.h"
#include "index/index_dir.h"
#include "index/testing/test_index_writer.h"

namespace {

namespace fs = std::filesystem;
namespace ts = idx::test_support;

int64_t WrittenBytes() {
  std::ifstream in("/proc/self/io");
  std::string key;
  int64_t v = 0;
  while (in >> key >> v)
    if (key == "wchar:") return v;
  return 0;
}

int64_t TreeBytes(const std::string& dir) {
  int64_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) n += static_cast<int64_t>(e.file_size());
  return n;
}

}  // namespace

int main() {
  core::SetConsoleProgram(false);
  std::string corpus =
      bench::Setting("LIVE_CORPUS", std::string(VOSTREL_BINARY_DIR) + "/../corpus");
  if (!fs::is_directory(corpus)) corpus = std::string(VOSTREL_SOURCE_DIR) + "/data/sample";
  const auto per_batch = static_cast<size_t>(std::stoll(bench::Setting("LIVE_DOCS", "5000")));
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(corpus))
    if (e.is_regular_file() && e.path().filename() != "STAMP") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) return 1;
  const std::string work_root =
      bench::Setting("LIVE_WORK", fs::temp_directory_path() / "live_bench");
  fs::remove_all(work_root);
  const std::string out = work_root + "/out", work = out + "/Temp/w";
  fs::create_directories(work);
  std::vector<std::vector<std::string>> batches(10);
  for (size_t b = 0; b < 10; ++b)
    for (size_t k = 0; k < per_batch; ++k)
      batches[b].push_back(paths[(b * per_batch + k) % paths.size()]);

  // The builder: write each batch, merge it.
  ts::TTestIndexRecord rec;
  double merge_s = 0, write_s = 0;
  int64_t merge_bytes = 0, batch_bytes = 0;
  const int fd = ::open((work + "/process.tmp").c_str(), O_RDWR | O_CREAT, 0644);
  for (size_t b = 0; b < 10; ++b) {
    for (const auto& e : fs::directory_iterator(work))
      if (e.path().filename() != "process.tmp") fs::remove_all(e.path());
    rec.FirstDocId = static_cast<idx::TDocId>(b * per_batch + 1);
    int64_t w0 = WrittenBytes();
    double t0 = bench::NowSeconds();
    ts::WriteTestIndex(work, batches[b], rec);
    write_s += bench::NowSeconds() - t0;
    batch_bytes += WrittenBytes() - w0;
    builder::TStepLog log(fd);
    log.Restart("ITTERATION=1\r\nACTION=DelTempFiles...+\r\n");
    core::TStringList ini;
    builder::TManagerIndex m(ini);
    m.FMainIndexFolder = out;
    m.FTempFolder = work;
    for (int i = 1; i <= 3; ++i) {
      fs::create_directories(out + "/Idx_" + std::to_string(i));
      m.FIndexDirs.Add(out + "/Idx_" + std::to_string(i));
    }
    m.FProcessFile = &log;
    w0 = WrittenBytes();
    t0 = bench::NowSeconds();
    m.UnionIndex(9000);
    merge_s += bench::NowSeconds() - t0;
    merge_bytes += WrittenBytes() - w0;
  }
  int64_t live = TreeBytes(out + "/FEATS");
  for (int i = 1; i <= 3; ++i) {
    const std::string level = out + "/Idx_" + std::to_string(i);
    const std::string cur = idx::GetIndexActualDir(level, false, false);
    if (!cur.empty()) live += TreeBytes(level + "/" + cur);
  }

  // Xapian: the same words as terms, with positions, one commit per batch.
  const std::string db_dir = work_root + "/xapian";
  double xap_s = 0;
  int64_t xap_bytes = 0;
  {
    Xapian::WritableDatabase db(db_dir, Xapian::DB_CREATE_OR_OVERWRITE);
    for (size_t b = 0; b < 10; ++b) {
      std::vector<std::vector<ts::TTestWord>> words;
      for (const std::string& p : batches[b])
        words.push_back(ts::SplitTestText(bench::ReadFile(p)));
      const int64_t w0 = WrittenBytes();
      const double t0 = bench::NowSeconds();
      for (size_t k = 0; k < words.size(); ++k) {
        Xapian::Document doc;
        for (const ts::TTestWord& w : words[k])
          doc.add_posting(w.Word, static_cast<Xapian::termpos>(w.Pos));
        db.replace_document(static_cast<Xapian::docid>(b * per_batch + k + 1), doc);
      }
      db.commit();
      xap_s += bench::NowSeconds() - t0;
      xap_bytes += WrittenBytes() - w0;
    }
  }
  const int64_t xap_size = TreeBytes(db_dir);

  std::printf("10 batches of %zu documents\n", per_batch);
  std::printf("batch writer (first-stage stand-in): %.3f s, %.1f MB written\n", write_s,
              static_cast<double>(batch_bytes) / 1e6);
  std::printf(
      "merge into the live index: %.3f s, %.1f MB written, live index %.1f MB, "
      "write amplification %.2f\n",
      merge_s, static_cast<double>(merge_bytes) / 1e6, static_cast<double>(live) / 1e6,
      static_cast<double>(merge_bytes) / static_cast<double>(live));
  std::printf("builder total (batches + merges): %.3f s, amplification incl. batches %.2f\n",
              write_s + merge_s,
              static_cast<double>(merge_bytes + batch_bytes) / static_cast<double>(live));
  std::printf("xapian: %.3f s, %.1f MB written, database %.1f MB, write amplification %.2f\n",
              xap_s, static_cast<double>(xap_bytes) / 1e6, static_cast<double>(xap_size) / 1e6,
              static_cast<double>(xap_bytes) / static_cast<double>(xap_size));
  fs::remove_all(work_root);
  return 0;
}
