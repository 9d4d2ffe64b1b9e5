// A collection index built by the real builder (Pembrik_cns) from pre-index
// texts written by the test, with its feature-name dictionary, so that the
// query languages find words by name.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/zip_file.h"
#include "server/tests/server_fixture.h"

namespace server::testing {

// The pre-index text of a document of CP1251 words, one word a position
// and a sentence.
inline std::string PreText(const std::vector<std::string>& words) {
  std::string out = "<shifts>\n</shifts>\n<index>\n";
  for (size_t i = 0; i < words.size(); ++i)
    out += "\tSLF\t" + words[i] + "\t\t99\t" + std::to_string(i + 1) + "|1|1\n";
  return out + "</index>\n";
}

// Builds idx/IDX_1 of the folder (replacing it) from (document id, pre-index
// text) pairs; false when the builder fails.
inline bool BuildPembrikIndex(const TServerFolder& f,
                              const std::vector<std::pair<int64_t, std::string>>& docs) {
  namespace fs = std::filesystem;
  const std::string w = f.Dir() + "/pembrik";
  fs::remove_all(w);
  fs::create_directories(w + "/out");
  core::TZipFile zip;
  std::string list;
  for (const auto& [id, text] : docs) {
    zip.AddFile(std::to_string(id) + ".pre");
    zip.SetUncompressed(zip.Count() - 1, text);
    list += std::to_string(id) + "\t" + w + "/in_pre.zip/" + std::to_string(id) + ".pre\n";
  }
  zip.SaveToFile(w + "/in_pre.zip");
  f.Write("pembrik/list.txt", list);
  f.Write("pembrik/build.ini",
          "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
          "SaveDocDateLoad=FALSE\nFEAT_SYNC_PATH=" +
              w + "/sync\n");
  if (RunWait({PEMBRIK_EXE, "-ini", w + "/build.ini", "-i", w + "/list.txt", "-o", w + "/out",
               "-temp", w + "/work"}) != 0)
    return false;
  fs::remove_all(f.Dir() + "/idx");
  fs::create_directories(f.Dir() + "/idx");
  fs::rename(w + "/work/Iter_1", f.Dir() + "/idx/IDX_1");
  fs::copy_file(w + "/sync/feat_srt_name.dat", f.Dir() + "/idx/feat_idx_name.dat");
  fs::copy_file(w + "/sync/feat_srt_name.spg", f.Dir() + "/idx/feat_idx_name.spg");
  return true;
}

}  // namespace server::testing
