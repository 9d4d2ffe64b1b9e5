// The request dispatcher: numbering and logging, the base URL, parameter
// decoding, the service actions, the pause state, login and sessions, static
// files and the pick of a collection object, before the routes. Only the
// service actions take the server's lock CRS; a login hashes, a static file is
// read and a collection object is picked by each request on its own, so
// neither waits for the others.
#include <arpa/inet.h>

#include <ctime>
#include <filesystem>

#include "collection/many_near_searcher.h"
#include "collection/other_searcher.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/str_replace.h"
#include "index/index_dir.h"
#include "index/text/web_text.h"
#include "server/params.h"
#include "server/vostrel.h"

namespace server {

namespace fs = std::filesystem;

namespace {

constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::string Stamp() { return core::FormatDateTime("yyyy-mm-dd hh:nn:ss.z", core::Now()); }

bool IsLoopback(const std::string& ip) {
  in_addr a4;
  if (inet_pton(AF_INET, ip.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  return ip == "::1" || ip.rfind("::ffff:127.", 0) == 0;
}

std::string Lower(const std::string& s) { return core::AnsiLowerCaseN(s); }

// An IPv4 client written as IPv6 ("::ffff:a.b.c.d") compares as IPv4.
std::string PlainIp(const std::string& ip) {
  return ip.rfind("::ffff:", 0) == 0 && ip.find('.') != std::string::npos ? ip.substr(7) : ip;
}

bool InIpv4Net(const std::string& ip, const std::string& net) {
  const size_t slash = net.find('/');
  in_addr a, n;
  if (inet_pton(AF_INET, ip.c_str(), &a) != 1 ||
      inet_pton(AF_INET, net.substr(0, slash).c_str(), &n) != 1)
    return false;
  int64_t bits = 32;
  if (slash != std::string::npos &&
      (!core::TryStrToInt64(net.substr(slash + 1), &bits) || bits < 0 || bits > 32))
    return false;
  const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (ntohl(a.s_addr) & mask) == (ntohl(n.s_addr) & mask);
}

}  // namespace

bool TVostrel::IsServiceTrustedHost(const std::string& ip) const {
  const std::string plain = PlainIp(ip);
  for (const std::string& h : ServiceTrustedHosts)
    if (Lower(h) == Lower(plain) || InIpv4Net(plain, h)) return true;
  return false;
}

void TVostrel::OnCommandOther(const THttpRequest& req, THttpResponse& /*res*/) {
  WriteLog("ErrorReq IP: " + req.RemoteIP + "; Doc: " + req.Document + "?" + req.Query, true);
}

void TVostrel::OnGet(const THttpRequest& req, THttpResponse& res) {
  const int32_t num = ++ReqId;
  WriteLog("[" + std::to_string(num) + "]<" + Stamp() + "> HTTP: " + req.Method + " IP: " +
               req.RemoteIP + "; Doc: " + req.Document + "?" + StripSecretParams(req.Query),
           true);

  // The path, decoded; a NUL or a broken escape in it names no document.
  std::string path;
  if (!DecodePath(req.Document, &path)) {
    res.Status = 404;
    return;
  }
  if (!FBaseUrl.empty() && FBaseUrl != "/") {
    if (path.rfind(FBaseUrl, 0) == 0) {
      path = "/" + path.substr(FBaseUrl.size());
    } else if (RedirectToBaseURL && (path == "/" || path.empty()) && req.Query.empty()) {
      // Relative to the site root: the Host header of the request never
      // decides where a client is sent.
      res.Redirect(FBaseUrl);
      return;
    } else {
      res.Status = 404;
      return;
    }
  }
  res.SetHeader("Pragma", "no-cache");
  // Every route looks its parameters up by name in a list: a body of half a
  // million empty parameters (1 MB) kept a thread busy for 0.8 s.
  if (const size_t n = CountParams(req.Query); n > static_cast<size_t>(MaxRequestParams)) {
    WriteLog("[" + std::to_string(num) + "] refused " + std::to_string(n) + " parameters", true);
    res.Status = 413;
    res.ContentType = "text/plain";
    res.Body = "Too many request parameters: " + std::to_string(n) + ", MaxRequestParams allows " +
               std::to_string(MaxRequestParams);
    return;
  }
  res.ContentType = "text/xml";
  core::TStringList params;
  ParseParamsSL(req.Query, params);
  auto param = [&params](const char* name) { return params.Values(name); };
  // A count decides how many rows, columns or documents a request makes:
  // col_cnt=2147483647 once drove the server to all the memory of the machine.
  if (const std::string over = CountParamOver(params, MaxCountParam); !over.empty()) {
    WriteLog("[" + std::to_string(num) + "] refused " + over, true);
    AnswerError(
        400, "Invalid " + over + ": MaxCountParam allows at most " + std::to_string(MaxCountParam),
        params, res);
    return;
  }

  if (param("testzorv") == "1") {
    res.Body = "OK";
    return;
  }
  std::string sid = Sessions.Find(req.Cookie(kSessionCookie));
  const bool logged_in = !sid.empty() && Sessions.Value(sid, "hasAut") == "1";
  const std::string action = param("index_action");
  const bool service_action = !action.empty() || param("create_index") == "run";
  // A service action from this machine, or from a host the settings trust
  // with them, needs no login, as the index builder asks for a reload so; a
  // request a proxy forwards is no request of such a host, whatever address
  // the proxy has.
  const std::string& peer = req.PeerIP.empty() ? req.RemoteIP : req.PeerIP;
  const bool trusted = !req.Forwarded && (IsLoopback(peer) || IsServiceTrustedHost(peer));
  if (service_action && !trusted && !(Authentification && logged_in)) {
    WriteLog("[" + std::to_string(num) + "] refused service action from " + req.RemoteIP, true);
    res.Status = 403;
    res.ContentType = "text/plain";
    res.Body = "Forbidden";
    return;
  }
  // A page of another site open in a browser on this machine must not stop
  // the service or change what it keeps.
  if (service_action || ChangesState(path, params)) {
    if (const std::string why = req.OtherSite(); !why.empty()) {
      WriteLog("[" + std::to_string(num) + "] refused a request of another site (" + why + ")",
               true);
      res.Status = 403;
      res.ContentType = "text/plain";
      res.Body = "Forbidden: the request comes from another site";
      return;
    }
  }
  if (const std::string why = SaveFolderRefusal(param("savefolder")); !why.empty()) {
    WriteLog("[" + std::to_string(num) + "] refused savefolder: " + why, true);
    AnswerError(400, "Error savefolder: " + why, params, res);
    return;
  }
  if (!Paused && action == "start") res.Body = "OK";
  if (action == "exit") {
    res.Body = std::string(kXmlHead) + "<action>EXIT</action>";
    SetTerminated(true);
    return;
  }

  TRequestContext ctx;
  ctx.ReqNum = num;
  ctx.Request = &req;
  ctx.Response = &res;
  ctx.Params = &params;
  std::shared_ptr<collection::TManyNearSearcher> ns;
  collection::TSubReqAnswers sub_answers;
  try {
    if (service_action && ServiceAction(action, params, res)) return;
    if (Paused && IsPaused(res)) return;
    if (Authentification && !logged_in && !Login(req, params, sid, ctx, res)) return;
    // A request acts for the logged-in user only: the user it names is the
    // session's.
    if (Authentification)
      if (const int i = params.IndexOfName("user_id"); i >= 0)
        params.Put(i, "user_id=" + Sessions.Value(sid, "login"));
    if (path.rfind("/html/", 0) == 0 || path == "/favicon.ico") {
      ServeStatic(path, res);
      return;
    }
    // The other servers that the query's sub-requests name are asked now,
    // all at once and before a collection object is taken: a server that
    // is slow or gone keeps only the requests that need it waiting.
    if (const std::string rt = param("reqtext"); rt.find("=[") != std::string::npos) {
      const collection::TSubReqSettings sub = collection::ReadSubReqSettings(IniSL);
      std::string soft = param("soft_or_coef");
      for (char& c : soft)
        if (c == ',') c = '.';
      const std::vector<std::string> urls = collection::FindRemoteSubRequests(
          rt, sub.Names, sub.Addresses, sub.BaseProtocol, idx::StrToFloatDef2(soft, 1.0));
      if (!urls.empty())
        sub_answers = collection::FetchSubRequests(urls, sub.TimeoutMs, sub.MaxBytes, sub.CAFile,
                                                   sub.MaxParallel);
    }
    ns = PickCollection();
    if (!ns) {
      // Unloaded under the request: a restart is under way or the service
      // was stopped. The request waits for the action to end, as it would
      // have waited to pick.
      if (IsPaused(res)) return;
      ns = PickCollection();
      if (!ns) throw core::Exception("The collection is not loaded");
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("Error: exception:") + e.what(), true);
    res.Body.clear();
  }
  if (ns) {
    ctx.SessionId = sid;
    ctx.Collection = ns.get();
    ctx.Path = path;
    ns->SubReqAnswers = sub_answers.empty() ? nullptr : &sub_answers;
    try {
      if (routes_) routes_(*this, ctx);
    } catch (const std::exception& e) {
      WriteLog(std::string("Error: exception:") + e.what(), true);
      // A failed route says so: the status and the message in an error element.
      AnswerError(500, e.what(), params, res);
    }
    ns->SubReqAnswers = nullptr;
    MNS.Return(std::move(ns));
  }
  WriteLog("[" + std::to_string(num) + "]<" + Stamp() + "> request finish", true);
}

void TVostrel::AnswerError(int status, const std::string& message, const core::TStringList& params,
                           THttpResponse& res) {
  res.Status = status;
  if (params.Values("show") == "json") {
    res.ContentType = "application/json; charset=UTF-8";
    res.Body =
        core::AnsiToUtf8("{\"error\": {\"message\": \"" + idx::ReplaceJSONStr(message) + "\"}}");
  } else {
    res.ContentType = "text/xml; charset=UTF-8";
    res.Body = std::string(kXmlHead) + "\n<error message=\"" +
               core::AnsiToUtf8(idx::ReplaceXMLStr(message)) + "\" />";
  }
}

bool TVostrel::IsPaused(THttpResponse& res) {
  // The pause of a restart ends inside CRS: waiting for it lets the request
  // see the service running again.
  std::lock_guard<std::mutex> lock(CRS);
  if (!Paused) return false;
  res.Body = std::string(kXmlHead) + "<error>PAUSED!</error>";
  return true;
}

std::string TVostrel::SaveFolderRefusal(const std::string& name) const {
  if (name.empty()) return {};
  // The page names its folders by the time ("20261227_231500.123"): a name
  // of letters, digits, "_", "-" and "." is a folder of SAVEDOC and nothing
  // else ("..", "~" or a path are none of them).
  if (name.size() > 64 || name[0] == '.' || name[0] == '-')
    return "\"" + name.substr(0, 64) + "\" is no folder name of letters, digits, _ - .";
  for (const char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
          c == '-' || c == '.'))
      return "\"" + name + "\" is no folder name of letters, digits, _ - .";
  const std::string root = DataDir() + "/SAVEDOC";
  std::error_code ec;
  if (fs::is_directory(root + "/" + name, ec)) return {};
  size_t folders = 0;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    folders += it->is_directory(ec);
  if (folders >= static_cast<size_t>(MaxSaveDocFolders))
    return "SAVEDOC holds " + std::to_string(folders) + " folders, MaxSaveDocFolders allows " +
           std::to_string(MaxSaveDocFolders);
  return {};
}

bool TVostrel::ChangesState(const std::string& path, const core::TStringList& params) {
  // Saving documents writes files.
  if (!params.Values("savefolder").empty()) return true;
  if (path == "/edit/fio/" || path == "/edit/org/" || path == "/edit/tag/" ||
      path == "/edit/rubricator/" || path == "/set_user_good_docs" || path == "/export_doc_to_zip")
    return true;
  const std::string action = params.Values("action");
  return path == "/basket" && (action == "add" || action == "del");
}

bool TVostrel::ServiceAction(const std::string& action, const core::TStringList& params,
                             THttpResponse& res) {
  std::unique_lock<std::mutex> lock(CRS);
  if (Paused && action == "start") {
    try {
      LoadIndex(false);
      Paused = false;
      res.Body = "OK";
    } catch (const std::exception& e) {
      WriteLog(std::string("Error: start: ") + e.what(), true);
      res.Body = "Error";
    }
    return true;
  }
  if (!Paused && action == "restart" && params.Values("show") == "html" &&
      params.Values("confirm") != "1") {
    // The page's restart link: a plain GET (a click, a prefetch, a page
    // opened again) asks first, since a restart drops every user's requests.
    res.ContentType = "text/html; charset=UTF-8";
    res.Body =
        "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>Перезапуск поисковой службы"
        "</title></head><body><h3>Перезапустить поисковую службу?</h3><p>Индексы и библиотеки "
        "будут загружены заново; запросы, которые идут сейчас, прервутся.</p><form method=\"get\" "
        "action=\"" +
        core::AnsiToUtf8(idx::ReplaceXMLStr(FBaseUrl)) +
        "\"><input type=\"hidden\" name=\"index_action\" value=\"restart\"><input "
        "type=\"hidden\" name=\"show\" value=\"html\"><input type=\"hidden\" name=\"confirm\" "
        "value=\"1\"><button type=\"submit\" id=\"restart-confirm\">Перезапустить</button> <a "
        "href=\"" +
        core::AnsiToUtf8(idx::ReplaceXMLStr(FBaseUrl)) + "\">Отмена</a></form></body></html>";
    return true;
  }
  if (!Paused && action == "restart") {
    try {
      Paused = true;
      UnloadIndex(true);
      LoadIndex(true);
      Paused = false;
      if (params.Values("show") == "html")
        res.Redirect(FBaseUrl);
      else
        res.Body = "OK";
    } catch (const std::exception& e) {
      WriteLog(std::string("Error: restart: ") + e.what(), true);
      res.Body = "Error";
    }
    return true;
  }
  if (action == "reload_index") {
    res.ContentType = "text/html";
    try {
      if (!MNS.MarkAllForReload()) throw core::Exception("The collection is not loaded");
      if (params.Values("now") != "0")
        MNS.RebuildFree(decltype(MNS)::kAll, [this] { return RebuildCollection(); });
      res.Body = "OK";
    } catch (const std::exception& e) {
      WriteLog(std::string("Error: reload_index: ") + e.what(), true);
      res.Body = "Error";
    }
    return true;
  }
  if (action == "stop") {
    try {
      UnloadIndex(false);
      Paused = true;
      res.Body = "OK";
    } catch (const std::exception& e) {
      Paused = false;
      res.Body = "Error";
    }
    return true;
  }
  if (params.Values("create_index") == "run") {
    const std::string dir = params.Values("dir");
    std::error_code ec;
    if (!dir.empty() && fs::is_directory(dir, ec)) {
      int64_t id = -2;
      if (!core::TryStrToInt64(params.Values("min_export_doc_id"), &id)) id = -2;
      lock.unlock();  // the script may run long; nothing of the pool is touched
      res.Body = RunCreateIdx(dir, id, params.Values("showwindow") == "1");
    } else {
      res.Body = std::string(kXmlHead) +
                 "<error>Path not found: " + core::AnsiToUtf8(idx::ReplaceXMLStr(dir)) + "</error>";
    }
    return true;
  }
  return false;
}

bool TVostrel::Login(const THttpRequest& req, core::TStringList& params, std::string& sid,
                     TRequestContext& ctx, THttpResponse& res) {
  const bool attempt = params.IndexOfName("login") >= 0 || params.IndexOfName("password") >= 0;
  bool ok = false;
  if (attempt) {
    int retry_after = 1;
    if (!LoginPacer.Begin(req.RemoteIP, TLoginPacer::Clock::now(), &retry_after)) {
      WriteLog("[" + std::to_string(ctx.ReqNum) + "] login attempt from " + req.RemoteIP +
                   " refused: too many",
               true);
      res.Status = 429;
      res.ContentType = "text/plain";
      res.SetHeader("Retry-After", std::to_string(retry_after));
      res.Body = "Too many login attempts; try again later.";
      return false;
    }
    try {
      ok = Users.Check(params.Values("login"), params.Values("password"));
    } catch (...) {
      LoginPacer.End(req.RemoteIP, false, TLoginPacer::Clock::now());
      throw;
    }
    LoginPacer.End(req.RemoteIP, ok, TLoginPacer::Clock::now());
  }
  if (!ok) {
    AnswerLogin(req, params, res);
    return false;
  }
  // A new id at login: an id seen before it is worth nothing after it.
  sid = Sessions.Renew(sid);
  Sessions.SetValue(sid, "hasAut", "1");
  Sessions.SetValue(sid, "login", params.Values("login"));
  res.SetHeader("Set-Cookie", TSessionStore::CookieFor(sid, FBaseProtocol == "https"));
  if (params.Values("reqprm").empty()) {
    res.Redirect(FBaseUrl);
    return false;
  }
  ctx.CarriedParams = StripSecretParams(params.Values("reqprm"));
  return true;
}

void TVostrel::AnswerLogin(const THttpRequest& req, const core::TStringList& params,
                           THttpResponse& res) {
  res.ContentType = "text/html";
  const std::string page_file = DataDir() + "/HTML/login.html";
  std::error_code ec;
  if (!fs::is_regular_file(page_file, ec))
    throw core::FileError("Login page not found: " + page_file);
  std::string page = idx::GetFileText(page_file);
  page = core::StringReplaceN(page, "$index_name", core::AnsiToUtf8(IndexName), core::rfReplaceAll);
  const std::string reqprm = params.Values("reqprm");
  const std::string carried =
      !reqprm.empty() ? core::AnsiToUtf8(StripSecretParams(reqprm)) : StripSecretParams(req.Query);
  if (!carried.empty())
    page = core::StringReplaceN(
        page, "<input_params/>",
        "<input name=\"reqprm\" type=\"hidden\" value=\"" + idx::ReplaceXMLStr(carried) + "\">",
        core::rfNone);
  const bool failed = params.IndexOfName("password") >= 0;
  page = core::StringReplaceN(
      page, "<bad_login_pass/>",
      failed ? "<b class=\"bad_login_pass\">Не правильно указан логин или пароль</b>" : "",
      core::rfNone);
  res.Body = std::move(page);
}

void TVostrel::ServeStatic(const std::string& path, THttpResponse& res) {
  res.SetHeader("Expires", HttpDate(std::time(nullptr) + 86400));
  res.SetHeader("Pragma", "");
  res.SetHeader("Cache-Control", "max-age=3600, must-revalidate");
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(DataDir() + "/HTML", ec);
  const std::string rel = path == "/favicon.ico" ? std::string("img/favicon.ico") : path.substr(6);
  // The canonical file (links resolved) must lie inside the static folder
  // and be a regular file; anything else is answered like a missing file.
  const fs::path file = fs::weakly_canonical(root / rel, ec);
  const std::string root_s = root.string() + "/";
  if (ec || file.string().rfind(root_s, 0) != 0 || !fs::is_regular_file(file, ec)) {
    res.Status = 404;
    res.Body.clear();
    return;
  }
  std::string body = idx::GetFileText(file.string());
  const std::string ext = Lower(file.extension().string());
  if (ext == ".css" || ext == ".html" || ext == ".htm") {
    res.ContentType = ext == ".css" ? "text/css; charset=UTF-8" : "text/html; charset=UTF-8";
    body = core::StringReplaceN(body, "/html/", FBaseUrl + "html/", core::rfReplaceAll);
  } else if (ext == ".txt" || ext == ".lst") {
    res.ContentType = "text/html; charset=UTF-8";
  } else if (ext == ".js") {
    res.ContentType = "application/javascript; charset=UTF-8";
  } else if (ext == ".jpg" || ext == ".jpeg") {
    res.ContentType = "image/jpeg";
  } else if (ext == ".png") {
    res.ContentType = "image/png";
  } else if (ext == ".gif") {
    res.ContentType = "image/gif";
  } else if (ext == ".ico") {
    res.ContentType = "image/ico";
  } else {
    res.ContentType = "text/plain; charset=UTF-8";
  }
  res.Body = std::move(body);
}

}  // namespace server
