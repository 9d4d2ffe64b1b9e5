// Share of postmorphology in the end-to-end morphology run: every document
// of the benchmark corpus (scripts/make_corpus.sh, build/corpus) goes through
// the engine over the real dictionaries with trained context statistics
// (scripts/build_dictionaries.sh, build/dicts) three ways per pass:
//   - the run of _ProcessMorph (CMorph::ProcessText into PLM text and
//     sentence table), as hosts see it;
//   - the same run with the statistics table swapped out, which makes
//     postmorphology return at once (the peer: a run without it);
//   - the run's stages called one by one, with AnalyseStatData timed alone.
// Best of three passes, CPU time. Prints the postmorphology seconds and their
// share of the whole run (target: at most 25%), and how many Russian words
// stay ambiguous before and after postmorphology.
//
//   postmorph_share_benchmark [corpus folder] [dictionary folder]
//   postmorph_share_benchmark --dump FILE [corpus] [dicts]
//       writes the PLM text and sentence table of every document to FILE
//   postmorph_share_benchmark --trace FILE N [corpus] [dicts]
//       writes the debug trace of postmorphology over the first N documents
// (defaults: VOSTREL_CORPUS or build/corpus, VOSTREL_DICTS or build/dicts)
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_corpus.h"
#include "morphology/morph.h"

namespace {

namespace fs = std::filesystem;
using bench::CpuSeconds;
using bench::LoadCorpus;
using bench::Setting;
using morphology::CMorph;
using morphology::SCompound;
using morphology::SLemma;

constexpr int kPasses = 3;

// Opened as _OpenMorph opens it: the folder's morph.cfg, then its data.
void OpenEngine(CMorph& engine, const std::string& dicts) {
  const std::string configArg = "--config=" + dicts + "/morph.cfg";
  const char* argv[] = {"morph", configArg.c_str()};
  boost::program_options::variables_map vm;
  boost::program_options::options_description visible;
  engine.config(2, argv, vm, visible);
  engine.LoadVocs(dicts);
}

struct WordCounts {
  uint64_t words = 0;            // Russian words (compounds of kind 4)
  uint64_t ambiguousBefore = 0;  // with two readings or more, before postmorphology
  uint64_t ambiguousAfter = 0;
  uint64_t readingsBefore = 0;
  uint64_t readingsAfter = 0;
};

// Documents whose postmorphology is timed as one: a CPU-time reading costs
// over a microsecond here, too much to take twice per document, while the
// compounds of a few dozen documents still sit in the cache.
constexpr size_t kChunk = 32;

// The stages of the analysis run, as CMorph::ProcessText calls them, over
// the documents [begin, end), with postmorphology timed on its own.
double StagedRun(CMorph& engine, const std::vector<std::string>& documents, size_t begin,
                 size_t end, std::string& plm, std::string& sts, WordCounts& counts) {
  std::vector<std::vector<SCompound>> chunk(end - begin);
  for (size_t i = begin; i < end; ++i) {
    std::vector<SCompound>& compounds = chunk[i - begin];
    std::vector<SLemma> tokens;
    engine.tokenizer.process(documents[i], tokens);
    engine.processSentences(tokens);
    engine.processUpperCase(tokens);
    engine.ProcessTokens(tokens, compounds);
    for (const SCompound& c : compounds) {
      if (c.kind != morphology::kKindRuWord) continue;
      ++counts.words;
      counts.readingsBefore += c.readings.size();
      if (c.readings.size() > 1) ++counts.ambiguousBefore;
    }
  }
  const double start = CpuSeconds();
  for (std::vector<SCompound>& compounds : chunk) engine.postmorph.AnalyseStatData(compounds);
  const double seconds = CpuSeconds() - start;
  for (std::vector<SCompound>& compounds : chunk) {
    for (const SCompound& c : compounds) {
      if (c.kind != morphology::kKindRuWord) continue;
      counts.readingsAfter += c.readings.size();
      if (c.readings.size() > 1) ++counts.ambiguousAfter;
    }
    engine.ProcessExpression(compounds);
    plm.assign(morphology::CPlmWriter::FirstLine());
    for (const SCompound& c : compounds) engine.plmWriter.AppendCompound(plm, c);
    sts.clear();
    engine.plmWriter.AppendSts(sts, compounds);
  }
  return seconds;
}

int Usage() {
  std::fprintf(
      stderr, "usage: postmorph_share_benchmark [--dump FILE | --trace FILE N] [corpus] [dicts]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dumpPath, tracePath;
  size_t traceDocuments = 0;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dump" && i + 1 < argc) {
      dumpPath = argv[++i];
    } else if (arg == "--trace" && i + 2 < argc) {
      tracePath = argv[++i];
      traceDocuments = std::strtoul(argv[++i], nullptr, 10);
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      positional.push_back(arg);
    }
  }
  const std::string source = VOSTREL_SOURCE_DIR;
  const fs::path corpus =
      positional.size() > 0 ? positional[0] : Setting("VOSTREL_CORPUS", source + "/build/corpus");
  const std::string dicts =
      positional.size() > 1 ? positional[1] : Setting("VOSTREL_DICTS", source + "/build/dicts");
  if (!fs::is_directory(corpus) || !fs::exists(dicts + "/etc/mistat.txt")) {
    std::fprintf(stderr, "need the corpus (%s) and the dictionaries with statistics (%s)\n",
                 corpus.c_str(), dicts.c_str());
    return 2;
  }
  const std::vector<std::string> documents = LoadCorpus(corpus);

