// Reading of request parameters and feature keys inside the views: numbers
// with a default on bad input, read without locale.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/string_list.h"

namespace views::internal {

// The whole of s as a decimal integer (an optional sign), else def.
template <typename Int>
Int StrToIntDef(std::string_view s, Int def) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  Int v{};
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty() ? v : def;
}

inline int32_t IntParam(const core::TStringList& params, std::string_view name, int32_t def) {
  return StrToIntDef<int32_t>(params.Values(name), def);
}

}  // namespace views::internal
