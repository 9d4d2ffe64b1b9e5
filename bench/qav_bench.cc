// Throughput of the fact-extraction library: the documents of the benchmark
// corpus (scripts/make_corpus.sh, build/corpus) are turned into PLM text by
// the real morph.so once; then, in CPU seconds over the same PLM texts,
// ProcQAV_NDX of libqav.so is set against TPLMFile construction alone (the
// parse every call starts with) and against _ProcessMorph of the same
// documents, as documents per second and ratios. Then OpenVocs on the
// vocabulary folder (facts/tools/make_vocab.py) against a bare
// std::unordered_set load of the same name-list lines: time and allocated
// memory. Last, the share of each extractor in the time of one call.
//
//   qav_bench [corpus folder] [dictionary folder] [vocabulary folder]
// (defaults: VOSTREL_CORPUS or build/corpus, VOSTREL_DICTS or build/dicts,
// VOSTREL_QAV_VOCAB or build/qav_vocab); VOSTREL_BENCH_DOCS caps the number
// of documents (default 2000).
#include <dlfcn.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/bench_corpus.h"
#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "dictionaries/text_entry_list.h"
#include "facts/calend_events.h"
#include "facts/dates.h"
#include "facts/fio_simple.h"
#include "facts/organization.h"
#include "facts/positions.h"
#include "facts/qav_api.h"
#include "facts/sub_geo.h"

namespace {

namespace fs = std::filesystem;
using bench::CpuSeconds;
using bench::Setting;

// Bytes the allocator holds for the program: freed memory of earlier steps
// would hide a resident-set difference.
long AllocatedKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = argc > 1 ? argv[1] : Setting("VOSTREL_CORPUS", "build/corpus");
  const std::string dicts = argc > 2 ? argv[2] : Setting("VOSTREL_DICTS", "build/dicts");
  const std::string vocab = argc > 3 ? argv[3] : Setting("VOSTREL_QAV_VOCAB", "build/qav_vocab");
  const size_t cap = std::stoul(Setting("VOSTREL_BENCH_DOCS", "2000"));

  std::vector<std::string> docs = bench::LoadCorpus(corpus);
  if (docs.size() > cap) docs.resize(cap);
  if (docs.empty()) {
    std::fprintf(stderr, "no documents in %s\n", corpus.c_str());
    return 1;
  }
  core::TPelgorDic morph("", fs::path(MORPH_SO).parent_path().string(), dicts);
  if (morph.Open() != 0) {
    std::fprintf(stderr, "morph.so does not open over %s\n", dicts.c_str());
    return 1;
  }
  std::vector<std::string> plms;
  double t0 = CpuSeconds();
  for (const std::string& d : docs) {
    char* sts = nullptr;
    const char* plm = morph.MorphPChrProc(d.c_str(), &sts);
    plms.emplace_back(plm == nullptr ? "" : plm);
  }
  const double morphSeconds = CpuSeconds() - t0;

  t0 = CpuSeconds();
  int64_t tokens = 0;
  for (const std::string& p : plms) {
    core::TStringList sl;
    sl.SetText(p);
    core::TPLMFile plm(sl, 5);
    tokens += plm.Count();
  }
  const double parseSeconds = CpuSeconds() - t0;

  void* lib = dlopen(QAV_SO, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto open = reinterpret_cast<TOpenVocs>(dlsym(lib, "OpenVocs"));
  auto close = reinterpret_cast<TCloseVocs>(dlsym(lib, "CloseVocs"));
  auto ndx = reinterpret_cast<TProcQAV_NDX>(dlsym(lib, "ProcQAV_NDX"));
  const long rss0 = AllocatedKb();
  t0 = CpuSeconds();
  void* dic = open(vocab.c_str());
  const double openSeconds = CpuSeconds() - t0;
  const long openKb = AllocatedKb() - rss0;
  if (dic == nullptr) return 1;

  t0 = CpuSeconds();
  size_t out = 0;
  for (const std::string& p : plms) {
    const char* r[15] = {};
    ndx(dic, p.c_str(), "", 45000, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8],
        &r[9], &r[10], &r[11], &r[12], &r[13], &r[14]);
    out += std::string(r[0]).size();
  }
  const double qavSeconds = CpuSeconds() - t0;
  close(dic);

