// The word pass's line reader held to TGostrin::GetPLMInfoFromPChar on
// every line of a PLM text, the state carried from line to line as the
// pass carries it (the previous position is that of the last word line).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pipeline/gostrin.h"
#include "pipeline/internal/plm_line.h"

namespace pipeline::testing {

// The lines as the pass splits them: the runs without CR or LF, up to the
// first zero byte. Returns the number of word lines.
inline int ExpectReadersAgree(std::string_view plm) {
  const size_t zero = plm.find('\0');
  const std::string_view text = plm.substr(0, zero);
  const char* const limit = plm.data() + plm.size();
  internal::TPlmLineState fast;
  std::string_view fast_prev;
  std::string lem, form, pos, prev_pos;
  int32_t sent = 0;
  bool abz = false;
  TPlmStrType kind = TPlmStrType::pstLem;
  int words = 0;
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find_first_of("\r\n", b);
    if (e == std::string_view::npos) e = text.size();
    if (e == b) {
      ++b;
      continue;
    }
    const std::string_view line = text.substr(b, e - b);
    b = e;
    const internal::TPlmLine got =
        internal::ReadPlmWordLine(line.data(), line.data() + line.size(), limit, fast_prev, fast);
    const bool ok = TGostrin::GetPLMInfoFromPChar(line.data(), line.data() + line.size(), prev_pos,
                                                  lem, form, pos, sent, abz, kind);
    SCOPED_TRACE(std::string(line));
    EXPECT_EQ(got == internal::TPlmLine::kWord, ok);
    EXPECT_EQ(fast.form.view(), form);
    EXPECT_EQ(fast.pos, pos);
    EXPECT_EQ(fast.sent, sent);
    EXPECT_EQ(fast.abz, abz);
    EXPECT_EQ(fast.kind, kind);
    if (::testing::Test::HasFailure()) return words;
    if (!ok) continue;
    EXPECT_EQ(fast.lem.view(), lem);
    ++words;
    prev_pos = pos;
    fast_prev = fast.pos;
  }
  return words;
}

}  // namespace pipeline::testing
