// morph_build_vocs: builds the run-time dictionaries of the morphology library from
// the source lists under a dictionary folder.
//   morph_build_vocs <folder> [debug]
// Exit status 0 when every source list was there, 1 otherwise.
#include <cstring>
#include <iostream>

#include "morphology/vocabulary_manager.h"
#include "morphology/vocs_builder.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "debug") != 0)) {
    std::cerr << "usage: morph_build_vocs <dictionary folder> [debug]\n";
    return 2;
  }
  morphology::CVocabularyManager vocs;
  morphology::VocsBuilder builder(vocs);
  return builder.buildVocs(argv[1], argc == 3) ? 0 : 1;
}
