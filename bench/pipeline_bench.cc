// Benchmarks of the document pipeline, each against a peer or a bare loop
// measured in the same run (best of three passes):
//
//   pipeline_bench walk      walk and sort of 20,000 archives in 2,000
//                            folders against "find -newer" on the same tree
//   pipeline_bench preindex  PLM2PreIndex (string lists) and
//                            PLM2PreIndexText (texts, as the archive mode
//                            writes them) in MB/s on 10 MB of real PLM text
//                            against a bare memchr line split of it, and
//                            their share of the morphology time of the same
//                            text
//   pipeline_bench cif       CIF2PreIndex in MB/s on thematic result lists
//                            laid out as the thematic library writes them
//                            (2,000 lists, 400 occurrences each) against a
//                            bare memchr line split of the same text
//   pipeline_bench archive   documents/s of the archive mode against the
//                            morphology alone on the same documents,
//                            TZipFile::SaveToFile against "zip -q", and
//                            the archives' deflate against zlib's
//   pipeline_bench zud       documents/s of the ZUD mode against the archive
//                            mode on the same archive, and the trigram
//                            writer against PLM2PreIndex on the same PLM
//                            texts (MB/s)
//   pipeline_bench levels DIR  the PLM and pre-index texts of the archives
//                            "*plm.zip" and "*pre.zip" in DIR (a road's
//                            output) deflated by libdeflate at levels 1 to
//                            9 against zlib's default and fastest levels:
//                            MB/s and deflated size, each kind apart
//   pipeline_bench copies    Tolvask copies (1, 2, 4) on 500 small archives:
//                            throughput and the exactly-once check; 4 copies
//                            on 8 archives against 1
//
// The real morph.so and dictionaries come from VOSTREL_DICTS (or
// build/dicts); the documents from data/sample/.
#include <fcntl.h>
#include <libdeflate.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/file_util.h"
#include "core/pelgor_dic.h"
#include "core/string_list.h"
#include "core/zip_file.h"
#include "core/zip_format.h"
#include "pipeline/gostrin.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Seconds now: wall time, or with BENCH_CPU=1 in the environment the
// process's CPU time (steadier on a shared, loaded machine; the copies mode,
// whose work is in child processes, needs wall time).
double Now() {
  static const bool cpu = std::getenv("BENCH_CPU") != nullptr;
  if (cpu) {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Best(const std::function<void()>& f, int passes = 3) {
  double best = 1e100;
  for (int i = 0; i < passes; ++i) {
    const double t0 = Now();
    f();
    best = std::min(best, Now() - t0);
  }
  return best;
}

// zlib's raw stream at zlevel over every text, reset for each as the
// archives' writer used it before libdeflate; best seconds, deflated bytes
// in *out.
double ZlibDeflateAll(const std::vector<std::string>& texts, int zlevel, size_t* out) {
  z_stream zs{};
  deflateInit2(&zs, zlevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string buf;
  const double s = Best([&] {
    *out = 0;
    for (const std::string& t : texts) {
      deflateReset(&zs);
      buf.resize(deflateBound(&zs, t.size()));
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(t.data()));
      zs.avail_in = static_cast<uInt>(t.size());
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      deflate(&zs, Z_FINISH);
      *out += zs.total_out;
    }
  });
  deflateEnd(&zs);
  return s;
}

int Spawn(std::vector<std::string> args, const std::string& out = "/dev/null", bool wait = true,
          pid_t* pid_out = nullptr) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  if (pid_out != nullptr) *pid_out = pid;
  if (!wait) return 0;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TempFolder(const std::string& name) {
  const std::string p = (fs::temp_directory_path() / ("pipeline_bench_" + name)).string();
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

std::string Dicts() {
  const char* d = std::getenv("VOSTREL_DICTS");
  return d != nullptr ? d : std::string(VOSTREL_SOURCE_DIR) + "/build/dicts";
}

std::unique_ptr<pipeline::TGostrin> Pipeline(core::TStringList& ini) {
  pipeline::TGostrinEnv env;
  env.ProgramDir = fs::temp_directory_path().string();
  static std::ofstream null("/dev/null");
  env.Out = &null;
  return std::make_unique<pipeline::TGostrin>(ini, std::move(env));
}

std::vector<std::string> SampleTexts() {
  std::vector<std::string> texts;
  for (const auto& e :
       fs::recursive_directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample")) {
    if (!e.is_regular_file() || e.path().filename() == "NOTICE") continue;
    std::ifstream in(e.path(), std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::sort(texts.begin(), texts.end());
  return texts;
}

void Walk() {
  const std::string root = TempFolder("walk");
  for (int a = 0; a < 40; ++a)
    for (int b = 0; b < 50; ++b) {
      const std::string dir = root + "/a" + std::to_string(a) + "/b" + std::to_string(b);
      fs::create_directories(dir);
      for (int f = 0; f < 10; ++f) {
        const std::string p = dir + "/" + std::to_string(f) + "htm.zip";
        std::ofstream(p).put('x');
        const timespec t[2] = {{1420070400 + a * 500 + b * 10 + f, 0},
                               {1420070400 + a * 500 + b * 10 + f, 0}};
        utimensat(AT_FDCWD, p.c_str(), t, 0);
      }
    }
  const std::string ref = root + "/ref";
  std::ofstream(ref).put('x');
  const timespec t0[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, ref.c_str(), t0, 0);
  core::TStringList ini;
  ini.SetText("FindFilesInSubdir=TRUE\nMorphDLLPath=none\n");
  auto g = Pipeline(ini);
  size_t found = 0;
  const double ours = Best([&] {
    core::TStringList list;
    g->FindZipFiles(root, list);
    pipeline::TGostrin::SortSLByObjInt(list, true);
    found = list.Count();
  });
  const double find = Best([&] { Spawn({"find", root, "-name", "*htm.zip", "-newer", ref}); });
  std::printf(
      "walk: %zu archives in 2000 folders: walk+sort %.1f ms, find -newer %.1f ms, ratio %.2f\n",
      found, ours * 1e3, find * 1e3, ours / find);
  fs::remove_all(root);
}

// Best time of a bare memchr line split over the texts: the floor of any
// line-by-line reader.
double BareLineSplit(const std::vector<std::string>& texts) {
  size_t split = 0;
  const double t = Best([&] {
    for (const std::string& p : texts) {
      const char* c = p.data();
      const char* end = c + p.size();
      while (c < end) {
        const char* nl = static_cast<const char*>(std::memchr(c, '\n', end - c));
        if (nl == nullptr) break;
        split += nl - c;
        c = nl + 1;
      }
    }
  });
  if (split == 1) std::printf(" ");  // keeps the loop from being optimised away
  return t;
}

void PreIndex() {
  core::TStringList ini;
  ini.SetText(std::string("MorphDLLPath=") + MORPH_SO_DIR + "\nMorphVocsPath=" + Dicts() +
              "\nPLMCreate=TRUE\n");
  auto g = Pipeline(ini);
  const std::vector<std::string> texts = SampleTexts();
  std::vector<std::string> plms;
  size_t plm_bytes = 0;
  const double morph = Best(
      [&] {
        plms.clear();
        plm_bytes = 0;
        for (size_t i = 0; plm_bytes < 10u << 20; i = (i + 1) % texts.size()) {
          char* sts = nullptr;
          const char* p = g->MrfDic->MorphPChrProc(texts[i].c_str(), &sts);
          plms.emplace_back(p != nullptr ? p : "");
          plm_bytes += plms.back().size();
          if (p == nullptr) break;
        }
      },
      1);
  std::vector<std::string> htms;
  for (size_t i = 0; i < plms.size(); ++i) htms.push_back(texts[i % texts.size()]);
  size_t lines = 0;
  const double ours = Best([&] {
    for (size_t i = 0; i < plms.size(); ++i) {
      core::TStringList res, sres;
      core::TIntegerList b, e;
      g->PLM2PreIndex("", plms[i], res, sres, 0, b, e, htms[i]);
      lines += res.Count();
    }
  });
  // The form the archive mode takes: the lines joined into texts.
  const double text = Best([&] {
    std::string res, sres;
    for (size_t i = 0; i < plms.size(); ++i) {
      core::TIntegerList b, e;
      res.clear();
      sres.clear();
      g->PLM2PreIndexText("", plms[i], res, sres, 0, b, e, htms[i]);
      lines += res.size();
    }
  });
  const double bare = BareLineSplit(plms);
  const double mb = plm_bytes / 1048576.0;
  std::printf(
      "preindex: %.1f MB of PLM: PLM2PreIndex %.1f MB/s, PLM2PreIndexText %.1f MB/s, memchr split "
      "%.1f MB/s, ratio %.2f (text %.2f); share of the morphology time %.1f%% (text %.1f%%)\n",
      mb, mb / ours, mb / text, mb / bare, ours / bare, text / bare, 100.0 * ours / morph,
      100.0 * text / morph);
}

// One thematic result list: terms, trees, topics, key words, rubrics with
// concept lists and the occurrences of the terms, in the library's layout.
std::string SyntheticCif(int seed) {
  std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Quorvy>\n  <LemEntries>\n";
  const auto n = [](int v) { return std::to_string(v); };
  for (int e = 0; e < 400; ++e) {
    const int id = 1000 + (e * 7 + seed) % 120;
    s += "    <LemEntry BegPos=\"" + n(e * 20) + "\" EndPos=\"" + n(e * 20 + 12) + "\" SentNum=\"" +
         n(e / 12 + 1) + "\" PosInSent=\"" + n(e % 12 + 1) + "\" PosInDoc=\"" + n(e * 3 + 1) +
         "\">\n";
    s += "      <TextEntry Id=\"" + n(50000 + id) + "\" Name=\"TERM " + n(id) + " WORD\">\n";
    s += "        <Concept Id=\"" + n(id) + "\" Name=\"CONCEPT " + n(id) + "\" Prefix=\"T\" />\n";
    s += "      </TextEntry>\n    </LemEntry>\n";
  }
  s += "  </LemEntries>\n  <Terms>\n";
  for (int t = 0; t < 120; ++t)
    s += "    <Concept Id=\"" + n(1000 + t) + "\" Domain=\"1\" Freq=\"3\" Rank=\"" + n(t % 90 + 1) +
         "\" Name=\"CONCEPT " + n(1000 + t) + "\" EngName=\"concept\"/>\n";
  s += "  </Terms>\n  <KeyWords>\n";
  for (int k = 0; k < 20; ++k)
    s += "    <KeyWord Name=\"key " + n(k) + "\" ConceptId=\"" + n(1000 + k * 5) +
         "\" Rank=\"9\"/>\n";
  s += "  </KeyWords>\n  <UpTrees>\n";
  for (int r = 0; r < 30; ++r) {
    s += "    <Concept Id=\"" + n(9000 + r) + "\" Rank=\"40\" Pres=\"0\" Name=\"TREE " + n(r) +
         "\">\n";
    for (int m = 0; m < 8; ++m)
      s += "      <FromConc Id=\"" + n(1000 + (r * 4 + m) % 120) + "\" WithRel=\"" + n(m % 3 + 1) +
           "C\"/>\n";
    s += "    </Concept>\n";
  }
  s += "  </UpTrees>\n  <MainTopic>\n";
  for (int t = 0; t < 5; ++t)
    s += "    <Concept Id=\"" + n(1000 + t) + "\" Name=\"C\" Freq=\"3\" Ft=\"70\" />\n";
  s += "  </MainTopic>\n  <LocalTopic>\n";
  for (int t = 0; t < 15; ++t)
    s += "    <Concept Id=\"" + n(1000 + t * 2) + "\" Name=\"C\" Freq=\"3\" Ft=\"40\" />\n";
  s += "  </LocalTopic>\n  <Rubricators>\n    <Rubricator Id=\"1\" Name=\"Topics\">\n";
  for (int r = 0; r < 10; ++r) {
    s += "      <Rubric Id=\"" + n(r + 1) + "\" Name=\"Rubric " + n(r) + "\" Rank=\"" + n(r + 5) +
         "\" >\n";
    for (int c = 0; c < 4; ++c)
      s += "        <ConjConc Id=\"" + n(1000 + r * 11 + c) + "\" ConjIds=\"" + n(r * 3 + 1) + "," +
           n(r * 3 + 2) + "\" />\n";
    s += "      </Rubric>\n";
  }
  s += "    </Rubricator>\n  </Rubricators>\n  <Annotation>\nOne sentence/of text.\n  "
       "</Annotation>\n";
  s += "</Quorvy>\n";
  return s;
}

void Cif() {
  core::TStringList ini;
  ini.SetText("USE_PLM_FROM_ZIP=TRUE\n");
  auto g = Pipeline(ini);
  std::vector<std::string> cifs;
  size_t bytes = 0;
  for (int i = 0; i < 2000; ++i) {
    cifs.push_back(SyntheticCif(i));
    bytes += cifs.back().size();
  }
  size_t lines = 0;
  const double ours = Best([&] {
    for (const std::string& c : cifs) {
      core::TStringList res;
      std::string anno;
      g->CIF2PreIndex("", c, res, anno);
      lines += res.Count();
    }
  });
  const double bare = BareLineSplit(cifs);
  const double mb = bytes / 1048576.0;
  std::printf(
      "cif: %.1f MB of CIF in %zu lists, %zu index lines per pass: CIF2PreIndex %.1f MB/s, "
      "memchr split %.1f MB/s, ratio %.2f\n",
      mb, cifs.size(), lines / 3, mb / ours, mb / bare, ours / bare);
}

void Archive() {
  const std::string root = TempFolder("archive");
  Spawn({std::string(VOSTREL_SOURCE_DIR) + "/scripts/pack_sample.sh", root + "/in", "1"});
  const std::string in = root + "/in/000htm.zip";
  core::TZipFile z;
  z.LoadFromFile(in);
  std::vector<std::string> texts;
  for (int32_t i = 0; i < z.Count(); ++i) texts.push_back(z.GetUncompressed(i));
  core::TStringList ini;
  ini.SetText(std::string("MorphDLLPath=") + MORPH_SO_DIR + "\nMorphVocsPath=" + Dicts() +
              "\nPLMCreate=TRUE\nPRECreate=TRUE\n");
  auto g = Pipeline(ini);
  const double morph = Best([&] {
    for (const std::string& t : texts) {
      char* sts = nullptr;
      (void)g->MrfDic->MorphPChrProc(t.c_str(), &sts);
    }
  });
  const double mode = Best([&] { g->ProcZipFile(in); });
  std::printf(
      "archive: %zu documents: archive mode %.1f docs/s, morphology alone %.1f docs/s, ratio "
      "%.2f\n",
      texts.size(), texts.size() / mode, texts.size() / morph, mode / morph);
  // Where the time goes: the same archive with only the PLM archive written,
  // and with only the pre-index archive.
  const auto variant = [&](const char* flags) {
    core::TStringList v;
    v.SetText(std::string("MorphDLLPath=") + MORPH_SO_DIR + "\nMorphVocsPath=" + Dicts() + "\n" +
              flags);
    auto p = Pipeline(v);
    return Best([&] { p->ProcZipFile(in); });
  };
  const double plm_only = variant("PLMCreate=TRUE\n");
  const double pre_only = variant("PLMCreate=TRUE\nPRECreate=TRUE\nSaveOnlyPreFile=TRUE\n");
  std::printf(
      "archive: shares of the archive mode: morphology %.0f%%, PLM archive %.0f%%, pre-index "
      "and its archive %.0f%% (%.0f, %.0f, %.0f ms)\n",
      100 * morph / mode, 100 * (plm_only - morph) / mode, 100 * (pre_only - morph) / mode,
      morph * 1e3, (plm_only - morph) * 1e3, (pre_only - morph) * 1e3);

  core::TZipFile pre;
  pre.LoadFromFile(root + "/in/000pre.zip");
  const std::string files = TempFolder("archive_files");
  for (int32_t i = 0; i < pre.Count(); ++i) {
    std::ofstream(files + "/" + pre.GetName(i), std::ios::binary) << pre.GetUncompressed(i);
  }
  const double save = Best([&] {
    core::TZipFile out;
    for (int32_t i = 0; i < pre.Count(); ++i) {
      out.AddFile(pre.GetName(i));
      out.SetUncompressed(i, pre.GetUncompressed(i));
    }
    out.SaveToFile(root + "/ours.zip");
  });
  const double zip = Best([&] {
    fs::remove(root + "/peer.zip");
    std::vector<std::string> args = {"zip", "-q", "-j", root + "/peer.zip"};
    for (int32_t i = 0; i < pre.Count(); ++i) args.push_back(files + "/" + pre.GetName(i));
    Spawn(args);
  });
  std::printf(
      "archive: %d entries: TZipFile compress+SaveToFile %.1f ms, zip -q %.1f ms, ratio %.2f\n",
      pre.Count(), save * 1e3, zip * 1e3, save / zip);
  // The deflate itself on the PLM and pre-index texts of the archive: the
  // archives' writer (libdeflate) against zlib's raw stream, reset for each
  // text as the writer used it before, at the default and fastest levels.
  std::vector<std::string> plain;
  size_t plain_bytes = 0;
  for (const char* suffix : {"/in/000plm.zip", "/in/000pre.zip"}) {
    core::TZipFile z2;
    z2.LoadFromFile(root + suffix);
    for (int32_t i = 0; i < z2.Count(); ++i) {
      plain.push_back(z2.GetUncompressed(i));
      plain_bytes += plain.back().size();
    }
  }
  const double mb = plain_bytes / 1048576.0;
  std::printf("archive: deflating %.1f MB of PLM and pre-index, MB/s (deflated size):", mb);
  for (const auto& [level, zlevel] : {std::pair{core::TZipCompressionLevel::clDefault, 6},
                                      std::pair{core::TZipCompressionLevel::clFastest, 1}}) {
    size_t ours_out = 0, zlib_out = 0;
    const double ours = Best([&] {
      ours_out = 0;
      for (const std::string& t : plain) ours_out += core::ZipDeflate(t, level).size();
    });
    const double zlib = ZlibDeflateAll(plain, zlevel, &zlib_out);
    std::printf(" level %d: ours %.1f (%.2f%%), zlib %.1f (%.2f%%), ratio %.2f;", zlevel, mb / ours,
                100.0 * ours_out / plain_bytes, mb / zlib, 100.0 * zlib_out / plain_bytes,
                zlib / ours);
  }
  std::printf("\n");
  fs::remove_all(root);
  fs::remove_all(files);
}

// The texts of every entry of the archives in dir whose names end in suffix.
std::vector<std::string> ArchiveTexts(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> paths, texts;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string p = e.path().string();
    if (p.size() >= suffix.size() &&
        p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0)
      paths.push_back(p);
  }
  std::sort(paths.begin(), paths.end());
  for (const std::string& p : paths) {
    core::TZipFile z;
    z.LoadFromFile(p);
    for (int32_t i = 0; i < z.Count(); ++i) texts.push_back(z.GetUncompressed(i));
  }
  return texts;
}

// Which libdeflate level gives archives no larger than zlib's default did,
// and at what speed: each kind of text deflated whole, one compressor per
// level kept across the texts as the archives' writer keeps it.
void Levels(const std::string& dir) {
  for (const char* suffix : {"plm.zip", "pre.zip"}) {
    const std::vector<std::string> texts = ArchiveTexts(dir, suffix);
    size_t bytes = 0;
    for (const std::string& t : texts) bytes += t.size();
    if (texts.empty()) {
      std::printf("levels: no \"*%s\" entries in %s\n", suffix, dir.c_str());
      continue;
    }
    const double mb = bytes / 1048576.0;
    std::printf("levels: %zu \"*%s\" texts, %.1f MB, MB/s (deflated size)\n", texts.size(), suffix,
                mb);
    std::string buf;
    for (int zlevel : {6, 1}) {
      size_t out = 0;
      const double s = ZlibDeflateAll(texts, zlevel, &out);
      std::printf("  zlib %d:       %7.1f MB/s  %.3f%%\n", zlevel, mb / s, 100.0 * out / bytes);
    }
    for (int level = 1; level <= 9; ++level) {
      libdeflate_compressor* c = libdeflate_alloc_compressor(level);
      size_t out = 0;
      const double s = Best([&] {
        out = 0;
        for (const std::string& t : texts) {
          buf.resize(libdeflate_deflate_compress_bound(c, t.size()));
          out += libdeflate_deflate_compress(c, t.data(), t.size(), buf.data(), buf.size());
        }
      });
      libdeflate_free_compressor(c);
      std::printf("  libdeflate %d: %7.1f MB/s  %.3f%%\n", level, mb / s, 100.0 * out / bytes);
    }
  }
}

// Runs n copies of the program over the tree until they end; seconds.
double Copies(const std::string& exe, const std::string& tree, int n) {
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<pid_t> pids(n);
  for (int i = 0; i < n; ++i) Spawn({exe, tree}, "/dev/null", false, &pids[i]);
  for (pid_t p : pids) waitpid(p, nullptr, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool ExactlyOnce(const std::string& tree, size_t want) {
  size_t good = 0, tmp = 0;
  for (const auto& e : fs::recursive_directory_iterator(tree)) {
    const std::string p = e.path().string();
    good += p.size() > 5 && p.compare(p.size() - 5, 5, ".good") == 0;
    tmp += p.size() > 4 && p.compare(p.size() - 4, 4, ".tmp") == 0;
  }
  return good == want && tmp == 0;
}

void CopiesBench() {
  const std::string root = TempFolder("copies");
  const std::string exe = root + "/Tolvask";
  fs::copy_file(std::string(VOSTREL_BINARY_DIR) + "/pipeline/Tolvask", exe);
  std::ofstream(root + "/Tolvask.ini")
      << "FindFilesInSubdir=TRUE\nPLMCreate=TRUE\nPRECreate=TRUE\nMorphDLLPath=" << MORPH_SO_DIR
      << "\nMorphVocsPath=" << Dicts() << "\n";
  const std::string packed = root + "/packed500";
  Spawn({std::string(VOSTREL_SOURCE_DIR) + "/scripts/pack_sample.sh", packed, "500"});
  double one = 0;
  for (int n : {1, 2, 4}) {
    const std::string tree = root + "/t" + std::to_string(n);
    fs::copy(packed, tree, fs::copy_options::recursive);
    const double s = Copies(exe, tree, n);
    if (n == 1) one = s;
    std::printf(
        "copies: %d on 500 archives: %.2f s, %.0f archives/s, speed-up %.2f, exactly once: %s\n", n,
        s, 500 / s, one / s, ExactlyOnce(tree, 500) ? "yes" : "NO");
  }
  const std::string packed8 = root + "/packed8";
  Spawn({std::string(VOSTREL_SOURCE_DIR) + "/scripts/pack_sample.sh", packed8, "8"});
  double eight_one = 0;
  for (int n : {1, 4}) {
    const std::string tree = root + "/e" + std::to_string(n);
    fs::copy(packed8, tree, fs::copy_options::recursive);
    const double s = Copies(exe, tree, n);
    if (n == 1) eight_one = s;
    std::printf("copies: %d on 8 archives: %.2f s, speed-up %.2f, exactly once: %s\n", n, s,
                eight_one / s, ExactlyOnce(tree, 8) ? "yes" : "NO");
  }
  fs::remove_all(root);
}

}  // namespace

void Zud() {
  const std::string root = TempFolder("zud");
  Spawn({std::string(VOSTREL_SOURCE_DIR) + "/scripts/pack_sample.sh", root + "/in", "1"});
  const std::string in = root + "/in/000htm.zip";
  core::TZipFile z;
  z.LoadFromFile(in);
  const int32_t docs = z.Count();
  // Every document gets an id, so that the ZUD mode analyses it.
  core::TZipFile hdr;
  for (int32_t i = 0; i < docs; ++i) {
    hdr.AddFile(core::ChangeFileExt(z.GetName(i), ".hdr"));
    hdr.SetUncompressed(i, "DocID=" + std::to_string(i + 1) + "\n");
  }
  hdr.SaveToFile(root + "/in/000hdr.zip");
  core::TStringList ini;
  ini.SetText(std::string("MorphDLLPath=") + MORPH_SO_DIR + "\nMorphVocsPath=" + Dicts() +
              "\nPLMCreate=TRUE\nPRECreate=TRUE\nSaveHDR=FALSE\n");
  auto g = Pipeline(ini);
  const double archive = Best([&] { g->ProcZipFile(in); });
  const double zud = Best([&] { g->ProcZipFile2ZUD(in); });
  std::printf("zud: %d documents: ZUD mode %.1f docs/s, archive mode %.1f docs/s, ratio %.2f\n",
              docs, docs / zud, docs / archive, zud / archive);

  std::vector<std::string> plms;
  size_t plm_bytes = 0;
  for (int32_t i = 0; i < docs; ++i) {
    char* sts = nullptr;
    const char* p = g->MrfDic->MorphPChrProc(z.GetUncompressed(i).c_str(), &sts);
    plms.emplace_back(p != nullptr ? p : "");
    plm_bytes += plms.back().size();
  }
  size_t lines = 0;
  const double words = Best([&] {
    for (const std::string& p : plms) {
      core::TStringList res, sres;
      core::TIntegerList b, e;
      g->PLM2PreIndex("", p, res, sres, 0, b, e, "");
      lines += res.Count();
    }
  });
  const double trigrams = Best([&] {
    for (const std::string& p : plms) {
      core::TStringList res, sres;
      g->PLM2TrigramPreIndex("", "", p, res, sres, 0);
      lines += res.Count();
    }
  });
  const double mb = plm_bytes / 1048576.0;
  std::printf(
      "zud: %.1f MB of PLM: trigram writer %.1f MB/s, PLM2PreIndex %.1f MB/s, ratio %.2f (%zu "
      "lines)\n",
      mb, mb / trigrams, mb / words, trigrams / words, lines);
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "all";
  if (mode == "walk" || mode == "all") Walk();
  if (mode == "preindex" || mode == "all") PreIndex();
  if (mode == "cif" || mode == "all") Cif();
  if (mode == "archive" || mode == "all") Archive();
  if (mode == "zud" || mode == "all") Zud();
  if (mode == "copies" || mode == "all") CopiesBench();
  if (mode == "levels") Levels(argc > 2 ? argv[2] : ".");
  return 0;
}
