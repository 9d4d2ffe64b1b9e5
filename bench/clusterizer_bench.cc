// Clusterizer benchmark: BuildMatrix against SciPy's sparse X·Xᵀ on the same
// exported weights (1,000 and 3,000 documents), medoid agglomerative
// clustering against SciPy's average linkage on the same matrix (500, 1,000
// and 2,000 documents), and n-gram extraction against a bare loop packing the
// same codes. Documents come from the corpus (scripts/make_corpus.sh; the
// folder in CLUSTERIZER_CORPUS, else build/corpus), markup removed, cut to
// 16 KB, taken evenly across the corpus. CPU times, best of three.
//
//   build/bench/bench/clusterizer_bench [MATRIX_SIZES] [AGGLOMERATIVE_SIZES]
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "clusterizer/clusterizator.h"
#include "clusterizer/matrix.h"
#include "clusterizer/ngram.h"

namespace {

using clusterizer::CBrick;
using clusterizer::CClusterizator;
using clusterizer::CFilesTable;
using clusterizer::CMatrix;

const std::string kSource = VOSTREL_SOURCE_DIR;

// Swallows the library's progress and trace lines while a timing runs.
class TNullBuffer : public std::streambuf {
 protected:
  // Returning the character reports success for ordinary output, so std::cout does not go into a
  // failed state while muted.
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Mutes std::cout for the life of the object and puts the earlier buffer back on destruction.
// null_ is declared before old_ so that it is already built when the initialiser of old_ hands it
// to the stream.
class TQuiet {
 public:
  TQuiet() : old_(std::cout.rdbuf(&null_)) {}
  ~TQuiet() { std::cout.rdbuf(old_); }

 private:
  TNullBuffer null_;
  std::streambuf* old_;
};

// The clock counts CPU time of the whole process, threads included. fn runs three times, so it
// must be repeatable, and whatever it writes to captured variables is left from the last run.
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

// Each tag becomes one space, so words on its two sides stay apart: "<b>Hi</b>" gives " Hi ". No
// '<' ever reaches the result, and an unclosed one drops the rest of the text.
std::string PlainText(const std::string& raw) {
  std::string text;
  bool inTag = false;
  for (char c : raw) {
    if (c == '<') inTag = true;
    if (!inTag) text += c;
    if (c == '>') inTag = false, text += ' ';
  }
  if (text.size() > 16384) text.resize(16384);
  return text;
}

// The text goes in unescaped. That holds for output of PlainText, which has no '<' that could end
// the record early.
std::string Record(size_t id, const std::string& text) {
  return "<doc><doc_id>" + std::to_string(id) +
         "</doc_id><date></date><rank>0</rank><fulltext>1</fulltext><region>g</region>"
         "<type>g</type><type_ext> * g * </type_ext><beg_end_date></beg_end_date>"
         "<source></source><title></title><text>" +
         text + "</text></doc>\n";
}

// An instance with the committed word lists (and an idf table when
// CLUSTERIZER_IDF names one).
std::unique_ptr<CClusterizator> Instance() {
  auto c = std::make_unique<CClusterizator>();
  TQuiet quiet;
  c->LoadStopWords(kSource + "/clusterizer/data/StopWords.txt");
  c->LoadStopSymbols(kSource + "/clusterizer/data/StopSymbols.txt");
  const std::string idf = bench::Setting("CLUSTERIZER_IDF", "");
  if (!idf.empty()) c->LoadIdf(idf);
  return c;
}

// The weighted forward bricks of the first n texts.
std::unique_ptr<CBrick> Bricks(CClusterizator& c, const std::vector<std::string>& texts, size_t n,
                               CFilesTable& files) {
  // Document ids are the positions 0 to n-1 in texts, so n must not exceed texts.size().
  std::string request;
  for (size_t k = 0; k < n; ++k) request += Record(k, texts[k]);
  c.ClearBuffer();
  c.buffer = static_cast<char*>(std::malloc(request.size() + 1));
  // The extra byte copied is the string's closing zero; capacity counts it and length does not.
  // The memory is not freed here but stays with the instance.
  std::memcpy(c.buffer, request.data(), request.size() + 1);
  c.capacity = request.size() + 1;
  c.length = request.size();
  TQuiet quiet;
  return c.BuildBrick(files);
}

// Runs the Python peer and gathers its output lines by key: "seconds 1.5" is stored under
// "seconds", and "cell 0 1 0.25" under "cell 0 1". When the pipe cannot be opened the map is
// empty, and callers print NAN for keys they do not find.
std::map<std::string, double> Peer(const std::string& args) {
  const std::string command = bench::Setting("CLUSTERIZER_PYTHON", "/usr/bin/python3") + " '" +
                              kSource + "/bench/clusterizer_peer.py' " + args;
  std::map<std::string, double> out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "cell") {
      int i, j;
      double v;
      in >> i >> j >> v;
      out["cell " + std::to_string(i) + " " + std::to_string(j)] = v;
    } else {
      double v;
      in >> v;
      out[key] = v;
    }
  }
  pclose(pipe);
  return out;
}

