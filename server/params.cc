#include "server/params.h"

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

std::string ParseParamsEnc(std::string_view item) { return core::Utf8ToAnsi(idx::URLDecode(item)); }

void ParseParamsSL(std::string_view prms, core::TStringList& res_sl) {
  // Split before decoding: an escaped "&" (%26) stays inside its value.
  collection::SplitAt(prms, '&', res_sl);
  for (int i = 0; i < res_sl.Count(); ++i) res_sl.Put(i, ParseParamsEnc(res_sl[i]));
}

size_t CountParams(std::string_view prms) {
  if (prms.empty()) return 0;
  size_t n = 1;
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
    if (i + 2 >= doc.size()) return false;
    const int hi = Hex(doc[i + 1]), lo = Hex(doc[i + 2]);
    if (hi < 0 || lo < 0 || hi * 16 + lo == 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

std::string HttpDate(std::time_t t) {
  std::tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

}  // namespace server
