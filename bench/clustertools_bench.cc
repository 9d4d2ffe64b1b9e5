// Brick builder benchmark: AddText against a bare loop hashing the same
// 3-grams into a table, stop-symbol removal on 1 MB, a brick merge against
// copying the old body, and files-table and head load/save against reading
// and writing the same bytes. Documents from the corpus
// (CLUSTERIZER_CORPUS, default build/corpus; else the sample). CPU seconds,
// best of three.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_corpus.h"
#include "clustertools/files_table.h"
#include "clustertools/halvern.h"
#include "clustertools/ostrane.h"
#include "clustertools/quentor.h"
#include "clustertools/tool_units.h"
#include "core/file_util.h"

namespace {

namespace fs = std::filesystem;
using clustertools::halvern::THalvern;

// Swallows everything the tools write to std::cout while they are timed. It keeps no buffer of its
// own, so single characters arrive in overflow and blocks in xsputn, and both report success,
// because a refused write would put the stream into a failed state.
class TNullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Takes the smallest of three runs, which drops runs slowed by a cold cache. fn runs three times
// on whatever the previous run left behind, so it must be repeatable, and results it stores
// outside come from the last run.
template <typename Fn>
double BestOfThree(Fn fn) {
  double best = 1e300;
  for (int k = 0; k < 3; ++k) {
    const double start = bench::CpuSeconds();
    fn();
    best = std::min(best, bench::CpuSeconds() - start);
  }
  return best;
}

// Angle brackets in the text become spaces, so a document cannot close its text element early or
// open another. One byte replaces one byte, so the length stays: "a<b>c" becomes "a b c".
std::string Record(size_t id, const std::string& text) {
  std::string clean = text;
  for (char& c : clean)
    if (c == '<' || c == '>') c = ' ';
  return "<doc><doc_id>" + std::to_string(id) +
         "</doc_id><date>07.05.2011</date><rank>1</rank><fulltext>1</fulltext><region>R</region>"
         "<type>t</type><type_ext> * t * </type_ext><beg_end_date>01.05.2011@10.05.2011"
         "</beg_end_date><source>S</source><title>T</title><text>" +
         clean + "</text></doc>\r\n";
}

// The script path is quoted for the shell but args is not, so "bricks ReverseBrick 2000" reaches
// the script as three arguments. The result starts as NAN and stays so when the pipe cannot be
// opened or no "seconds" line is printed; the ratios then print as nan too.
double PeerSeconds(const std::string& args) {
  const std::string command = bench::Setting("CLUSTERIZER_PYTHON", "/usr/bin/python3") + " '" +
                              std::string(VOSTREL_SOURCE_DIR) + "/bench/clusterizer_peer.py' " +
                              args;
  FILE* pipe = popen(command.c_str(), "r");
  double seconds = NAN;
  char line[256];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr)
    if (std::sscanf(line, "seconds %lf", &seconds) == 1) continue;
  if (pipe != nullptr) pclose(pipe);
  return seconds;
}

// Times a single run, unlike BestOfThree, for steps whose input files are prepared once.
template <typename Tool>
double RunCpu(Tool&& tool) {
  const double start = bench::CpuSeconds();
  tool();
  return bench::CpuSeconds() - start;
}

