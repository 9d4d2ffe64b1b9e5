// Fuzz harness: any bytes as a text for the morphology (_ProcessMorph, the
// export every host calls), over the real dictionaries when VOSTREL_DICTS
// names them, else the tiny test dictionary. The export must answer every
// text, and its PLM output must be readable by the PLM reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/morph_api.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "fuzz/fuzz_morph_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* handle = [] {
    void* h = _OpenMorph(fuzz::MorphFolder().c_str());
    if (h == nullptr) {
      std::fprintf(stderr, "process_morph: the dictionaries do not open\n");
      std::abort();
    }
    return h;
  }();
  char* plm = nullptr;
  char* sts = nullptr;
  int32_t plm_len = 0, sts_len = 0;
  _ProcessMorph(handle, reinterpret_cast<const char*>(data), static_cast<int32_t>(size), &plm,
                &plm_len, &sts, &sts_len);
  if (plm_len > 0) {
    core::TStringList lines;
    lines.SetText(std::string_view(plm, static_cast<size_t>(plm_len)));
    core::TPLMFile reader(lines, 5);
    reader.CreatePosIndex();
  }
  return 0;
}
