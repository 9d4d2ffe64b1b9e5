// Fuzz harness: any bytes as a query of the operator-word language.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/string_list.h"
#include "fuzz/fuzz_collection.h"
#include "query/query_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  query::TQueryParser parser(query::fuzz::Collection(), &query::fuzz::Services());
  core::TStringList warnings;
  query::TReqArgs args;
  args.SoftOrCoef = 0.5;
  args.Warnings = &warnings;
  // The first byte also stays in the query text: input "A" gives 65 here and the query "A".
  args.ReqExtParams = size > 0 ? data[0] : 0;
  int32_t words = 0;
  std::string trans;
  const std::string r = parser.CreateReqNL(std::string(reinterpret_cast<const char*>(data), size),
                                           args, words, trans);
  // Even an empty query must yield a non-empty result; nothing is caught here, so an exception
  // from the parser ends the run too.
  if (r.empty()) __builtin_trap();
  return 0;
}
