// The polysemy resolver's cost, in the same run as its peers:
//   - ResolvePolysemy (TOutStat::Resolve) over requests of 1x, 2x and 4x a
//     base size, to show how the global stage grows with the text;
//   - the same base request against one _ProcessMorph call of an average
//     sample document (morph.so over VOSTREL_DICTS);
//   - loading "RelFile.lst" (decoded and checked) against a raw read of the
//     same bytes.
// The thesaurus is generated: 20,000 concepts in a hierarchy of fan-out 6
// with part-whole and association links, both directions stored. Requests
// have one entry per word: two entries in three are lone "T" concepts, the
// rest hold two to four candidates. Best of three passes, CPU time.
//
//   trivane_benchmark [sample folder] [dictionary folder]
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "core/file_util.h"
#include "core/morph_api.h"
#include "core/testing/temp_dir.h"
#include "polysemy/out_stat.h"
#include "polysemy/relation_table_format.h"

namespace {

using polysemy::TRelation;

constexpr int kConcepts = 20000;

std::vector<TRelation> Thesaurus() {
  std::mt19937 gen(42);
  std::vector<TRelation> t;
  auto link = [&t](int a, int b, int down, int up, char aspect = 0) {
    t.push_back({a, b, static_cast<int16_t>(down), aspect});
    t.push_back({b, a, static_cast<int16_t>(up), aspect});
  };
  for (int c = 2; c <= kConcepts; ++c) {
    link(c / 6 + 1, c, 30, 10);
    if (gen() % 5 == 0) link(static_cast<int>(gen() % kConcepts) + 1, c, 40, 20);
    if (gen() % 7 == 0) link(static_cast<int>(gen() % kConcepts) + 1, c, 50, 50, '2');
  }
  return t;
}

core::TPolysemyCandidateStream Request(int entries, unsigned seed) {
  std::mt19937 gen(seed);
  core::TPolysemyCandidateStream s;
  for (int e = 0; e < entries; ++e) {
    core::TPolysemyEntry entry;
    entry.BegPos = entry.EndPos = e;
    core::TPolysemyVariant v;
    v.TEId = e;
    // Words of one text share their topics: concepts come from one region.
    auto pick = [&] { return static_cast<int>(gen() % 3000) + 1; };
    if (e % 3 != 2) {
      v.Candidates.push_back({pick(), "T"});
    } else {
      const int n = 2 + static_cast<int>(gen() % 3);
      for (int k = 0; k < n; ++k) v.Candidates.push_back({pick(), k == 0 ? "T_M" : "  M"});
    }
    entry.Variants.push_back(std::move(v));
    s.Entries.push_back(std::move(entry));
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string source = VOSTREL_SOURCE_DIR;
  const std::string folder = argc > 1 ? argv[1] : source + "/data/sample";
  const std::string dicts =
      argc > 2 ? argv[2] : bench::Setting("VOSTREL_DICTS", source + "/build/dicts");

  const std::vector<TRelation> table = Thesaurus();
  core::testing::TempDir dir;
  core::WriteFileAtomic(dir / "RelFile.lst",
                        polysemy::EncodeRelationTable(polysemy::TThesTree(table).Table()));
  size_t relations = 0;
  const double load =
      bench::BestOfThreeCpu([&] { relations = polysemy::TThesTree(dir.path()).Table().size(); });
  std::string raw;
  const double rawRead =
      bench::BestOfThreeCpu([&] { core::ReadWholeFile(dir / "RelFile.lst", raw); });
  std::printf("RelFile.lst: %zu relations, %.1f MB: load %.4f s, raw read %.4f s (%.1fx)\n",
              relations, raw.size() / 1e6, load, rawRead, load / rawRead);

  polysemy::TPolysemySettings s;
  std::string why;
  if (polysemy::ReadPolysemySettings(source + "/polysemy/data/trivane.ini", s, why) !=
      polysemy::TSettingsStatus::kOk) {
    std::fprintf(stderr, "settings: %s\n", why.c_str());
    return 1;
  }
  const polysemy::TOutStat resolver(std::make_shared<const polysemy::TThesTree>(table), s);
  const int base = 300;
  double baseSeconds = 0;
  for (int scale : {1, 2, 4}) {
    const auto request = Request(base * scale, 7);
    const double t = bench::BestOfThreeCpu([&] { (void)resolver.Resolve(request); });
    if (scale == 1) baseSeconds = t;
    std::printf("request of %d entries (%d candidates): %.4f s (%.2fx the 1x request)\n",
                base * scale, request.TripleCount(), t, t / baseSeconds);
  }

  void* morphLib = dlopen(MORPH_SO, RTLD_NOW | RTLD_LOCAL);
  auto open = morphLib ? reinterpret_cast<core::OpenMorphFn>(dlsym(morphLib, core::kOpenMorphName))
                       : nullptr;
  void* morph = open ? open(dicts.c_str()) : nullptr;
  if (morph == nullptr) {
    std::printf("morphology not available over %s: no per-document comparison\n", dicts.c_str());
    return 0;
  }
  auto process = reinterpret_cast<core::ProcessMorphFn>(dlsym(morphLib, core::kProcessMorphName));
  const std::vector<std::string> texts = bench::LoadCorpus(folder);
  const double morphAll = bench::BestOfThreeCpu([&] {
    for (const std::string& text : texts) {
      char *plm = nullptr, *sts = nullptr;
      int32_t plmLength = 0, stsLength = 0;
      process(morph, text.data(), static_cast<int32_t>(text.size()), &plm, &plmLength, &sts,
              &stsLength);
    }
  });
  const double perDoc = morphAll / static_cast<double>(texts.size());
  std::printf(
      "_ProcessMorph per sample document: %.5f s; ResolvePolysemy of %d entries: %.5f s "
      "(%.2fx)\n",
      perDoc, base, baseSeconds, baseSeconds / perDoc);
  return 0;
}
