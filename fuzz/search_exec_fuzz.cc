// Fuzz harness: any bytes as a text of the searcher's internal operator
// language, run over a small real index folder and the result walked. The
// first byte chooses whether pairs, nearness and windows are computed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/errors.h"
#include "fuzz/fuzz_index_folder.h"
#include "search/near_searcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static search::TNearSearcher searcher(fuzz::IndexFolder(), "", false);
  const bool flags = size > 0 && (data[0] & 1) != 0;
  try {
    auto r = fuzz::Exec(searcher, std::string(fuzz::AsText(data, size)), flags);
    fuzz::Drain(r.get());
  } catch (const core::Exception&) {
  }
  return 0;
}