// Quentor's full build against SciPy's X·Xᵀ on the same bricks, its
// incremental build for 5% new documents against a full build, and
// Ostrane's merge against SciPy's average linkage on the same matrix.
void TuneMatrixBuilders(const std::vector<std::string>& docs, const std::string&) {
  // texts holds pointers into docs, so docs must stay unchanged for the whole call. Documents
  // under 300 bytes are left out.
  std::vector<const std::string*> texts;
  for (const std::string& d : docs)
    if (d.size() >= 300) texts.push_back(&d);
  const size_t n = std::min<size_t>(2000, texts.size());
  // Integer arithmetic: 2000 documents give 1900 old and 100 new, while 50 give 47 and 3.
  const size_t old = n * 95 / 100;
  // The range is half open and ids are k + 1, so input(0, 1900) holds ids 1 to 1900 and
  // input(1900, 2000) holds 1901 to 2000, with no id in both.
  auto input = [&](size_t from, size_t to) {
    std::string out;
    for (size_t k = from; k < to; ++k) out += Record(k + 1, *texts[k]);
    return out;
  };
  const std::string settings =
      "[halvern]\r\nIgnoreStopSymbols=0\r\n[quentor]\r\nFilesTable=.\\FilesTable.tbl\r\n"
      "SaveMatrix=1\r\nFindDoubles=0\r\nAlpha=1\r\nMatrixThreshold=0.05\r\nTableWidth=0\r\n"
      "LIndexVectorAlpha=0.6\r\nHIndexVectorAlpha=0.4\r\nCounterFile=.\\Q.txt\r\n"
      "[ostrane]\r\nThreshold=0.3\r\n";
  TNullBuffer null;
  std::streambuf* old_out = std::cout.rdbuf(&null);
  // The earlier measurements left bricks and a files table in this folder. Without the removal
  // their documents would be counted into the matrix.
  fs::remove_all("ReverseBrick");
  fs::remove("FilesTable.tbl");
  fs::remove("CounterFile.txt");
  core::WriteFileAtomic("config.ini", settings);
  core::WriteFileAtomic("InputFile.txt", input(0, old));
  {
    THalvern h;
    h.Run();
  }
  {
    clustertools::quentor::TQuentor q;
    q.BuildFullMatrix();
  }
  // Keeps the matrix of the first 95% under another name and frees MatrixDir for the builds below.
  fs::rename("MatrixDir", "OldMatrixDir");
  core::WriteFileAtomic("OldClusters.txt", "");
  // Only the new documents go in. The brick of the first run is still in place, so this second run
  // adds to it.
  core::WriteFileAtomic("InputFile.txt", input(old, n));
  {
    THalvern h;
    h.Run();
  }
  // Both timed builds come after the second Halvern run and so start from the same bricks.
  const double incremental = RunCpu([] {
    clustertools::quentor::TQuentor q;
    bool full = false;
    q.BuildIncrementalMatrix(full);
  });
  const double full = RunCpu([] {
    clustertools::quentor::TQuentor q;
    q.BuildFullMatrix();
  });
  // The input file held only the last 5%; it is rewritten to hold all n documents before Ostrane
  // runs.
  core::WriteFileAtomic("InputFile.txt", input(0, n));
  const double merge = RunCpu([] {
    clustertools::ostrane::TOstrane o;
    o.Run();
  });
  // std::cout must let go of the local buffer before the function returns, or it would keep a
  // pointer to a destroyed object.
  std::cout.rdbuf(old_out);
  // The peers get relative folder names, which work because the child process inherits the current
  // folder. They must run before main removes it.
  const double peer = PeerSeconds("bricks ReverseBrick " + std::to_string(n));
  const double linkage = PeerSeconds("matrix_linkage MatrixDir " + std::to_string(n));
  std::printf(
      "Quentor full build, %zu documents: %.3f s; scipy X*X^T on the same bricks %.3f s; "
      "ratio %.2f\n",
      n, full, peer, full / peer);
  std::printf(
      "Quentor incremental build for %zu new documents (5%%): %.3f s; ratio to the full "
      "build %.2f\n",
      n - old, incremental, incremental / full);
  std::printf("Ostrane on %zu documents: %.3f s; scipy average linkage %.3f s; ratio %.1f\n", n,
              merge, linkage, merge / linkage);
}

}  // namespace

