// Fuzz harness: any bytes as a thesaurus snapshot ("_trth.dat"), decoded as
// stored (scrambled) and as plain bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/trth_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<core::TTrthConcept> concepts;
    std::vector<core::TTrthRelation> relations;
    try {
      core::DecodeTrth(bytes, core::kTrthFileName, &concepts, &relations);
    } catch (const core::Exception&) {
    }
    core::UnscrambleTrth(bytes);
  }
  return 0;
}