// Values go out in native byte order with no header, so the reader has to know the element type
// and count.
template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(T)));
}

void MatrixAgainstScipy(const std::vector<std::string>& texts, size_t n, const std::string& tmp) {
  auto c = Instance();
  CFilesTable files;
  auto forward = Bricks(*c, texts, n, files);
  const auto reversed = forward->Reverse();
  std::unique_ptr<CMatrix> matrix;
  // Only BuildMatrix is timed; loading the texts and reversing the bricks are done beforehand.
  const double ours = BestOfThree([&] {
    TQuiet quiet;
    matrix = reversed->BuildMatrix(files);
  });
  // X[doc, column] = weight × √indexWeight, each brick in its own columns.
  std::vector<int32_t> rows, cols;
  std::vector<double> vals;
  // The counter runs on across bricks, so the same code in two bricks gets two columns and their
  // products are never mixed.
  int32_t column = 0;
  for (const auto& [name, brick] : reversed->bricks) {
    // The product multiplies two entries of a column, so the root on each side yields the full
    // index weight: weights 2 and 3 with indexWeight 4 give (2·2)·(3·2) = 24 = 4·2·3.
    const double scale = std::sqrt(brick->indexWeight);
    for (const auto& [code, row] : brick->table) {
      for (const auto& [doc, weight] : row) {
        rows.push_back(static_cast<int32_t>(doc));
        cols.push_back(column);
        vals.push_back(weight * scale);
      }
      ++column;
    }
  }
  WriteRaw(tmp + ".rows", rows);
  WriteRaw(tmp + ".cols", cols);
  WriteRaw(tmp + ".vals", vals);
  const auto peer = Peer("product '" + tmp + "' " + std::to_string(n));
  // The sum over all n² cells, together with one single cell, shows whether both sides computed
  // the same matrix.
  double sum = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) sum += matrix->at(i, j);
  std::printf("BuildMatrix %zu docs, %zu entries: %.3f s; scipy X*X^T %.3f s; ratio %.2f\n", n,
              vals.size(), ours, peer.count("seconds") ? peer.at("seconds") : NAN,
              peer.count("seconds") ? ours / peer.at("seconds") : NAN);
  std::printf("  cell sums: ours %.6f, scipy %.6f; cell [0][1]: ours %.7f, scipy %.7f\n", sum,
              peer.count("sum") ? peer.at("sum") : NAN, static_cast<double>(matrix->at(0, 1)),
              peer.count("cell 0 1") ? peer.at("cell 0 1") : NAN);
}

void AgglomerativeAgainstScipy(const std::vector<std::string>& texts, size_t n,
                               const std::string& tmp) {
  auto c = Instance();
  CFilesTable files;
  auto forward = Bricks(*c, texts, n, files);
  std::unique_ptr<CMatrix> matrix;
  {
    TQuiet quiet;
    matrix = forward->Reverse()->BuildMatrix(files);
    matrix->Filter(files, 0);
  }
  size_t clusters = 0;
  // Building and filtering the matrix stay outside the timing; each run clusters the same matrix
  // object.
  const double ours = BestOfThree([&] {
    TQuiet quiet;
    clusters = matrix->BuildAgglomerativeMainClusters(files, 0.1, 0.1)->items.size();
  });
  // Row-major float cells, cell (i, j) at i·n + j; 2,000 documents take 16 MB.
  std::vector<float> cells(size_t{n} * n);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j) cells[size_t{i} * n + j] = matrix->at(i, j);
  WriteRaw(tmp + ".sim", cells);
  const auto peer = Peer("linkage '" + tmp + ".sim' " + std::to_string(n));
  std::printf(
      "Agglomerative (medoid) %zu docs -> %zu clusters: %.3f s; scipy average linkage %.3f s; "
      "ratio %.2f\n",
      n, clusters, ours, peer.count("seconds") ? peer.at("seconds") : NAN,
      peer.count("seconds") ? ours / peer.at("seconds") : NAN);
}

