// The thematic processing run beside the morphology run on the same
// documents: every sample document (or the larger corpus when
// VOSTREL_CORPUS names it) is turned into PLM text by morph.so, then run
// through TQuorvy::Process with all outputs off and then TQuorvy::WriteCIF
// (the result XML, as GetQuorvyRes hands it out), on the generated
// vocabulary. Prints documents/s and PLM MB/s of both and their ratio, and
// the XML writer beside writing the same bytes into a memory stream.
//
//   thematic_run_bench MORPH_SO_DIR [DOCS_DIR]
// with VOSTREL_DICTS and VOSTREL_THEMATIC_VOCS (or the build's
// thematic_vocs).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/com_stream.h"
#include "core/console.h"
#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "thematic/lem_entrys.h"
#include "thematic/quorvy.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: thematic_run_bench MORPH_SO_DIR [DOCS_DIR]\n");
    return 2;
  }
  const char* dicts = std::getenv("VOSTREL_DICTS");
  std::string vocs = std::string(VOSTREL_BINARY_DIR) + "/thematic_vocs";
  if (const char* v = std::getenv("VOSTREL_THEMATIC_VOCS")) vocs = v;
  std::string docs = argc > 2 ? argv[2] : std::string(VOSTREL_SOURCE_DIR) + "/data/sample";
  if (dicts == nullptr) {
    std::fprintf(stderr, "VOSTREL_DICTS is not set\n");
    return 2;
  }
  core::SetConsoleProgram(false);
  core::TPelgorDic morph("", argv[1], dicts);
  if (morph.Open() != 0) {
    std::fprintf(stderr, "cannot open morph.so in %s\n", argv[1]);
    return 1;
  }
  thematic::TQuorvy q("", 0, vocs + "/quorvy.cfg");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(docs))
    if (e.is_regular_file() && e.path().filename() != "NOTICE") files.push_back(e.path().string());
  Clock::duration t_morph{}, t_quorvy{}, t_cif{}, t_bytes{};
  size_t plm_bytes = 0, entries = 0, cif_bytes = 0;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto t0 = Clock::now();
    char* sts = nullptr;
    const char* p = morph.MorphPChrProc(text.c_str(), &sts);
    std::string plm = p == nullptr ? std::string() : std::string(p);
    auto t1 = Clock::now();
    IStream* s = com_memory_stream_create(plm.data(), plm.size());
    int32_t r = q.Process(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1);
    IStream* cif = com_memory_stream_create(nullptr, 0);
    auto t2 = Clock::now();
    q.WriteCIF(cif);
    auto t3 = Clock::now();
    const void* data = nullptr;
    uint64_t n = 0;
    com_memory_stream_data(cif, &data, &n);
    IStream* copy = com_memory_stream_create(nullptr, 0);
    auto t4 = Clock::now();
    uint32_t written = 0;
    copy->lpVtbl->Write(copy, data, static_cast<uint32_t>(n), &written);
    auto t5 = Clock::now();
    copy->lpVtbl->Release(copy);
    cif->lpVtbl->Release(cif);
    s->lpVtbl->Release(s);
    if (r != 0) std::fprintf(stderr, "%s: %d\n", f.c_str(), r);
    if (q.LemEntrys() != nullptr) entries += q.LemEntrys()->FItems.size();
    t_morph += t1 - t0;
    t_quorvy += (t2 - t1) + (t3 - t2);
    t_cif += t3 - t2;
    t_bytes += t5 - t4;
    cif_bytes += n;
    plm_bytes += plm.size();
  }
  const double mb = static_cast<double>(plm_bytes) / 1048576.0;
  std::printf("%zu documents, %.1f MB of PLM, %zu lemma entries\n", files.size(), mb, entries);
  std::printf("morph.so  _ProcessMorph: %8.1f docs/s %7.2f PLM MB/s\n",
              files.size() / Seconds(t_morph), mb / Seconds(t_morph));
  std::printf("libquorvy ProcQuorvy + GetQuorvyRes: %8.1f docs/s %7.2f PLM MB/s\n",
              files.size() / Seconds(t_quorvy), mb / Seconds(t_quorvy));
  std::printf("thematic time / morphology time: %.3f\n", Seconds(t_quorvy) / Seconds(t_morph));
  std::printf(
      "result XML: %.1f MB, writer %.3f s, the same bytes into a stream %.4f s (ratio %.1f)\n",
      static_cast<double>(cif_bytes) / 1048576.0, Seconds(t_cif), Seconds(t_bytes),
      Seconds(t_cif) / Seconds(t_bytes));

  // Growth with text size: the same sample texts joined into documents of
  // 0.6, 1.2, 2.5 and 5 MB; the analysis time per MB must stay flat (no
  // square growth), beside the time of parsing the same PLM text alone.
  std::string all;
  for (const std::string& f : files) {
    std::ifstream in(f, std::ios::binary);
    all.append((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    all += "\r\n\r\n";
  }
  for (size_t mb : {1, 2, 4, 8}) {
    const size_t want = mb * (size_t{5} << 20) / 8;
    std::string text;
    while (text.size() < want) text += all;
    text.resize(want);
    char* sts = nullptr;
    const char* p = morph.MorphPChrProc(text.c_str(), &sts);
    std::string plm = p == nullptr ? std::string() : std::string(p);
    auto t0 = Clock::now();
    core::TStringList lines;
    thematic::SplitLines(plm, lines);
    core::TPLMFile parsed(lines, 5);
    auto t1 = Clock::now();
    IStream* s = com_memory_stream_create(plm.data(), plm.size());
    int32_t r = q.Process(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, -1);
    auto t2 = Clock::now();
    s->lpVtbl->Release(s);
    const double text_mb = static_cast<double>(text.size()) / 1048576.0;
    std::printf(
        "%5.2f MB text, %6.1f MB PLM: PLM load %6.3f s, ProcQuorvy %6.3f s (%.2f s/MB, ratio %.2f, "
        "code %d)\n",
        text_mb, plm.size() / 1048576.0, Seconds(t1 - t0), Seconds(t2 - t1),
        Seconds(t2 - t1) / text_mb, Seconds(t2 - t1) / Seconds(t1 - t0), r);
  }
  return 0;
}
