// The index builder's in-memory PLM reader (ProcPlmFileStr: word forms,
// lemmas and word offsets into the first-stage index) against the core
// TPLMFile on the same PLM texts: the PLM of every sample document made once
// by the real morphology library, then best of three passes (wall clock)
// of each reader over all of them. TPLMFile is timed with the line split it
// needs (the builder reads the text as it is) and alone over ready lines;
// the builder's line parse is also timed alone.
//
//   plm_input_benchmark [FOLDER [DICTS]]
// (defaults: data/sample, VOSTREL_DICTS or build/dicts).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "bench/best_of.h"
#include "builder/first_index.h"
#include "core/morph_api.h"
#include "core/plm_file.h"
#include "core/string_list.h"

int main(int argc, char** argv) {
  const std::string source = VOSTREL_SOURCE_DIR;
  const std::string folder = argc > 1 ? argv[1] : source + "/data/sample";
  const std::string dicts =
      argc > 2 ? argv[2] : bench::Setting("VOSTREL_DICTS", source + "/build/dicts");
  const std::vector<std::string> texts = bench::LoadCorpus(folder);
  void* lib = dlopen(MORPH_SO, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", MORPH_SO, dlerror());
    return 1;
  }
  auto open = reinterpret_cast<core::OpenMorphFn>(dlsym(lib, core::kOpenMorphName));
  auto process = reinterpret_cast<core::ProcessMorphFn>(dlsym(lib, core::kProcessMorphName));
  auto close = reinterpret_cast<core::CloseMorphFn>(dlsym(lib, core::kCloseMorphName));
  void* morph = open != nullptr ? open(dicts.c_str()) : nullptr;
  if (morph == nullptr || process == nullptr || close == nullptr) {
    std::fprintf(stderr, "cannot open the morphology over %s\n", dicts.c_str());
    return 1;
  }
  std::vector<std::string> plms;
  size_t plm_bytes = 0;
  for (const std::string& t : texts) {
    char *plm = nullptr, *sts = nullptr;
    int32_t plm_len = 0, sts_len = 0;
    process(morph, t.data(), static_cast<int32_t>(t.size()), &plm, &plm_len, &sts, &sts_len);
    plms.emplace_back(plm != nullptr ? plm : "", plm != nullptr ? static_cast<size_t>(plm_len) : 0);
    plm_bytes += plms.back().size();
  }
  close(morph);

  const std::string dir =
      std::filesystem::temp_directory_path() / ("plm_input_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  core::TStringList ini;
  ini.Add("SaveDocDateLoad=FALSE");
  std::fclose(stdout);  // the builder's log lines
  const double builder = bench::BestOfThreeSeconds([&] {
    builder::TFirstIndex fi(ini, dir, "");
    fi.ResFileDir = fi.TempFileDir = dir;
    fi.BeginPass();
    int64_t id = 0;
    for (const std::string& p : plms) {
      fi.AddDoc(0, ++id, 0);
      fi.SetLastDocNamePath("d", "/");
      fi.ProcPlmFileStr(id, p, 0, 0);
    }
    fi.EndPass();
  });
  // The in-memory reader's line parse alone (no occurrences recorded).
  int64_t parsed = 0;
  const double parse = bench::BestOfThreeSeconds([&] {
    parsed = 0;
    for (const std::string& p : plms) {
      std::string lem, form, pos, prev;
      int32_t sent = 0;
      bool abz = false;
      std::string_view rest = p;
      while (!rest.empty()) {
        const size_t eol = std::min(rest.find_first_of("\r\n"), rest.size());
        if (eol > 0 && builder::TFirstIndex::GetPlmInfoFromPChar(rest.substr(0, eol), prev, lem,
                                                                 form, pos, sent, abz)) {
          ++parsed;
          prev = pos;
        }
        rest.remove_prefix(std::min(rest.size(), eol + 1));
      }
    }
  });
  int64_t words = 0;
  const double core_split = bench::BestOfThreeSeconds([&] {
    words = 0;
    for (const std::string& p : plms) {
      core::TStringList sl;
      sl.SetText(p);
      core::TPLMFile f(sl, 5);
      words += f.WordsCount();
    }
  });
  std::vector<core::TStringList> lines(plms.size());
  for (size_t i = 0; i < plms.size(); ++i) lines[i].SetText(plms[i]);
  int64_t alone_words = 0;
  const double core_alone = bench::BestOfThreeSeconds([&] {
    alone_words = 0;
    for (const core::TStringList& sl : lines) {
      core::TPLMFile f(sl, 5);
      alone_words += f.WordsCount();
    }
  });
  if (alone_words != words)
    std::fprintf(stderr, "word counts differ: %lld\n", (long long)alone_words);
  std::filesystem::remove_all(dir);
  const double mb = plm_bytes / 1e6;
  std::fprintf(stderr,
               "%zu documents, %.1f MB of PLM, %lld TPLMFile words\n"
               "ProcPlmFileStr:        %.3f s (%.1f MB/s)\n"
               "its line parse alone:  %.3f s (%.1f MB/s, %lld word lines)\n"
               "TPLMFile with split:   %.3f s (%.1f MB/s)\n"
               "TPLMFile alone:        %.3f s (%.1f MB/s)\n"
               "ProcPlmFileStr / TPLMFile with split: %.2f, / TPLMFile alone: %.2f\n",
               plms.size(), mb, static_cast<long long>(words), builder, mb / builder, parse,
               mb / parse, static_cast<long long>(parsed), core_split, mb / core_split, core_alone,
               mb / core_alone, builder / core_split, builder / core_alone);
  return 0;
}
