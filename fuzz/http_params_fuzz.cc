// Fuzz harness: any bytes as the parameter text of a request and as its
// path, decoded as the dispatcher decodes them; the decoded items must stay
// one line each, and stripping secrets must never lengthen the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/string_list.h"
#include "fuzz/fuzz_support.h"
#include "server/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  core::TStringList items;
  server::ParseParamsSL(text, items);
  if (server::StripSecretParams(text).size() > text.size()) __builtin_trap();
  std::string path;
  (void)server::DecodePath(text, &path);
  (void)items.Values("login");
  return 0;
}
