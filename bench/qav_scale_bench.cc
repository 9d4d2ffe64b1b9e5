// Growth of ProcQAV_NDX with the size of one document, with and without the
// thematic result the pipeline hands it: corpus documents (build/corpus), in
// a fixed random order, joined into texts of 0.25, 0.5, 1 and 2 MB, each turned into PLM text by
// morph.so and into its result XML by the thematic library over the
// generated vocabulary; then the least CPU time of three ProcQAV_NDX calls
// of libqav.so without the result and with it. Prints the times, the growth
// of each doubling (linear: at most 2.2) and the ratio with/without the
// result (at most 2). VOSTREL_BENCH_SIZES ("2", "0.5,1") picks sizes.
//
//   qav_scale_bench [corpus] [dictionaries] [fact vocabulary] [thematic vocabulary]
// (defaults: VOSTREL_CORPUS or build/corpus, VOSTREL_DICTS or build/dicts,
// VOSTREL_QAV_VOCAB or build/qav_vocab, VOSTREL_THEMATIC_VOCS or
// build/thematic_vocs).
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "core/com_stream.h"
#include "core/console.h"
#include "core/pelgor_dic.h"
#include "facts/qav_api.h"
#include "thematic/quorvy.h"

namespace {

namespace fs = std::filesystem;
using bench::Setting;

std::string ThematicResult(thematic::TQuorvy& q, const std::string& plm) {
  IStream* s = com_memory_stream_create(plm.data(), plm.size());
  q.Process(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1);
  s->lpVtbl->Release(s);
  IStream* cif = com_memory_stream_create(nullptr, 0);
  q.WriteCIF(cif);
  const void* data = nullptr;
  uint64_t n = 0;
  com_memory_stream_data(cif, &data, &n);
  std::string r(static_cast<const char*>(data), n);
  cif->lpVtbl->Release(cif);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = argc > 1 ? argv[1] : Setting("VOSTREL_CORPUS", "build/corpus");
  const std::string dicts = argc > 2 ? argv[2] : Setting("VOSTREL_DICTS", "build/dicts");
  const std::string vocab = argc > 3 ? argv[3] : Setting("VOSTREL_QAV_VOCAB", "build/qav_vocab");
  const std::string vocs =
      argc > 4 ? argv[4] : Setting("VOSTREL_THEMATIC_VOCS", "build/thematic_vocs");
  core::SetConsoleProgram(false);
  std::vector<std::string> docs = bench::LoadCorpus(corpus);
  // Documents in a fixed random order: every size is a prefix of one mix,
  // so the kinds of text (manuals, FAQ, help pages) share each size alike
  // and a doubling doubles the same text density.
  std::shuffle(docs.begin(), docs.end(), std::mt19937(87));
  std::string all;
  for (const std::string& d : docs) {
    all += d;
    all += "\r\n\r\n";
    if (all.size() > (size_t{2} << 20)) break;
  }
  if (all.size() < (size_t{2} << 20)) {
    std::fprintf(stderr, "less than 2 MB of text in %s\n", corpus.c_str());
    return 1;
  }
  core::TPelgorDic morph("", fs::path(MORPH_SO).parent_path().string(), dicts);
  if (morph.Open() != 0) {
    std::fprintf(stderr, "morph.so does not open over %s\n", dicts.c_str());
    return 1;
  }
  thematic::TQuorvy q("", 0, vocs + "/quorvy.cfg");
  void* lib = dlopen(QAV_SO, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto open = reinterpret_cast<TOpenVocs>(dlsym(lib, "OpenVocs"));
  auto close = reinterpret_cast<TCloseVocs>(dlsym(lib, "CloseVocs"));
  auto ndx = reinterpret_cast<TProcQAV_NDX>(dlsym(lib, "ProcQAV_NDX"));
  void* dic = open(vocab.c_str());
  if (dic == nullptr) return 1;
  auto run = [&](const std::string& plm, const std::string& cif) {
    return bench::BestOfThreeCpu([&] {
      const char* r[15] = {};
      ndx(dic, plm.c_str(), cif.c_str(), 45000, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6],
          &r[7], &r[8], &r[9], &r[10], &r[11], &r[12], &r[13], &r[14]);
    });
  };
  std::printf("%8s %10s %10s %9s %9s %10s %9s\n", "text MB", "CIF MB", "without s", "growth",
              "with s", "growth", "with/w/o");
  double prevWithout = 0, prevWith = 0;
  // VOSTREL_BENCH_SIZES ("2" or "0.5,1") runs some sizes only, for a profile.
  std::vector<double> sizes = {0.25, 0.5, 1.0, 2.0};
  if (const char* only = std::getenv("VOSTREL_BENCH_SIZES")) {
    sizes.clear();
    for (std::string rest = only; !rest.empty();) {
      const size_t comma = rest.find(',');
      sizes.push_back(std::stod(rest.substr(0, comma)));
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
  }
  for (const double mb : sizes) {
    std::string text = all.substr(0, static_cast<size_t>(mb * 1048576));
    char* sts = nullptr;
    const char* p = morph.MorphPChrProc(text.c_str(), &sts);
    const std::string plm = p == nullptr ? std::string() : std::string(p);
    const std::string cif = ThematicResult(q, plm);
    const double without = run(plm, "");
    const double with = run(plm, cif);
    std::printf("%8.2f %10.2f %10.3f %9.2f %9.3f %10.2f %9.2f\n", mb,
                static_cast<double>(cif.size()) / 1048576.0, without,
                prevWithout > 0 ? without / prevWithout : 0.0, with,
                prevWith > 0 ? with / prevWith : 0.0, with / without);
    prevWithout = without;
    prevWith = with;
  }
  close(dic);
  return 0;
}