  // The same name-list lines into a bare hash set.
  const long rss1 = AllocatedKb();
  t0 = CpuSeconds();
  std::unordered_set<std::string> names;
  for (const auto& e : fs::directory_iterator(vocab + "/FIO/PCF")) {
    std::ifstream in(e.path(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) names.insert(line);
  }
  const double setSeconds = CpuSeconds() - t0;
  const long setKb = AllocatedKb() - rss1;

  // Each extractor's share: the same steps as ProcQAV_NDX, timed one by one.
  facts::TPositions positions(vocab + "/Position");
  facts::TFIOSimple fio(vocab + "/FIO");
  facts::TOrganization org(vocab + "/Org");
  facts::TSubGeo subGeo(vocab + "/SubGeo");
  facts::TDates dates(vocab + "/Dates");
  facts::TCalendEvents events(vocab + "/Events", vocab);
  double shares[7] = {};
  for (const std::string& p : plms) {
    core::TStringList sl;
    sl.SetText(p);
    double t = CpuSeconds();
    core::TPLMFile plm(sl, 5);
    dictionaries::TTextEntryList entries;
    core::TStringList a, b;
    const double parsed = CpuSeconds();
    shares[0] += parsed - t;
    positions.ProcPLM(plm, &a, &b, false, &entries);
    t = CpuSeconds();
    shares[1] += t - parsed;
    fio.ProcPLM(plm, &a, &b, false, &entries);
    const double t2 = CpuSeconds();
    shares[2] += t2 - t;
    org.ProcPLM(plm, &a, &b, false, &entries);
    const double t3 = CpuSeconds();
    shares[3] += t3 - t2;
    subGeo.ProcPLM(plm, &a, &b, false, &entries);
    const double t4 = CpuSeconds();
    shares[4] += t4 - t3;
    dates.ProcPLM(plm, &entries, 45000);
    const double t5 = CpuSeconds();
    shares[5] += t5 - t4;
    events.ProcRegions(plm, entries);
    shares[6] += CpuSeconds() - t5;
  }
  double total = 0;
  for (const double share : shares) total += share;

  const double n = static_cast<double>(docs.size());
  std::printf("%zu documents, %lld PLM tokens, %zu bytes of person lists\n", docs.size(),
              static_cast<long long>(tokens), out);
  std::printf("ProcQAV_NDX      %10.1f docs/s\n", n / qavSeconds);
  std::printf("TPLMFile alone   %10.1f docs/s  (ProcQAV_NDX takes %.2fx its time)\n",
              n / parseSeconds, qavSeconds / parseSeconds);
  std::printf("_ProcessMorph    %10.1f docs/s  (ProcQAV_NDX takes %.2fx its time)\n",
              n / morphSeconds, qavSeconds / morphSeconds);
  std::printf("OpenVocs         %8.3f s, %ld KB allocated\n", openSeconds, openKb);
  std::printf(
      "unordered_set    %8.3f s, %ld KB allocated, %zu lines (OpenVocs %.1fx time, %.1fx memory)\n",
      setSeconds, setKb, names.size(), openSeconds / setSeconds,
      static_cast<double>(openKb) / static_cast<double>(setKb > 0 ? setKb : 1));
  const char* steps[7] = {"PLM parse",     "positions", "persons", "organisations",
                          "sub-geography", "dates",     "regions"};
  for (int k = 0; k < 7; ++k)
    std::printf("share of %-14s %5.1f%%\n", steps[k], 100 * shares[k] / total);
  return 0;
}
