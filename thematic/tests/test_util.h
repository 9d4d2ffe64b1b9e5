// Helpers of the thematic library's tests: CP1251 text from UTF-8 literals
// and the paths of the committed fixtures.
#pragma once

#include <string>
#include <string_view>

#include "core/code_page.h"

namespace thematic::testing {

inline std::string W(std::string_view utf8) {
  return core::Encoding(core::TEncoding::UTF8, core::TEncoding::CP1251, utf8);
}

inline std::string Fixture(std::string_view rel) {
  return std::string(TESTDATA_DIR) + "/" + std::string(rel);
}

}  // namespace thematic::testing