int main() {
  const std::string source = VOSTREL_SOURCE_DIR;
  std::vector<std::string> docs = bench::LoadCorpus(
      bench::Setting("CLUSTERIZER_CORPUS", std::string(VOSTREL_BINARY_DIR) + "/../corpus"));
  if (docs.empty()) docs = bench::LoadCorpus(source + "/data/sample");
  std::string all;
  for (const std::string& d : docs) {
    // The size is tested before each append, so the text can pass 16 MiB by up to one document.
    if (all.size() > (16u << 20)) break;
    all += d;
  }
  TNullBuffer null;
  std::streambuf* old = std::cout.rdbuf(&null);
  const fs::path work =
      fs::temp_directory_path() / ("clustertools_bench_" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path previous = fs::current_path();
  // The tools and the calls below use relative names, so everything they write lands in the work
  // folder. The corpus was loaded earlier, so a relative corpus path still counts from the
  // starting folder.
  fs::current_path(work);

  // AddText against a bare loop hashing the same 3-grams.
  const double addText = BestOfThree([&] {
    THalvern h;
    h.AddText(all, 1, false, clustertools::kTextType);
  });
  size_t distinct = 0;
  const double bare = BestOfThree([&] {
    std::unordered_map<uint32_t, double> table;
    const auto* b = reinterpret_cast<const unsigned char*>(all.data());
    // Adding 2 to s, not subtracting it from the size, avoids unsigned wrap on texts shorter than
    // two bytes. The three bytes fill the top of the key: "abc" gives 0x61626300.
    for (size_t s = 0; s + 2 < all.size(); ++s)
      table[uint32_t{b[s]} << 24 | uint32_t{b[s + 1]} << 16 | uint32_t{b[s + 2]} << 8] += 1.0;
    distinct = table.size();
  });

  // Stop-symbol removal on 1 MB with the punctuation set.
  const std::string mb = all.substr(0, 1u << 20);
  // Deleting changes the list, so each run builds a new one, and the time includes that Add.
  const double removal = BestOfThree([&] {
    core::TFragmentList list;
    list.Add(mb, 1.0);
    for (const char* s : {".", ",", ";", ":", "!", "?", "\"", "(", ")", "\n", "\r"}) list.Delete(s);
  });

  // A merge into an existing brick against copying its body.
  std::string input;
  for (size_t k = 0; k < docs.size() && input.size() < (24u << 20); ++k)
    input += Record(k + 1, docs[k]);
  core::WriteFileAtomic("InputFile.txt", input);
  {
    THalvern h;
    h.Run();
  }
  std::string second;
  // Ids from 100000 up stay clear of the k + 1 ids above while the first input has fewer than
  // 100000 documents.
  for (size_t k = 0; k < 200 && k < docs.size(); ++k) second += Record(100000 + k, docs[k]);
  const uint64_t bodyBytes = fs::file_size("ReverseBrick/L/brick.body");
  double merge = 1e300;
  // Written out instead of using BestOfThree because each merge changes the brick: the state must
  // be saved and put back around every run, outside the timed part.
  for (int k = 0; k < 3; ++k) {
    fs::copy("ReverseBrick", "Saved",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file("FilesTable.tbl", "Saved.tbl", fs::copy_options::overwrite_existing);
    core::WriteFileAtomic("InputFile.txt", second);
    const double start = bench::CpuSeconds();
    {
      THalvern h;
      h.Run();
    }
    merge = std::min(merge, bench::CpuSeconds() - start);
    // The merged brick has to go first, since a rename cannot replace a folder that is not empty.
    // Brick and files table are put back together so that they describe the same documents.
    fs::remove_all("ReverseBrick");
    fs::rename("Saved", "ReverseBrick");
    fs::rename("Saved.tbl", "FilesTable.tbl");
  }
  const double copy = BestOfThree([&] {
    fs::copy_file("ReverseBrick/L/brick.body", "copy.body", fs::copy_options::overwrite_existing);
  });

  // Files table and head load/save against reading and writing the bytes.
  clustertools::TFilesTable table;
  // The last load leaves table filled, and the save timed next writes that content.
  const double tableLoad = BestOfThree([&] { table.LoadFromFile("FilesTable.tbl"); });
  const double tableSave = BestOfThree([&] { table.SaveToFile("Table2.tbl"); });
  const double tableRead = BestOfThree([&] { (void)bench::ReadFile("FilesTable.tbl"); });
  const std::string tableBytes = bench::ReadFile("FilesTable.tbl");
  const double tableWrite = BestOfThree([&] { core::WriteFileAtomic("Table3.tbl", tableBytes); });
  clustertools::THead head;
  const double headLoad = BestOfThree([&] { head.LoadFromFile("ReverseBrick/L/brick.head"); });
  const double headSave = BestOfThree([&] { head.SaveToFile("Head2.head"); });
  const std::string headBytes = bench::ReadFile("ReverseBrick/L/brick.bhead");
  const double headRead = BestOfThree([&] { (void)bench::ReadFile("ReverseBrick/L/brick.bhead"); });
  const double headWrite = BestOfThree([&] { core::WriteFileAtomic("Head3.bhead", headBytes); });
  std::cout.rdbuf(old);
  std::printf(
      "Files table of %zu documents (%.1f MB): load %.4f s vs read %.4f s (ratio %.1f); "
      "save %.4f s vs write %.4f s (ratio %.1f)\n",
      table.docs.size(), tableBytes.size() / 1e6, tableLoad, tableRead, tableLoad / tableRead,
      tableSave, tableWrite, tableSave / tableWrite);
  std::printf(
      "Head of %zu rows: load %.4f s vs read %.4f s (ratio %.1f); save %.4f s vs write "
      "%.4f s (ratio %.1f)\n",
      head.size(), headLoad, headRead, headLoad / headRead, headSave, headWrite,
      headSave / headWrite);
  // The last ratio divides times, not speeds: 2.00 means AddText runs at half the speed of the
  // bare loop.
  std::printf(
      "AddText %.1f MB: %.1f MB/s; bare 3-gram hashing %.1f MB/s; ratio %.2f (%zu n-grams)\n",
      all.size() / 1e6, all.size() / 1e6 / addText, all.size() / 1e6 / bare, addText / bare,
      distinct);
  std::printf("Stop-symbol removal on 1 MB: %.4f s (%.1f MB/s)\n", removal, 1.048576 / removal);
  std::printf(
      "Merge of 200 documents into a %.1f MB body: %.3f s; copying the body %.3f s; ratio %.1f\n",
      bodyBytes / 1e6, merge, copy, merge / copy);
  // Runs last because it deletes the brick and files table that the measurements above read.
  TuneMatrixBuilders(docs, source);
  fs::current_path(previous);
  fs::remove_all(work);
  return 0;
}
