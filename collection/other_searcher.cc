/*
 * Turns the text of a sub-request into an operator-language term that lists the documents it
 * found. FindRemoteSubRequests picks the remote sub-requests out of a query as URLs,
 * FetchSubRequests asks for them in parallel, and CreateOtherSearcherResultReq later looks each
 * answer up by URL, sending the request itself when none was fetched. Both sides build the URL
 * with SubRequestUrl, so protocol and coefficient must be the same in both or the lookup misses.
 * Answers arrive as hex text of packed id differences, which the same code decodes and, for long
 * results, writes again in a shorter form.
 */
#include "collection/other_searcher.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "collection/many_near_searcher.h"
#include "collection/settings_keys.h"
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
  // The casts to unsigned char keep letters with codes of 128 and above, such as Cyrillic in
  // CP1251: as negative chars they would compare below the blank and be cut off. Text of blanks
  // only gives an empty string.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool StartsNoCase(const std::string& s, const char* prefix) {
  // Only s is lowered, so prefix must already be in lower case.
  const size_t n = std::strlen(prefix);
  return s.size() >= n && core::AnsiLowerCaseN(s.substr(0, n)) == prefix;
}

std::string TypedTerm(const std::string& feat_type, int64_t id, int32_t zone) {
  // Type "T", id 17 and zone 3 give $T_"17"#3.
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

std::string HexBytes(std::string_view hex) {
  // Two digits make one byte, so an odd length means a cut text. "1F" becomes 1 * 16 + 15 = 31.
  if (hex.size() % 2 != 0) throw core::CorruptionError("Odd length of a coded document list");
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int h = HexDigit(hex[2 * i]), l = HexDigit(hex[2 * i + 1]);
    if (h < 0 || l < 0) throw core::CorruptionError("Bad digit in a coded document list");
    bytes[i] = static_cast<char>(h * 16 + l);
  }
  return bytes;
}

}  // namespace

std::string DocListStreamToString(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The loop variable is unsigned so that a byte of 128 or more cannot give a negative index into
  // kHex. Byte 0xA7 gives "A7".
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
  // The ids 5, 12, 20 are stored as count 3 and the differences 5, 7, 8. A descending pair would
  // store a negative difference, which ParseCodedList rejects.
  for (int64_t id : ids) {
    idx::PutPackInt(&out, id - prev);
    prev = id;
  }
  return out;
}

namespace {

// The ids of a coded list whose documents are ints_per_doc packed integers
// each, the first the id's difference to the one before; with whole, no
// byte may follow the last document.
std::vector<int64_t> ParseCodedList(std::string_view hex, int ints_per_doc, bool whole) {
  const std::string bytes = HexBytes(hex);
  if (bytes.size() < 4) throw core::CorruptionError("Coded document list without a count");
  // The count comes from outside, so it is checked before it sizes any memory. A negative one is
  // refused first, as the cast to unsigned would make it huge; the product is taken in 64 bits,
  // where a 32-bit count times a few integers cannot overflow. Count 10 with 4 integers each needs
  // at least 40 bytes after the count.
  int32_t count = 0;
  std::memcpy(&count, bytes.data(), 4);
  const char* p = bytes.data() + 4;
  const char* end = bytes.data() + bytes.size();
  // Packed integers of at least one byte each.
  if (count < 0 || static_cast<uint64_t>(count) * static_cast<uint64_t>(ints_per_doc) >
                       static_cast<uint64_t>(end - p))
    throw core::CorruptionError("Coded document list: count " + std::to_string(count) +
                                " exceeds its bytes");
  std::vector<int64_t> ids;
  ids.reserve(static_cast<size_t>(count));
  int64_t id = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t diff = idx::ReadPackInt64FromBuff(p, end);
    // The other integers of the document are read only to move p to the next one.
    for (int k = 1; k < ints_per_doc; ++k) idx::ReadPackInt64FromBuff(p, end);
    // Tested before the addition, since signed overflow is undefined. Refusing negative
    // differences also keeps the ids non-negative and in ascending order, though an id may repeat
    // with difference 0.
    if (diff < 0 || id > INT64_MAX - diff)
      throw core::CorruptionError("Coded document list: id out of range");
    id += diff;
    ids.push_back(id);
  }
  if (whole && p != end) throw core::CorruptionError("Coded document list: bytes after its ids");
  return ids;
}

}  // namespace

