// Fixtures made from the sample documents: each text goes through the
// morphology library (morph.so, dictionaries named by VOSTREL_DICTS) and its
// PLM text is turned into the pipeline's pre-index text (a shift per word,
// a lemma line per reading and a word-form line per word) and a header; the
// pre-index texts, headers and original texts are zipped as the pipeline
// names its archives ("...pre.zip", "...hdr.zip", "...htm.zip").
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "builder/tests/test_util.h"
#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/zip_file.h"

namespace builder::test_util {

struct TSampleDoc {
  int64_t id = 0;
  std::string member;  // member stem inside the archives
  std::string text;    // the CP1251 source text
  std::string pre;     // the pre-index text
  std::string hdr;     // the header lines
};

// The morphology library bound by file name, as the pipeline binds it.
class TMorphLib {
  using OpenMorphFn = void* (*)(const char*);
  using ProcessMorphFn = void (*)(void*, const char*, int32_t, char**, int32_t*, char**, int32_t*);
  using CloseMorphFn = void (*)(void*);

 public:
  TMorphLib() {
    const char* dicts = std::getenv("VOSTREL_DICTS");
    if (dicts == nullptr || !std::filesystem::exists(std::string(dicts) + "/.complete")) return;
    lib_ = dlopen(MORPH_SO, RTLD_NOW | RTLD_LOCAL);
    if (lib_ == nullptr) return;
    open_ = reinterpret_cast<OpenMorphFn>(dlsym(lib_, "_OpenMorph"));
    process_ = reinterpret_cast<ProcessMorphFn>(dlsym(lib_, "_ProcessMorph"));
    close_ = reinterpret_cast<CloseMorphFn>(dlsym(lib_, "_CloseMorph"));
    if (open_ != nullptr && process_ != nullptr && close_ != nullptr) handle_ = open_(dicts);
  }
  ~TMorphLib() {
    if (handle_ != nullptr) close_(handle_);
    if (lib_ != nullptr) dlclose(lib_);
  }
  bool Ok() const { return handle_ != nullptr; }
  std::string Plm(const std::string& text) {
    char *plm = nullptr, *sts = nullptr;
    int32_t plm_len = 0, sts_len = 0;
    process_(handle_, text.data(), static_cast<int32_t>(text.size()), &plm, &plm_len, &sts,
             &sts_len);
    return plm == nullptr ? std::string() : std::string(plm, static_cast<size_t>(plm_len));
  }

 private:
  void* lib_ = nullptr;
  void* handle_ = nullptr;
  OpenMorphFn open_ = nullptr;
  ProcessMorphFn process_ = nullptr;
  CloseMorphFn close_ = nullptr;
};

// The pre-index text of a PLM text.
inline std::string PreFromPlm(const std::string& plm) {
  core::TStringList sl;
  sl.SetText(plm);
  core::TPLMFile f(sl, 5);
  std::string shifts = "<shifts>\n", index = "<index>\n";
  int32_t last_pos = 0;
  for (int i = 0; i < f.Count(); ++i) {
    const core::TPLMStr& s = *f.GetPlmStrs(i);
    if (s.PosInDoc <= 0) continue;
    const std::string where =
        "\t-1\t99\t" + std::to_string(s.PosInDoc) + "|1|" + std::to_string(s.Sentence + 1) + "\n";
    if (s.PosInDoc != last_pos) {
      shifts += std::to_string(s.PosInDoc) + "\t" + std::to_string(s.Pos) + "\n";
      index += "z\tSLF\t" + s.FirstStr + where;
      last_pos = s.PosInDoc;
    }
    if (!s.LemmaStr.empty()) index += "z\tLEM\t" + s.LemmaStr + where;
  }
  return shifts + "</shifts>\n" + index + "</index>\n";
}

struct TSampleSet {
  std::vector<TSampleDoc> docs;
  std::vector<std::string> list_lines;  // "id TAB archive/member.pre"
};

// The first limit sample documents through the morphology library, made
// once per test process (the analysis is the slow part); empty without the
// dictionaries.
inline const std::vector<TSampleDoc>& SampleDocs(size_t limit = 120) {
  static const std::vector<TSampleDoc> docs = [limit] {
    std::vector<TSampleDoc> out;
    TMorphLib morph;
    if (!morph.Ok()) return out;
    const std::vector<std::string> files = SampleFiles();
    for (size_t i = 0; i < files.size() && i < limit; ++i) {
      TSampleDoc d;
      d.id = static_cast<int64_t>(i) + 1;
      d.member = "doc" + std::to_string(i + 1);
      d.text = core::testing::ReadFile(files[i]);
      d.pre = PreFromPlm(morph.Plm(d.text));
      const size_t eol = d.text.find('\n');
      d.hdr = "title=" + core::Trim(d.text.substr(0, std::min<size_t>(eol, 200))) +
              "\ndate=17.12.2026\n";
      out.push_back(std::move(d));
    }
    return out;
  }();
  return docs;
}

// Zips the first count sample documents into n_archives groups of archives
// in dir, neighbours sharing an archive as in the pipeline's output.
inline TSampleSet MakeSampleArchives(const std::string& dir, size_t count, int n_archives) {
  TSampleSet set;
  const std::vector<TSampleDoc>& all = SampleDocs();
  count = std::min(count, all.size());
  std::vector<core::TZipFile> pre(static_cast<size_t>(n_archives)),
      hdr(static_cast<size_t>(n_archives)), htm(static_cast<size_t>(n_archives));
  for (size_t i = 0; i < count; ++i) {
    const TSampleDoc& d = all[i];
    const size_t a = i * static_cast<size_t>(n_archives) / count;
    for (auto [zip, ext, body] :
         {std::tuple{&pre[a], ".pre", &d.pre}, std::tuple{&hdr[a], ".hdr", &d.hdr},
          std::tuple{&htm[a], ".htm", &d.text}}) {
      zip->AddFile(d.member + ext);
      zip->SetUncompressed(zip->GetCount() - 1, *body);
    }
    set.list_lines.push_back(std::to_string(d.id) + "\t" + dir + "/s" + std::to_string(a) +
                             "pre.zip/" + d.member + ".pre");
    set.docs.push_back(d);
  }
  for (int a = 0; a < n_archives; ++a) {
    const std::string stem = dir + "/s" + std::to_string(a);
    pre[static_cast<size_t>(a)].SaveToFile(stem + "pre.zip");
    hdr[static_cast<size_t>(a)].SaveToFile(stem + "hdr.zip");
    htm[static_cast<size_t>(a)].SaveToFile(stem + "htm.zip");
  }
  return set;
}

}  // namespace builder::test_util
