// morph_build_vocs: builds the run-time dictionaries of the morphology library from
// the source lists under a dictionary folder.
//   morph_build_vocs <folder> [debug]
//       also writes the prepared images of the automata it built
//   morph_build_vocs --images <folder>
//       writes only the prepared images of the automata ("ru/big.bin.img"
//       and the others), which the engines map instead of reading the files
// Exit status 0 when every source list was there (every image written), 1
// otherwise.
#include <cstring>
#include <iostream>

#include "morphology/vocabulary_manager.h"
#include "morphology/vocs_builder.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--images") == 0)
    return morphology::CVocabularyManager::writeImages(argv[2]) ? 0 : 1;
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "debug") != 0)) {
    std::cerr << "usage: morph_build_vocs <dictionary folder> [debug]\n"
                 "       morph_build_vocs --images <dictionary folder>\n";
    return 2;
  }
  morphology::CVocabularyManager vocs;
  morphology::VocsBuilder builder(vocs);
  const bool built = builder.buildVocs(argv[1], argc == 3);
  // Images of the files just written, also after a failure: an older image
  // would no longer fit.
  const bool imaged = morphology::CVocabularyManager::writeImages(argv[1]);
  return built && imaged ? 0 : 1;
}
