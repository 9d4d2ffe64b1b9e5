// The dictionary folders of the morphology harnesses: the tiny dictionary
// of the morphology tests written out with the project's own hand-written
// vocabularies (gra/, etc/, ru/OBOR.dic) and "morph.cfg", or the real
// dictionaries named by VOSTREL_DICTS when that folder is finished.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "fuzz/fuzz_support.h"
#include "morphology/tests/dictionary_fixture.h"

namespace fuzz {

// The files of the small folder a harness may replace, in a fixed order.
inline const std::vector<std::string>& MorphFolderFiles() {
  static const std::vector<std::string> names = {"ru/big.bin",
                                                 "ru/tails.bin",
                                                 "ru/prefix.bin",
                                                 "ru/suffix_extended.bin",
                                                 "eng/big.bin",
                                                 "ru/paradigms.bin",
                                                 "eng/paradigms.bin",
                                                 "ru/AGRAMTAB.TAB",
                                                 "ru/deftong_decode.txt",
                                                 "ru/tail_decode.txt",
                                                 "eng/deftong_decode.txt",
                                                 "eng/tail_decode.txt",
                                                 "morph.cfg",
                                                 "gra/TAGS.DIC",
                                                 "gra/misprint.voc",
                                                 "gra/sym.voc",
                                                 "gra/short.dic",
                                                 "ru/OBOR.dic",
                                                 "etc/user.txt",
                                                 "etc/highlight_tags.txt"};
  return names;
}

// Written on first use; the harness may change its files.
inline const std::string& SmallMorphFolder() {
  static const std::string dir = [] {
    static core::testing::TempDir tmp;
    morphology::testing::WriteSmallDictionary(tmp);
    const std::string data = SourceDir() + "/morphology/data/";
    for (const char* name :
         {"morph.cfg", "gra/TAGS.DIC", "gra/misprint.voc", "gra/sym.voc", "gra/short.dic",
          "ru/OBOR.dic", "etc/user.txt", "etc/highlight_tags.txt"})
      tmp.Write(name, ReadBytes(data + name));
    return tmp.path();
  }();
  return dir;
}

// The real dictionaries when VOSTREL_DICTS names a finished folder, else
// the small one.
inline std::string MorphFolder() {
  const char* env = std::getenv("VOSTREL_DICTS");
  if (env != nullptr && std::filesystem::exists(std::string(env) + "/.complete")) return env;
  return SmallMorphFolder();
}

}  // namespace fuzz
