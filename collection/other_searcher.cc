#include "collection/other_searcher.h"

#include <algorithm>
#include <cstring>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/http_client.h"
#include "core/string_list_n.h"
#include "index/pack_int.h"
#include "index/text/web_text.h"
#include "search/near_search_res.h"

namespace collection {
namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool StartsNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && core::AnsiLowerCaseN(s.substr(0, n)) == prefix;
}

std::string TypedTerm(const std::string& feat_type, int64_t id, int32_t zone) {
  return "$" + feat_type + "_\"" + std::to_string(id) + "\"#" + std::to_string(zone);
}

std::string OrOf(const std::string& terms, int32_t count) {
  return count > 1 ? "OR(" + terms + ")" : terms;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string DocListStreamToString(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string DocListStream(const std::vector<int64_t>& ids) {
  std::string out(4, '\0');
  const int32_t n = static_cast<int32_t>(ids.size());
  std::memcpy(out.data(), &n, 4);  // little-endian, as every stored count
  int64_t prev = 0;
  for (int64_t id : ids) {
    idx::PutPackInt(&out, id - prev);
    prev = id;
  }
  return out;
}

std::vector<int64_t> ParseFullDocListHex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw core::CorruptionError("Odd length of a coded document list");
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int h = HexDigit(hex[2 * i]), l = HexDigit(hex[2 * i + 1]);
    if (h < 0 || l < 0) throw core::CorruptionError("Bad digit in a coded document list");
    bytes[i] = static_cast<char>(h * 16 + l);
  }
  if (bytes.size() < 4) throw core::CorruptionError("Coded document list without a count");
  int32_t count = 0;
  std::memcpy(&count, bytes.data(), 4);
  const char* p = bytes.data() + 4;
  const char* end = bytes.data() + bytes.size();
  // Four packed integers of at least one byte each per document.
  if (count < 0 || static_cast<uint64_t>(count) * 4 > static_cast<uint64_t>(end - p))
    throw core::CorruptionError("Coded document list: count " + std::to_string(count) +
                                " exceeds its bytes");
  std::vector<int64_t> ids;
  ids.reserve(static_cast<size_t>(count));
  int64_t id = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t diff = idx::ReadPackInt64FromBuff(p, end);
    for (int k = 0; k < 3; ++k) idx::ReadPackInt64FromBuff(p, end);
    if (diff < 0 || id > INT64_MAX - diff)
      throw core::CorruptionError("Coded document list: id out of range");
    id += diff;
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string CreateOtherSearcherResultReq(TManyNearSearcher& ns, const TLocalSubRequest& local,
                                         const std::string& feat_type, const std::string& req_str,
                                         double soft_or_coef, int32_t curr_zone,
                                         core::TStringList* warning_sl) {
  std::string address, req;
  const size_t dollar_end = req_str.find("$:");
  if (!req_str.empty() && req_str[0] == '$' && dollar_end != std::string::npos) {
    address = Trim(std::string_view(req_str).substr(1, dollar_end - 1));
    req = Trim(std::string_view(req_str).substr(dollar_end + 2));
    // Only the addresses of the list: a request never picks a host of its own.
    if (ns.ExternalSearcherVal.IndexOf(address) < 0)
      throw core::Exception("Error External Searcher: " + address);
  } else if (const size_t colon = req_str.find(':'); colon != std::string::npos) {
    const std::string name = Trim(std::string_view(req_str).substr(0, colon));
    req = Trim(std::string_view(req_str).substr(colon + 1));
    if (!name.empty()) {
      int k;
      if (!ns.ExternalSearcher.Find(name, &k))
        throw core::Exception("Error External Searcher: " + name);
      address = ns.ExternalSearcherVal[k];
    }
  }

  if (address.empty()) {
    std::unique_ptr<search::TNearSearchRes> r = local(req, soft_or_coef, curr_zone);
    std::string terms;
    int32_t count = 0;
    for (r->First(); !r->Eof(); r->Next(0)) {
      if (count > 0) terms += ", ";
      terms += TypedTerm(feat_type, r->CurrDocId(), curr_zone);
      if (++count >= ns.MaxSubReqItems) {
        if (warning_sl != nullptr)
          warning_sl->Add(core::Cp("Обрезана выдача по запросу [") + req + core::Cp("] на ") +
                          std::to_string(count) + core::Cp(" сущностей"));
        break;
      }
    }
    if (count == 0) return TypedTerm(feat_type, -1, curr_zone);
    return OrOf(terms, count);
  }

  if (req.empty()) throw core::Exception("Error Request: " + req_str);
  if (!StartsNoCase(address, "http://") && !StartsNoCase(address, "https://"))
    address = ns.FBaseProtocol + "://" + address;
  const std::string url =
      address + "?soft_or_coef=" + idx::FloatToStrDot(static_cast<long double>(soft_or_coef)) +
      "&doccnt=0&show=xml&informer=0&min_wt=0&getfull=1000000&reqtext=" +
      idx::URLEncode(core::AnsiToUtf8(req));
  // The answer is the hex list plus a little XML: the hex list is at most
  // twice the bytes allowed.
  const std::string body =
      core::HttpGet(url, ns.SubReqTimeoutMs, ns.SubReqMaxBytes, ns.SubReqCAFile);
  const size_t b = body.find("<full_doc_list>");
  const size_t e = b == std::string::npos ? b : body.find("</full_doc_list>", b);
  if (b == std::string::npos || e == std::string::npos || e == b + 15)
    throw core::Exception("Empty Request from URL: " + req_str);
  const std::vector<int64_t> ids =
      ParseFullDocListHex(std::string_view(body).substr(b + 15, e - b - 15));
  if (ids.empty()) return {};
  const int32_t ft = ns.GetFeatTypeId(feat_type);
  bool plain_type = false;
  if (ft >= 0) {
    int p;
    if (ns.FeatTypeIdIndex.Find(ft, &p)) {
      const int i = ns.FeatTypeIdIndex.GetObjectAsInt(p);
      plain_type = i >= ns.FeatTypeDopInd.Count() || ns.FeatTypeDopInd[i].empty();
    }
  }
  if (ids.size() >= 1000 && plain_type)
    return "$" + feat_type + "_[" + DocListStreamToString(DocListStream(ids)) + "]#" +
           std::to_string(curr_zone);
  std::string terms;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) terms += ", ";
    terms += TypedTerm(feat_type, ids[i], curr_zone);
  }
  return OrOf(terms, static_cast<int32_t>(ids.size()));
}

}  // namespace collection
