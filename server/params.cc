/*
 * Takes request text apart and decodes it. Separators are looked for in the raw text and decoding
 * follows, so an escaped separator stays data. The checks on count parameters work on the decoded
 * list that ParseParamsSL makes.
 */
#include "server/params.h"

#include <charconv>
#include <cstring>

#include "collection/settings_keys.h"
#include "core/cp1251.h"
#include "index/text/web_text.h"

namespace server {

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The escapes are undone first, because a UTF-8 character sent as several %XX is whole only
// afterwards.
std::string ParseParamsEnc(std::string_view item) { return core::Utf8ToAnsi(idx::URLDecode(item)); }

void ParseParamsSL(std::string_view prms, core::TStringList& res_sl) {
  // Split before decoding: an escaped "&" (%26) stays inside its value.
  collection::SplitAt(prms, '&', res_sl);
  for (int i = 0; i < res_sl.Count(); ++i) res_sl.Put(i, ParseParamsEnc(res_sl[i]));
}

size_t CountParams(std::string_view prms) {
  if (prms.empty()) return 0;
  size_t n = 1;
  // Empty items count too: "a&&b" gives 3.
  for (const char c : prms) n += c == '&';
  return n;
}

std::string StripSecretParams(std::string_view prms) {
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t amp = prms.find('&', from);
    std::string_view item =
        prms.substr(from, amp == std::string_view::npos ? std::string_view::npos : amp - from);
    const size_t eq = item.find('=');
    // The name is compared decoded and in lower case, while the output keeps its raw spelling:
    // "Pass%77ord=x" becomes "Pass%77ord=".
    const std::string name = core::AnsiLowerCaseN(ParseParamsEnc(item.substr(0, eq)));
    if (eq != std::string_view::npos && (name == "login" || name == "password" || name == "reqprm"))
      item = item.substr(0, eq + 1);
    out.append(item);
    if (amp == std::string_view::npos) return out;
    out += '&';
    from = amp + 1;
  }
}

bool DecodePath(std::string_view doc, std::string* out) {
  out->clear();
  for (size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] != '%') {
      if (doc[i] == '\0') return false;
      out->push_back(doc[i]);
      continue;
    }
    // An escape needs two characters after the "%": "%41" gives "A", "%4" is refused.
    if (i + 2 >= doc.size()) return false;
    const int hi = Hex(doc[i + 1]), lo = Hex(doc[i + 2]);
    if (hi < 0 || lo < 0 || hi * 16 + lo == 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

bool IsCountParam(std::string_view name) {
  const std::string n = core::AnsiLowerCaseN(std::string(name));
  for (const char* part : {"cnt", "count", "limit"})
    if (n.find(part) != std::string::npos) return true;
  // These count only at the end of a name, so "doc_beg_num" matches by "beg_num".
  for (const char* end : {"beg_num", "first_num", "max_len"})
    if (n.size() >= std::strlen(end) && n.compare(n.size() - std::strlen(end), n.npos, end) == 0)
      return true;
  return n == "informer" || n == "snip_size";
}

std::string CountParamOver(const core::TStringList& params, int64_t max_value) {
  for (int i = 0; i < params.Count(); ++i) {
    const std::string& item = params[i];
    const size_t eq = item.find('=');
    if (eq == std::string::npos || !IsCountParam(std::string_view(item).substr(0, eq))) continue;
    const std::string v = core::Trim(item.substr(eq + 1));
    // from_chars reads a minus but not a plus, so a leading "+" is stepped over.
    const char* from = v.data() + (!v.empty() && v[0] == '+');
    int64_t n = 0;
    const auto [end, ec] = std::from_chars(from, v.data() + v.size(), n);
    // A number too long for 64 bits is over any bound; text that is no
    // number is left to the route, which answers it with its default.
    const bool over = ec == std::errc::result_out_of_range
                          ? end == v.data() + v.size() && v.find('-') == std::string::npos
                          : ec == std::errc() && end == v.data() + v.size() && n > max_value;
    if (over) return item;
  }
  return {};
}

// strftime takes day and month names from the time locale, so the English names HTTP wants need
// the default "C" locale.
std::string HttpDate(std::time_t t) {
  std::tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

}  // namespace server
