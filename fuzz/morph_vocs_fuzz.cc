// Fuzz harness: the bytes after the first become one file of a small
// dictionary folder (the first byte picks which: the automata ".bin", the
// paradigm tables, the grammar and decode tables, "morph.cfg", the
// hand-written vocabularies); the folder is then opened through _OpenMorph,
// a short text analysed, and the file put back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/cp1251.h"
#include "core/morph_api.h"
#include "fuzz/fuzz_morph_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string text =
      core::Cp("Подкошка Ивана и кошки, орел. Cats (Мышке) ОБ1 перекошка 12 т.е. да!");
  const auto& names = fuzz::MorphFolderFiles();
  const std::string path = fuzz::SmallMorphFolder() + "/" + names[data[0] % names.size()];
  const std::string original = fuzz::ReadBytes(path);
  fuzz::WriteBytes(path, fuzz::AsText(data + 1, size - 1));
  if (void* h = _OpenMorph(fuzz::SmallMorphFolder().c_str())) {
    char* plm = nullptr;
    char* sts = nullptr;
    int32_t plm_len = 0, sts_len = 0;
    _ProcessMorph(h, text.data(), static_cast<int32_t>(text.size()), &plm, &plm_len, &sts,
                  &sts_len);
    static const std::string html = core::Cp("<p>Кошки и мышки</p>"), query = core::Cp("кошка");
    (void)_Highlight(h, html.c_str(), query.c_str());
    _CloseMorph(h);
  }
  fuzz::WriteBytes(path, original);
  return 0;
}
