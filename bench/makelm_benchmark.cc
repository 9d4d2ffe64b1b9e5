// The lemma converter's cost: every document of a folder goes through the
// real morphology library (_ProcessMorph) once, then its PLM text and
// sentence table through makelm of liblurmex.so as the pipeline calls it
// (positions on). Compared in the same run with
//   - a bare loop that splits the PLM text into lines and finds each line's
//     kind field (the least any converter must do), and
//   - _ProcessMorph on the same documents (makelm's share of the two steps).
// Best of three passes, CPU time.
//
//   makelm_benchmark [document folder] [dictionary folder]
// (defaults: data/sample, VOSTREL_DICTS or build/dicts; the larger corpus is
// build/corpus)
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_corpus.h"
#include "core/morph_api.h"

namespace {

using MakeLmFn = const char* (*)(const char*, const char*, const char*, const char*, bool, bool);

struct Doc {
  std::string plm, sts;
};

// Lines and kind fields, nothing else.
size_t BareLoop(const std::vector<Doc>& docs) {
  static const char* const kinds[] = {" \xCB\xC5 ", " \xC8\xCB\xC5 ", " \xD6\xCA ",
                                      " \xD6\xC1\xCA "};
  size_t words = 0;
  for (const Doc& d : docs) {
    std::string_view text = d.plm;
    while (!text.empty()) {
      size_t end = text.find_first_of("\r\n");
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(0, end);
      for (const char* k : kinds) {
        if (line.size() > 30 && line.find(k, 30) != std::string_view::npos) {
          ++words;
          break;
        }
      }
      text.remove_prefix(std::min(text.size(), end + 1));
    }
  }
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = VOSTREL_SOURCE_DIR;
  const std::string folder = argc > 1 ? argv[1] : source + "/data/sample";
  const std::string dicts =
      argc > 2 ? argv[2] : bench::Setting("VOSTREL_DICTS", source + "/build/dicts");
  const std::vector<std::string> texts = bench::LoadCorpus(folder);
  void* morphLib = dlopen(MORPH_SO, RTLD_NOW | RTLD_LOCAL);
  void* lurmexLib = dlopen(LURMEX_SO, RTLD_NOW | RTLD_LOCAL);
  if (morphLib == nullptr || lurmexLib == nullptr) {
    std::fprintf(stderr, "cannot load the libraries: %s\n", dlerror());
    return 1;
  }
  auto open = reinterpret_cast<core::OpenMorphFn>(dlsym(morphLib, core::kOpenMorphName));
  auto process = reinterpret_cast<core::ProcessMorphFn>(dlsym(morphLib, core::kProcessMorphName));
  auto close = reinterpret_cast<core::CloseMorphFn>(dlsym(morphLib, core::kCloseMorphName));
  auto makelm = reinterpret_cast<MakeLmFn>(dlsym(lurmexLib, "makelm"));
  void* morph = open(dicts.c_str());
  if (morph == nullptr || makelm == nullptr) {
    std::fprintf(stderr, "cannot open the morphology over %s\n", dicts.c_str());
    return 1;
  }
  std::vector<Doc> docs(texts.size());
  size_t plmBytes = 0;
  const double morphSeconds = bench::BestOfThreeCpu([&] {
    plmBytes = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      char *plm = nullptr, *sts = nullptr;
      int32_t plmLength = 0, stsLength = 0;
      process(morph, texts[i].data(), static_cast<int32_t>(texts[i].size()), &plm, &plmLength, &sts,
              &stsLength);
      docs[i].plm.assign(plm, static_cast<size_t>(plmLength));
      docs[i].sts.assign(sts, static_cast<size_t>(stsLength));
      plmBytes += docs[i].plm.size();
    }
  });
  size_t outBytes = 0, failures = 0;
  const double makelmSeconds = bench::BestOfThreeCpu([&] {
    outBytes = failures = 0;
    for (const Doc& d : docs) {
      const char* r = makelm(d.plm.c_str(), d.sts.c_str(), "", "", true, false);
      const size_t n = std::strlen(r);
      if (n == 0) ++failures;
      outBytes += n;
    }
  });
  size_t words = 0;
  const double bareSeconds = bench::BestOfThreeCpu([&] { words = BareLoop(docs); });
  close(morph);
  std::printf("documents: %zu, PLM %.1f MB, word lines %zu, lemma lists %.1f MB, failures %zu\n",
              docs.size(), plmBytes / 1e6, words, outBytes / 1e6, failures);
  std::printf(
      "_ProcessMorph: %.3f s\nmakelm:        %.3f s (%.1f MB/s of PLM)\n"
      "bare loop:     %.3f s\n",
      morphSeconds, makelmSeconds, plmBytes / 1e6 / makelmSeconds, bareSeconds);
  std::printf("makelm / bare loop: %.1fx\nmakelm share of morphology + makelm: %.1f%%\n",
              makelmSeconds / bareSeconds, 100.0 * makelmSeconds / (morphSeconds + makelmSeconds));
  return failures == 0 ? 0 : 1;
}
