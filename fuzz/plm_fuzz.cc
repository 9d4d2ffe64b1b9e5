// Fuzz harness: any bytes as the lines of a PLM text (the morphology's
// output that the thematic, style and index readers take in), read and
// walked by position, sentence and neighbour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/plm_file.h"
#include "core/string_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core::TStringList lines;
  lines.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    core::TPLMFile plm(lines, 5);
    plm.CreatePosIndex();
    (void)plm.GetFormCount();
    for (int32_t i = 0; i < plm.Count(); ++i) {
      (void)plm.Next(i, 1);
      (void)plm.Prev(i, 2);
      (void)plm.GetSentBegIndex(i);
      (void)plm.GetSentEndIndex(i);
      (void)plm.GetPropIsLemma(i);
    }
    for (int32_t i = 0; i < plm.GetCountByPos(); ++i) (void)plm.GetItemByPos(i);
  } catch (const core::Exception&) {
  }
  return 0;
}