  CMorph engine;
  if (!tracePath.empty()) {
    engine.debug = true;
    engine.debugLog.open(tracePath, std::ios::binary | std::ios::trunc);
  }
  OpenEngine(engine, dicts);
  std::string plm, sts;

  if (!tracePath.empty()) {
    for (size_t i = 0; i < documents.size() && i < traceDocuments; ++i) {
      engine.ProcessText(documents[i], plm, &sts);
    }
    return engine.debugLog.good() ? 0 : 1;
  }
  if (!dumpPath.empty()) {
    std::ofstream out(dumpPath, std::ios::binary | std::ios::trunc);
    for (const std::string& d : documents) {
      engine.ProcessText(d, plm, &sts);
      out << plm << sts;
    }
    return out.good() ? 0 : 1;
  }

  uint64_t bytes = 0;
  for (const std::string& d : documents) bytes += d.size();
  double full = 1e300, skipped = 1e300, staged = 1e300, postmorph = 1e300;
  WordCounts counts;
  morphology::Statistics none;
  for (int pass = 0; pass < kPasses; ++pass) {
    double start = CpuSeconds();
    for (const std::string& d : documents) engine.ProcessText(d, plm, &sts);
    full = std::min(full, CpuSeconds() - start);

    std::swap(engine.postmorph.contextStat, none);
    start = CpuSeconds();
    for (const std::string& d : documents) engine.ProcessText(d, plm, &sts);
    skipped = std::min(skipped, CpuSeconds() - start);
    std::swap(engine.postmorph.contextStat, none);

    counts = WordCounts();
    double inside = 0;
    start = CpuSeconds();
    for (size_t i = 0; i < documents.size(); i += kChunk) {
      inside +=
          StagedRun(engine, documents, i, std::min(i + kChunk, documents.size()), plm, sts, counts);
    }
    staged = std::min(staged, CpuSeconds() - start);
    postmorph = std::min(postmorph, inside);
  }

  const double share = postmorph / staged;
  std::printf("corpus: %zu documents, %.1f MB, %llu Russian words (dictionary tokens)\n",
              documents.size(), static_cast<double>(bytes) / 1e6,
              static_cast<unsigned long long>(counts.words));
  std::printf("run: %.3f s CPU, %.0f words/s; without postmorphology %.3f s (difference %.3f s)\n",
              full, static_cast<double>(counts.words) / full, skipped, full - skipped);
  std::printf(
      "staged run: %.3f s CPU, postmorphology %.3f s = %.1f%% of the run "
      "(%.1f%% by the difference); target at most 25%%: %s\n",
      staged, postmorph, 100 * share, 100 * (full - skipped) / full,
      share <= 0.25 ? "met" : "missed");
  const double words = static_cast<double>(std::max<uint64_t>(counts.words, 1));
  std::printf(
      "ambiguous words: %.1f%% before, %.1f%% after postmorphology; "
      "readings per word %.2f before, %.2f after\n",
      100 * static_cast<double>(counts.ambiguousBefore) / words,
      100 * static_cast<double>(counts.ambiguousAfter) / words,
      static_cast<double>(counts.readingsBefore) / words,
      static_cast<double>(counts.readingsAfter) / words);
  return 0;
}