void NgramsAgainstBareLoop(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) {
    all += t;
    // The check follows the append, so the total may pass 32 MB by part of one text.
    if (all.size() > (32u << 20)) break;
  }
  // Done before either timing, so both loops read the same bytes.
  clusterizer::toupper(all);
  std::vector<uint32_t> codes;
  const double ours = BestOfThree([&] {
    // Without clearing, the codes of three runs would pile up and the check sum would no longer
    // match. The vector keeps its capacity, so later runs are spared the growth.
    codes.clear();
    clusterizer::AppendNgrams(all, 3, 0, codes);
  });
  uint64_t check = 0;
  for (uint32_t code : codes) check += code;
  uint64_t bare = 0;
  const double loop = BestOfThree([&] {
    const auto* b = reinterpret_cast<const unsigned char*>(all.data());
    uint64_t sum = 0;
    // Three bytes fill the upper 24 bits: "ABC" packs to 0x41424300. Writing s + 2 on the left
    // keeps the bound right for texts under two bytes, where size() - 2 would wrap around.
    for (size_t s = 0; s + 2 < all.size(); ++s)
      sum += uint32_t{b[s]} << 24 | uint32_t{b[s + 1]} << 16 | uint32_t{b[s + 2]} << 8;
    bare = sum;
  });
  const double mb = static_cast<double>(all.size()) / 1e6;
  // The ratio divides times, so above 1 means the library is slower than the bare loop. Equal sums
  // show matching totals, not matching order.
  std::printf("getNgrams %.1f MB: %.1f MB/s; bare packing loop %.1f MB/s; ratio %.2f%s\n", mb,
              mb / ours, mb / loop, ours / loop, check == bare ? "" : " (CODES DIFFER)");

  // The whole per-text path: fragments, stop symbols, stop words, sums.
  auto c = Instance();
  size_t bytes = 0;
  const double full = BestOfThree([&] {
    // A new brick and a zeroed byte count per run keep the runs alike, and bytes ends as the
    // volume of a single run.
    CBrick brick(false, true);
    bytes = 0;
    for (size_t k = 0; k < texts.size() && bytes < (8u << 20); ++k) {
      c->LoadNgramFromString(brick, texts[k], static_cast<uint32_t>(k), false, "L");
      bytes += texts[k].size();
    }
  });
  std::printf("LoadNgramFromString with the committed stop lists: %.1f MB/s\n",
              static_cast<double>(bytes) / 1e6 / full);
}

// Reads a comma-separated list, "500,1000" giving {500, 1000}. An empty argument gives an empty
// list, which skips that benchmark, while an item that does not start as a number makes std::stoul
// throw.
std::vector<size_t> Sizes(int argc, char** argv, int index, std::vector<size_t> fallback) {
  if (argc <= index) return fallback;
  std::vector<size_t> out;
  std::istringstream in(argv[index]);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::stoul(item));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus =
      bench::Setting("CLUSTERIZER_CORPUS", std::string(VOSTREL_BINARY_DIR) + "/../corpus");
  std::vector<std::string> all = bench::LoadCorpus(corpus);
  if (all.empty()) all = bench::LoadCorpus(kSource + "/data/sample");
  std::vector<std::string> usable;
  for (const std::string& doc : all) {
    std::string text = PlainText(doc);
    if (text.size() >= 100) usable.push_back(std::move(text));
  }
  const size_t wanted = 3000;
  // With 7,500 usable documents the stride is 2 and the picks are 0, 2, 4 up to 5998; below 6,000
  // it is 1.
  const size_t stride = std::max<size_t>(1, usable.size() / wanted);
  std::vector<std::string> texts;
  for (size_t k = 0; k < usable.size() && texts.size() < wanted; k += stride)
    texts.push_back(std::move(usable[k]));
  std::printf("%zu corpus documents, %zu taken\n", all.size(), texts.size());
  // The process id keeps runs at the same time from overwriting each other's exchange files.
  const std::string tmp = "/tmp/clusterizer_bench_" + std::to_string(getpid());
  // A size larger than the number of texts is skipped rather than cut down.
  for (size_t n : Sizes(argc, argv, 1, {1000, 3000}))
    if (n > 0 && n <= texts.size()) MatrixAgainstScipy(texts, n, tmp);
  for (size_t n : Sizes(argc, argv, 2, {500, 1000, 2000}))
    if (n > 0 && n <= texts.size()) AgglomerativeAgainstScipy(texts, n, tmp);
  NgramsAgainstBareLoop(texts);
  // Files of a skipped benchmark do not exist; std::remove then just fails, and its result is
  // ignored.
  for (const char* ext : {".rows", ".cols", ".vals", ".sim"}) std::remove((tmp + ext).c_str());
  return 0;
}