std::vector<int64_t> ParseFullDocListHex(std::string_view hex) {
  // Four integers per document, and bytes after the last document are tolerated here, unlike in
  // ParseDocListHex.
  std::vector<int64_t> ids = ParseCodedList(hex, 4, false);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Reads back what DocListStream followed by DocListStreamToString writes.
std::vector<int64_t> ParseDocListHex(std::string_view hex) { return ParseCodedList(hex, 1, true); }

void ReadExternalSearchers(const core::TStringList& ini_sl, core::TStringList& names,
                           core::TStringList& addresses) {
  names.Clear();
  addresses.Clear();
  // Sorting is switched on while the list is empty, so that each Add below returns the name's
  // final place among those present. Repeated names are kept, each with its own address.
  names.SetSorted(true);
  names.SetDuplicates(core::TDuplicates::dupAccept);
  for (int i = 0; i < ini_sl.Count(); ++i) {
    const std::string& line = ini_sl[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The key matches in any letter case, but blanks around it are not trimmed. Lines with another
    // key, or without "=" or "|", are skipped silently.
    if (core::AnsiUpperCaseN(line.substr(0, eq)) != "EXTERNAL_SEARCHER") continue;
    const std::string value = line.substr(eq + 1);
    const size_t bar = value.find('|');
    if (bar == std::string::npos) continue;
    // The address goes in at the index the name got, which keeps both lists in step. After "b|h2",
    // the line "a|h1" puts "a" and "h1" at 0 and moves "b" and "h2" to 1.
    const int at = names.Add(value.substr(0, bar));
    addresses.Insert(at, value.substr(bar + 1));
  }
}

TSubReqSettings ReadSubReqSettings(const core::TStringList& ini_sl) {
  TSubReqSettings s;
  ReadExternalSearchers(ini_sl, s.Names, s.Addresses);
  s.TimeoutMs = IntKey(ini_sl, "SubReqTimeoutMs", TManyNearSearcher::kDefSubReqTimeoutMs, true);
  s.MaxBytes = IntKey(ini_sl, "SubReqMaxBytes", 256 * 1024 * 1024, true);
  s.CAFile = KeyValue(ini_sl, "SubReqCAFile");
  // Zero or a negative setting still leaves one request at a time.
  s.MaxParallel = std::max(1, IntKey(ini_sl, "SubReqMaxParallel", 8, true));
  std::error_code ec;
  const std::string ssl = KeyValue(ini_sl, "SSLPath");
  // The overload with an error code does not throw, so a path that is missing or cannot be
  // examined leaves the default "http".
  if (!ssl.empty() && std::filesystem::is_directory(ssl, ec)) s.BaseProtocol = "https";
  return s;
}

bool SubRequestServer(const core::TStringList& names, const core::TStringList& addresses,
                      const std::string& req_str, std::string& address, std::string& req) {
  address.clear();
  req.clear();
  // The "$address$:" form is tried first because an address may hold a colon itself: "$host:80$:
  // cat" gives address "host:80" and request "cat", where a split at the first colon would cut the
  // port off.
  const size_t dollar_end = req_str.find("$:");
  if (!req_str.empty() && req_str[0] == '$' && dollar_end != std::string::npos) {
    address = Trim(std::string_view(req_str).substr(1, dollar_end - 1));
    req = Trim(std::string_view(req_str).substr(dollar_end + 2));
    // Only the addresses of the list: a request never picks a host of its own.
    if (addresses.IndexOf(address) < 0)
      throw core::Exception("Error External Searcher: " + address);
  } else if (const size_t colon = req_str.find(':'); colon != std::string::npos) {
    const std::string name = Trim(std::string_view(req_str).substr(0, colon));
    req = Trim(std::string_view(req_str).substr(colon + 1));
    // An empty name, as in ": cat", leaves address empty, which means the own collection.
    // Otherwise the index found in names is used in addresses, so the two lists must come aligned
    // and names sorted, as ReadExternalSearchers leaves them.
    if (!name.empty()) {
      int k;
      if (!names.Find(name, &k)) throw core::Exception("Error External Searcher: " + name);
      address = addresses[k];
    }
  }
  return !address.empty();
}

std::string SubRequestUrl(const std::string& base_protocol, const std::string& address,
                          const std::string& req, double soft_or_coef) {
  std::string base = address;
  if (!StartsNoCase(base, "http://") && !StartsNoCase(base, "https://"))
    base = base_protocol + "://" + base;
  // The request is converted to UTF-8 before it is URL-encoded, so the escapes stand for UTF-8
  // bytes.
  return base + "?soft_or_coef=" + idx::FloatToStrDot(static_cast<long double>(soft_or_coef)) +
         "&doccnt=0&show=xml&informer=0&min_wt=0&getfull=1000000&reqtext=" +
         idx::URLEncode(core::AnsiToUtf8(req));
}

std::vector<std::string> FindRemoteSubRequests(const std::string& reqtext,
                                               const core::TStringList& names,
                                               const core::TStringList& addresses,
                                               const std::string& base_protocol,
                                               double soft_or_coef) {
  std::vector<std::string> urls;
  if (names.Count() == 0) return urls;
  for (size_t p = reqtext.find("=["); p != std::string::npos; p = reqtext.find("=[", p)) {
    // The bracket value runs to the "]" that closes it, nested ones counted.
    int depth = 0;
    // Starts on the opening bracket itself, so depth becomes 1 at once and returns to 0 at its
    // partner. In "A=[:B=[srv: x]]" the outer text is local, the scan moves on by one character,
    // and the inner "srv: x" is found next. A bracket never closed ends the search.
    size_t e = p + 1;
    for (; e < reqtext.size(); ++e) {
      if (reqtext[e] == '[') ++depth;
      if (reqtext[e] == ']' && --depth == 0) break;
    }
    if (e >= reqtext.size()) break;
    std::string address, req;
    bool remote = false;
    try {
      remote = SubRequestServer(names, addresses, reqtext.substr(p + 2, e - p - 2), address, req) &&
               !req.empty();
    } catch (const core::Exception&) {
      // Not a server of the list: the parse reports it.
    }
    if (remote) {
      const std::string url = SubRequestUrl(base_protocol, address, req, soft_or_coef);
      // Equal sub-requests share one URL, so the server is asked once for them.
      if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(url);
    }
    // A sub-request inside another server's request is that server's to ask.
    p = remote ? e : p + 1;
  }
  return urls;
}

TSubReqAnswers FetchSubRequests(const std::vector<std::string>& urls, int32_t timeout_ms,
                                int64_t max_bytes, const std::string& ca_file, int max_parallel) {
  // One slot per URL, sized before any thread starts. The atomic counter gives each index to one
  // worker, so slots are written without a lock and read only after the joins.
  std::vector<TSubReqAnswer> answers(urls.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < urls.size(); i = next++) {
      // An exception that left a thread's function would end the process, so a failure is kept as
      // text with Ok unset, and CreateOtherSearcherResultReq raises it when that answer is used.
      try {
        answers[i].Text = core::HttpGet(urls[i], timeout_ms, max_bytes, ca_file, true);
        answers[i].Ok = true;
      } catch (const std::exception& e) {
        answers[i].Text = e.what();
      }
    }
  };
  // The calling thread works too: 5 URLs with max_parallel 3 start two threads. Without URLs n is
  // 0 and the call to work returns at once.
  const size_t n = std::min<size_t>(urls.size(), static_cast<size_t>(std::max(1, max_parallel)));
  std::vector<std::thread> threads;
  for (size_t t = 1; t < n; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  TSubReqAnswers out;
  for (size_t i = 0; i < urls.size(); ++i) out[urls[i]] = std::move(answers[i]);
  return out;
}

std::string CreateOtherSearcherResultReq(TManyNearSearcher& ns, const TLocalSubRequest& local,
                                         const std::string& feat_type, const std::string& req_str,
                                         double soft_or_coef, int32_t curr_zone,
                                         core::TStringList* warning_sl) {
  std::string address, req;
  SubRequestServer(ns.ExternalSearcher, ns.ExternalSearcherVal, req_str, address, req);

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
  const std::string url = SubRequestUrl(ns.FBaseProtocol, address, req, soft_or_coef);
  std::string body;
  const TSubReqAnswer* fetched = nullptr;
  if (ns.SubReqAnswers != nullptr)
    if (auto it = ns.SubReqAnswers->find(url); it != ns.SubReqAnswers->end()) fetched = &it->second;
  // A failed fetch is raised, not tried a second time.
  if (fetched != nullptr && !fetched->Ok) throw core::HttpError(fetched->Text);
  // The answer is the hex list plus a little XML: the hex list is at most
  // twice the bytes allowed.
  body = fetched != nullptr
             ? fetched->Text
             : core::HttpGet(url, ns.SubReqTimeoutMs, ns.SubReqMaxBytes, ns.SubReqCAFile, true);
  const size_t b = body.find("<full_doc_list>");
  const size_t e = b == std::string::npos ? b : body.find("</full_doc_list>", b);
  // The opening tag is 15 characters long, so e == b + 15 means nothing between the tags. That is
  // an error, while a list whose count is 0 is a valid answer without documents.
  if (b == std::string::npos || e == std::string::npos || e == b + 15)
    throw core::Exception("Empty Request from URL: " + req_str);
  const std::vector<int64_t> ids =
      ParseFullDocListHex(std::string_view(body).substr(b + 15, e - b - 15));
  // No document: a term that matches none. An empty text left the
  // sub-request's words to be searched as the query's own.
  if (ids.empty()) return TypedTerm(feat_type, -1, curr_zone);
  const int32_t ft = ns.GetFeatTypeId(feat_type);
  // Stays false for an unknown type, which therefore gets the long form below whatever the number
  // of ids.
  bool plain_type = false;
  if (ft >= 0) {
    int p;
    if (ns.FeatTypeIdIndex.Find(ft, &p)) {
      const int i = ns.FeatTypeIdIndex.GetObjectAsInt(p);
      plain_type = i >= ns.FeatTypeDopInd.Count() || ns.FeatTypeDopInd[i].empty();
    }
    // Documents of the other server that this collection does not hold
    // under the type drop out of the result: say how many.
    size_t missing = 0;
    // This only counts for the warning; ids stays whole and goes into the term unchanged.
    for (int64_t id : ids)
      if (ns.GetFeatId(ft, std::to_string(id)) < 0) ++missing;
    if (missing > 0 && warning_sl != nullptr)
      warning_sl->Add(core::Cp("Не найдены в индексе документы ответа удаленного сервера по "
                               "запросу [") +
                      req_str + "]: " + std::to_string(missing) + core::Cp(" из ") +
                      std::to_string(ids.size()));
  }
  // From 1000 ids on, a plain type gets one term with the coded list instead of an OR of as many
  // quoted terms. DocListStream needs ascending ids, which ParseFullDocListHex delivers.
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
