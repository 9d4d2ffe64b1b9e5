// Fuzz harness: any bytes as an operator text with named terms for the
// name look-ups.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/errors.h"
#include "core/string_list.h"
#include "fuzz/fuzz_collection.h"
#include "query/name_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core::TStringList found;
  const auto dop = [](const std::string& lo, const std::string& hi, const std::string&) {
    return lo.empty() || hi.empty() ? std::string() : "1-" + std::to_string(hi.size() % 30 + 1);
  };
  try {
    (void)query::ResolveNames(query::fuzz::Collection(),
                              std::string(reinterpret_cast<const char*>(data), size), 0.5, nullptr,
                              &found, dop);
  } catch (const core::Exception& e) {
    // The refusals a user is given for a mask too short (MinMaskPrefix) or
    // too wide (MaxMaskTerms), which quote the mask (a NUL in it ends the
    // text what() gives); any other exception is a finding.
    if (std::string(e.what()).rfind("The mask \"", 0) != 0) throw;
  }
  return 0;
}
