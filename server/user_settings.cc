// The settings a user's last search left (documents per page, precision,
// one-feature highlighting) live in that user's session, never in the
// collection object: the pool lends an object to one request after
// another, so what one request wrote there would become the next visitor's
// defaults. Each request starts from its own user's values.
#include <cstdint>
#include <string>

#include "collection/many_near_searcher.h"
#include "core/number_text.h"
#include "index/text/web_text.h"
#include "server/vostrel.h"

namespace server {

namespace {

constexpr char kDocCnt[] = "doccnt";
constexpr char kSoftOrCoef[] = "soft_or_coef";
constexpr char kHLOneFeat[] = "hl_one_feat";

bool ReadInt(const std::string& s, int32_t& v) {
  int64_t x = 0;
  if (!core::TryStrToInt64(s, &x) || x < 0 || x > INT32_MAX) return false;
  v = static_cast<int32_t>(x);
  return true;
}

}  // namespace

void TVostrel::UserSettingsIn(TRequestContext& ctx) {
  collection::TManyNearSearcher& ns = *ctx.Collection;
  // What a new collection object holds, for a visitor without values.
  ns.FMaxDocs = MaxDocCount;
  ns.FCurrSoftOrCoef = 0;
  ns.FHLShowAsOneFeat = true;
  if (ctx.SessionId.empty()) return;
  int32_t n = 0;
  if (ReadInt(Sessions.Value(ctx.SessionId, kDocCnt), n)) ns.FMaxDocs = n;
  const std::string soft = Sessions.Value(ctx.SessionId, kSoftOrCoef);
  if (!soft.empty()) ns.FCurrSoftOrCoef = idx::StrToFloatDef2(soft, 0);
  const std::string hl = Sessions.Value(ctx.SessionId, kHLOneFeat);
  if (!hl.empty()) ns.FHLShowAsOneFeat = hl == "1";
}

void TVostrel::UserSettingsOut(TRequestContext& ctx) {
  const core::TStringList& params = *ctx.Params;
  // Only a search of the user's own keeps its values: the query language's
  // text, or the operator language's.
  if (params.Values("reqtext").empty() && params.Values("req").empty()) return;
  if (ctx.Path != "/" && !ctx.Path.empty()) return;
  if (ctx.SessionId.empty()) {
    // A browser's form gets a session to keep them in; a program that asks
    // for XML or JSON without a session cookie keeps nothing.
    if (params.Values("show") != "html") return;
    ctx.SessionId = Sessions.Create();
    ctx.Response->AddHeader("Set-Cookie",
                            TSessionStore::CookieFor(ctx.SessionId, FBaseProtocol == "https"));
  }
  const collection::TManyNearSearcher& ns = *ctx.Collection;
  // A count of 0 only counts (the query preview): no page setting.
  int32_t n = 0;
  if (ReadInt(params.Values(kDocCnt), n) && n > 0)
    Sessions.SetValue(ctx.SessionId, kDocCnt, std::to_string(n));
  if (params.IndexOfName(kSoftOrCoef) >= 0)
    Sessions.SetValue(ctx.SessionId, kSoftOrCoef, idx::FloatToStrDot(ns.FCurrSoftOrCoef));
  if (!params.Values("reqtext").empty())
    Sessions.SetValue(ctx.SessionId, kHLOneFeat, ns.FHLShowAsOneFeat ? "1" : "0");
}

}  // namespace server
