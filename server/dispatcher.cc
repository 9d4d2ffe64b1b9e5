// The request dispatcher: numbering and logging, the base URL, parameter
// decoding, the service actions, the pause state, login and sessions, static
// files and the pick of a collection object, before the routes.
#include <arpa/inet.h>

#include <ctime>
#include <filesystem>

#include "collection/many_near_searcher.h"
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

}  // namespace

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
  res.ContentType = "text/xml";
  core::TStringList params;
  ParseParamsSL(req.Query, params);
  auto param = [&params](const char* name) { return params.Values(name); };

  if (param("testzorv") == "1") {
    res.Body = "OK";
    return;
  }
  std::string sid = Sessions.Find(req.Cookie(kSessionCookie));
  const bool logged_in = !sid.empty() && Sessions.Value(sid, "hasAut") == "1";
  const std::string action = param("index_action");
  const bool service_action = !action.empty() || param("create_index") == "run";
  if (service_action && !IsLoopback(req.RemoteIP) && !(Authentification && logged_in)) {
    WriteLog("[" + std::to_string(num) + "] refused service action from " + req.RemoteIP, true);
    res.Status = 403;
    res.ContentType = "text/plain";
    res.Body = "Forbidden";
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
  try {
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
      return;
    }
    if (!Paused && action == "restart") {
      try {
        Paused = true;
        UnloadIndex(true);
        LoadIndex(true);
        Paused = false;
        if (param("show") == "html")
          res.Redirect(FBaseUrl);
        else
          res.Body = "OK";
      } catch (const std::exception& e) {
        WriteLog(std::string("Error: restart: ") + e.what(), true);
        res.Body = "Error";
      }
      return;
    }
    if (action == "reload_index") {
      res.ContentType = "text/html";
      try {
        if (MNS.empty()) throw core::Exception("The collection is not loaded");
        for (auto& m : MNS)
          if (m) m->SetNeedReloadIndex(true);
        if (param("now") != "0")
          for (size_t i = 0; i < MNS.size(); ++i)
            if (MNS[i] && MNS[i]->UserCount() == 0 && MNS[i]->NeedReloadIndex())
              ReloadOneIndex(static_cast<int32_t>(i));
        res.Body = "OK";
      } catch (const std::exception& e) {
        WriteLog(std::string("Error: reload_index: ") + e.what(), true);
        res.Body = "Error";
      }
      return;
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
      return;
    }
    if (param("create_index") == "run") {
      const std::string dir = param("dir");
      std::error_code ec;
      if (!dir.empty() && fs::is_directory(dir, ec)) {
        int64_t id = -2;
        if (!core::TryStrToInt64(param("min_export_doc_id"), &id)) id = -2;
        lock.unlock();  // the script may run long; nothing of the pool is touched
        res.Body = RunCreateIdx(dir, id, param("showwindow") == "1");
      } else {
        res.Body = std::string(kXmlHead) +
                   "<error>Path not found: " + core::AnsiToUtf8(idx::ReplaceXMLStr(dir)) +
                   "</error>";
      }
      return;
    }
    if (Paused) {
      res.Body = std::string(kXmlHead) + "<error>PAUSED!</error>";
      return;
    }
    if (Authentification && !logged_in) {
      if (Users.Check(param("login"), param("password"))) {
        // A new id at login: an id seen before it is worth nothing after it.
        sid = Sessions.Renew(sid);
        Sessions.SetValue(sid, "hasAut", "1");
        Sessions.SetValue(sid, "login", param("login"));
        res.SetHeader("Set-Cookie", TSessionStore::CookieFor(sid, FBaseProtocol == "https"));
        if (param("reqprm").empty()) {
          res.Redirect(FBaseUrl);
          return;
        }
        ctx.CarriedParams = StripSecretParams(param("reqprm"));
      } else {
        AnswerLogin(req, params, res);
        return;
      }
    }
    // A request acts for the logged-in user only: the user it names is the
    // session's.
    if (Authentification)
      if (const int i = params.IndexOfName("user_id"); i >= 0)
        params.Put(i, "user_id=" + Sessions.Value(sid, "login"));
    if (path.rfind("/html/", 0) == 0 || path == "/favicon.ico") {
      ServeStatic(path, res);
      return;
    }
    ns = PickCollection();
  } catch (const std::exception& e) {
    WriteLog(std::string("Error: exception:") + e.what(), true);
    res.Body.clear();
  }
  if (ns) {
    ctx.SessionId = sid;
    ctx.Collection = ns.get();
    ctx.Path = path;
    try {
      if (routes_) routes_(*this, ctx);
    } catch (const std::exception& e) {
      WriteLog(std::string("Error: exception:") + e.what(), true);
      // A failed route says so: the status and the message in an error element.
      res.Status = 500;
      if (params.Values("show") == "json") {
        res.ContentType = "application/json; charset=UTF-8";
        res.Body = core::AnsiToUtf8("{\"error\": {\"message\": \"" + idx::ReplaceJSONStr(e.what()) +
                                    "\"}}");
      } else {
        res.ContentType = "text/xml; charset=UTF-8";
        res.Body = std::string(kXmlHead) + "\n<error message=\"" +
                   core::AnsiToUtf8(idx::ReplaceXMLStr(e.what())) + "\" />";
      }
    }
    if (ns->UserCount() > 0) ns->MinusUser();
  }
  WriteLog("[" + std::to_string(num) + "]<" + Stamp() + "> request finish", true);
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
