/*
 * Copies an operator text and swaps rubric terms for stored conjunction queries. One pass runs
 * from left to right: text outside a "$" token is copied, and a token is decoded, checked against
 * the rubric types and looked up by its rubric's name. Inserted text is not scanned again, and an
 * exception from the translator reaches the caller.
 */
#include "analytics/rubr_conj.h"

#include <exception>

#include "collection/many_near_searcher.h"
#include "core/string_list.h"
#include "index/feat_id.h"

namespace analytics {

namespace {

bool IsTokenChar(char c) { return (c >= '0' && c <= '9') || c == '_'; }

// The type and id of a token "<type>_<id>"; false for anything else
// ("9_[", "_5", "80_", numbers out of range).
bool DecodeToken(const std::string& token, int32_t* type, int32_t* id) {
  const size_t u = token.find('_');
  // The lengths are bounded before the conversion, so stoll cannot overflow. 2147483648 has ten
  // digits and is turned away by the range test below.
  if (u == std::string::npos || u == 0 || u + 1 >= token.size() ||
      token.find('_', u + 1) != std::string::npos || u > 5 || token.size() - u - 1 > 10)
    return false;
  const int64_t t = std::stoll(token.substr(0, u));
  const int64_t n = std::stoll(token.substr(u + 1));
  if (t > 0xFFFF || n > INT32_MAX) return false;
  *type = static_cast<int32_t>(t);
  *id = static_cast<int32_t>(n);
  return true;
}

}  // namespace

std::string ModifRubrConjReq(collection::TManyNearSearcher& ns, const std::string& req,
                             const TConjTranslator& translate, core::TStringList& res_feat_info) {
  std::string out;
  out.reserve(req.size());
  size_t i = 0;
  while (i < req.size()) {
    if (req[i] != '$') {
      out += req[i++];
      continue;
    }
    size_t e = i + 1;
    while (e < req.size() && IsTokenChar(req[e])) ++e;
    const std::string token = req.substr(i + 1, e - i - 1);
    int32_t type = 0, id = 0;
    int p = 0;
    bool replaced = false;
    if (DecodeToken(token, &type, &id) && ns.RubrFeatTypesIds.Find(type, &p)) {
      std::string name = ns.GetFeatName(type, id);
      const size_t slash = name.find('/');
      if (slash != std::string::npos) name = name.substr(slash + 1);
      // The first key found wins. For the name "AB CD" the order is 0AB CD, 1AB CD, 2AB CD, 1AB,
      // 2CD.
      std::vector<std::string> keys{"0" + name, "1" + name, "2" + name};
      const size_t blank = name.find(' ');
      if (blank != std::string::npos) {
        keys.push_back("1" + name.substr(0, blank));
        keys.push_back("2" + name.substr(blank + 1));
      }
      for (const std::string& k : keys) {
        int at = 0;
        if (!ns.RubrConjs.Find(k, &at)) continue;
        const std::string& q = ns.RubrConjsData[at];
        // With an empty translator the stored query goes in as it is.
        out += translate ? translate(q, res_feat_info) : q;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += "$" + token;
    i = e;
  }
  return out;
}

}  // namespace analytics
