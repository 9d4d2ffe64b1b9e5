// TVostrel: the search server object, one per process. Its constructor finds
// and reads the settings file ("Vostrel.ini" or the one named with "-ini"),
// applies the command-line overrides, optionally writes the settings back
// ("-save_config", one rename), and turns the server keys into fields. The
// whole settings list, overrides included, is kept in IniSL and handed to
// every collection object, which reads its own keys from it.
//
// The service (HTTP server, pool of collection objects, libraries) hangs off
// this object; see service.h. Thread-safety: the settings fields are fixed
// after construction; the flags read by connection threads are atomics.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "server/clasterizator.h"
#include "server/collection_pool.h"
#include "server/http_server.h"
#include "server/login_pacer.h"
#include "server/session_store.h"
#include "server/users.h"

namespace core {
class TFileLock;
class TPelgorDic;
class TQuorvyDic;
}  // namespace core
namespace collection {
class TManyNearSearcher;
}

namespace server {

inline constexpr char kDefaultIniName[] = "Vostrel.ini";
inline constexpr char kIniNotFound[] = "Ini-file not found!";
// The TLS certificate and key in the SSLPath folder.
inline constexpr char kCertFileName[] = "vostrel.cert";
inline constexpr char kKeyFileName[] = "vostrel.key";

class TVostrel {
 public:
  // args: the command line without the program name. program_file: the
  // running program's path (its folder is StartPath). Raises core::Exception
  // with kIniNotFound when no settings file exists, and refuses weights
  // NearAlpha + TfIdfAlpha = 0.
  TVostrel(const std::vector<std::string>& args, const std::string& program_file);
  virtual ~TVostrel();
  TVostrel(const TVostrel&) = delete;
  TVostrel& operator=(const TVostrel&) = delete;

  // The registration lines of the collection objects: "KEX=localhost:<port>",
  // "PID=", "BaseUrl=", "INI=".
  void FillInfoSL(core::TStringList& info_sl) const;

  // Writes one line to standard output (and the log file while it is open),
  // whole, under one mutex; control characters become blanks.
  void WriteLog(const std::string& s, bool use_time);
  // Opens LogFN for appending (created when missing); false when it cannot be
  // opened: the server then runs without a log file.
  bool OpenLogFile();
  void CloseLogFile();

  int32_t DefaultPort() const { return Port; }
  bool OpenHttpPort() const { return FOpenHttpPort; }
  void SetOpenHttpPort(bool v) { FOpenHttpPort = v; }
  bool Terminated() const { return FTerminated.load(); }
  void SetTerminated(bool v);
  const std::string& BaseUrl() const { return FBaseUrl; }
  const std::string& BaseProtocol() const { return FBaseProtocol; }

  // ---- Service start and stop (vostrel_service.cc) ----
  // Starts the service when it is not running, stops it when it runs. A
  // start that finds the folder served by another server (without close-old)
  // writes "Searcher allready runned!" and returns with Tag 0.
  void StartBtnClick();
  // The first port from start_port upward that can be bound; 32000 when none.
  static int32_t FindEmptyPort(int32_t start_port);
  // Starts "index_dir.bat" of the program folder with the folder and the id
  // as arguments (no shell) and waits; its exit status as text.
  std::string RunCreateIdx(const std::string& in_dir, int64_t min_export_doc_id, bool show);
  // The main thread's wait: returns once Terminated() is set.
  void WaitForExit();

  // ---- Pool of collection objects (vostrel_pool.cc) ----
  void LoadIndex(bool with_dic);
  void UnloadIndex(bool with_dic);
  // Builds entry index anew from the settings file on disk when no request
  // holds it, then swaps it in; on failure the old object stays and the
  // error goes on.
  void ReloadOneIndex(int32_t index);
  std::shared_ptr<collection::TManyNearSearcher> Collection(int32_t index);

  // ---- Dispatcher (dispatcher.cc) ----
  void OnGet(const THttpRequest& req, THttpResponse& res);
  void OnCommandOther(const THttpRequest& req, THttpResponse& res);
  // What a request is routed with once it holds a collection object.
  struct TRequestContext {
    int32_t ReqNum = 0;
    const THttpRequest* Request = nullptr;
    THttpResponse* Response = nullptr;
    core::TStringList* Params = nullptr;
    collection::TManyNearSearcher* Collection = nullptr;
    std::string SessionId;
    std::string CarriedParams;  // reqprm after a successful login
    std::string Path;           // decoded, after the base-URL mapping
  };
  using TRouteHandler = std::function<void(TVostrel& server, TRequestContext& ctx)>;
  void SetRoutes(TRouteHandler routes) { routes_ = std::move(routes); }

  // ---- Routes and console search (routes.cc) ----
  // The routes of a request that holds a collection object (the default
  // route handler).
  void Route(TRequestContext& ctx);
  // The session's basket: document ids separated by commas.
  std::string BasketOf(const TRequestContext& ctx);
  // The collection object's per-request state (documents per page,
  // precision, one-feature highlighting) set from the session of the
  // request's user, and kept there after that user's search
  // (user_settings.cc).
  void UserSettingsIn(TRequestContext& ctx);
  void UserSettingsOut(TRequestContext& ctx);
  // Console search: the request in the operator-word language, its result
  // list in XML after the lines "-----------" and "xml result:" on standard
  // output, or in out_file_name. Raises after printing the error document.
  void SearchCns(const std::string& req, int32_t max_doc_cnt, double soft_or_coef,
                 const std::string& out_file_name);

  // ---- Console listing and exports (console_modes.cc) ----
  // For every line "id TAB - TAB request [TAB title]" of req_fn, the
  // documents found (ascending ids), as XML in UTF-8 on standard output or
  // in out_file_name; dop_req, when given, restricts every request.
  void ClustList(const std::string& req_fn, int32_t max_doc_cnt, double soft_or_coef,
                 const std::string& out_file_name, const std::string& dop_req);
  // The features of one type by id, with their documents ("-export <type>");
  // max_freq -1000 stands for half the document count.
  void ExportFeatsOrderById2(const std::string& feat_type, const std::string& feat_name,
                             bool show_docs, int32_t min_freq, int32_t max_freq, int64_t min_doc_id,
                             int64_t max_doc_id, bool as_dump);
  // Every document id of the collection from min to max ("-export -doc_list").
  void ExportDocs(int64_t min_doc_id, int64_t max_doc_id);

  bool FOpenOnlyOneOnIndexWithCloseOld = false;
  bool FOpenOnlyOneOnIndex = false;
  bool NeedSearchPort = false;
  int32_t Port = 1414;
  int32_t MaxDocCount = 100;
  std::string IniFN;
  bool UseName = false;
  double FNearAlpha = 0.1, FTfIdfAlpha = 0.9;
  std::string IndexName;
  std::string IndexFolder;
  bool HideWI = false;
  std::string LogFN;
  std::string StartPath;
  bool Authentification = false;
  core::TStringList Editors;  // logins that may edit (key Editors)
  bool AllowEditWithoutLogin = false;
  bool RedirectToBaseURL = false;
  int32_t ThreadCount = 1;
  // Key MaxConnections: connections served at once (see THttpServer).
  int32_t MaxConnections = static_cast<int32_t>(kDefaultMaxConnections);
  // Key PublicHost: the host name or address by which other machines reach
  // this server (an index builder on another host that shares the index
  // folder); the registration files name it in place of "localhost".
  std::string PublicHost;
  // Key ServiceTrustedHosts: the client addresses (comma-separated; an IPv4
  // entry may be a network "a.b.c.d/n") whose service actions are taken as
  // those of this machine are, without a login: the builders that reload
  // this server from other hosts.
  std::vector<std::string> ServiceTrustedHosts;
  bool IsServiceTrustedHost(const std::string& ip) const;
  // Key MaxRequestParams: the most parameters one request may carry; the
  // largest form of the pages sends fewer than 100.
  int32_t MaxRequestParams = 10000;
  // Key MaxCountParam: the largest value of a count parameter (doccnt,
  // col_cnt, max_cnt, ...; see IsCountParam) a request may give; the pages
  // ask for at most a few thousand.
  int32_t MaxCountParam = 10000;
  // Key RequestTimeout: the seconds a request may take to come whole.
  int32_t RequestTimeout = static_cast<int32_t>(kDefaultRequestDeadline.count());
  // Key MaxSaveDocFolders: the most folders of saved documents (SAVEDOC)
  // the requests may make.
  int32_t MaxSaveDocFolders = 1000;
  // Key ListenAddress: the address the HTTP server listens on (every
  // interface when empty).
  std::string ListenAddress;
  // Key ServerNames: the host names (comma-separated) the server answers to
  // besides "localhost" and its addresses; "*" for any.
  core::TStringList ServerNames;
  // Key TrustedProxies: the addresses (comma-separated) of the reverse
  // proxies in front whose X-Forwarded-For names the client.
  core::TStringList TrustedProxies;
  std::string SSLPath;
  core::TStringList IniSL;
  core::TStringList InfoSL;
  std::atomic<int32_t> Tag{0};
  std::atomic<int32_t> ReqId{0};
  std::atomic<bool> Paused{false};

  std::string DefaultAccount;  // key DefaultAccount: "login=password" when no users.lst
  // Serialises the service actions (start, stop, restart, reload, index
  // creation); a request that finds the service paused waits on it for a
  // restart to end. Logins, static files and the pool pick do not take it.
  std::mutex CRS;
  // The pool of collection objects; its own lock.
  TCollectionPool<collection::TManyNearSearcher> MNS;
  TUsers Users;  // thread-safe; replaced whole by a load
  TLoginPacer LoginPacer;
  TSessionStore Sessions;
  std::unique_ptr<THttpServer> H;
  // The clustering library binding; shared so that a restart never frees it
  // under a request that is clustering.
  std::shared_ptr<TClasterizator> Clust;  // guarded by CRS
  // The morphology binding; its engine keeps one set of result buffers, so
  // every call goes through MorphSLProc under morph_mutex_.
  std::shared_ptr<core::TPelgorDic> PelgorDic;  // guarded by CRS
  // The morphology callback handed to request handlers (MSLF): the call and
  // the copy of its results under one mutex; -1 when the library is unbound.
  int32_t MorphSLProc(const core::TStringList* htm_sl, core::TStringList* plm_sl,
                      core::TStringList* sts_sl, core::TStringList* ref_sl);
  // The thematic-analysis binding (QuorvyDLLPath and QuorvyDicPath set and
  // the vocabularies open); its engine keeps one set of buffers, so every
  // call goes through QuorvySLProc under quorvy_mutex_.
  std::shared_ptr<core::TQuorvyDic> QuorvyDic;  // guarded by quorvy_mutex_
  // The thematic callback handed to request handlers (TSLF): false when the
  // library is not open.
  bool QuorvySLProc(const core::TStringList& plm_sl, core::TStringList& cif_sl,
                    const std::string& conf);
  // Whether TSLF is there (a handler passes none otherwise).
  bool ThematicOpen();
  // The clustering callback handed to request handlers (CLSLF).
  int32_t ClustSLProc(const core::TStringList& in_sl, core::TStringList* out_sl, int32_t bld_type);

 protected:
  bool StartService();
  void StopService();
  void ServeStatic(const std::string& path, THttpResponse& res);
  void AnswerLogin(const THttpRequest& req, const core::TStringList& params, THttpResponse& res);
  // Why a request may not save documents into the folder "savefolder"
  // names, or empty (no name, or one it may use).
  std::string SaveFolderRefusal(const std::string& name) const;
  // A failed request: the status and the message in the error element (or
  // the JSON error object with show=json).
  void AnswerError(int status, const std::string& message, const core::TStringList& params,
                   THttpResponse& res);
  // A collection object for one request, waiting while none is free;
  // nullptr when the pool is not loaded.
  std::shared_ptr<collection::TManyNearSearcher> PickCollection();
  std::shared_ptr<collection::TManyNearSearcher> MakeCollection(const core::TStringList& ini_sl);
  // Builds one collection object from the settings file as it is on disk.
  std::shared_ptr<collection::TManyNearSearcher> RebuildCollection();
  // The login step for a request that is not logged in: true when the
  // request goes on (logged in now, with reqprm to carry over), false when
  // it has been answered.
  bool Login(const THttpRequest& req, core::TStringList& params, std::string& sid,
             TRequestContext& ctx, THttpResponse& res);
  // Answers the PAUSED document when the service is paused, after any
  // service action under way has ended; false when it runs.
  bool IsPaused(THttpResponse& res);
  // Requests that change what the server keeps (besides the service
  // actions): the editing pages, user document lists, exports, the basket.
  static bool ChangesState(const std::string& path, const core::TStringList& params);
  // Answers a service action (CRS taken here); false for "start" on a
  // running service, which goes on like any request.
  bool ServiceAction(const std::string& action, const core::TStringList& params,
                     THttpResponse& res);
  std::string DataDir() const { return StartPath + "/BROMMEL"; }
  // The two groups of routes (routes.cc) and their larger handlers.
  void RouteGroup1(TRequestContext& ctx);
  void RouteGroup2(TRequestContext& ctx);
  void Basket(TRequestContext& ctx);
  // The report of a user request ("report" 1).
  void Report(TRequestContext& ctx);
  // The cluster report of a user request ("clust_report" 1).
  void ClustReport(TRequestContext& ctx);
  void DocCompare(TRequestContext& ctx);
  void EditPage(TRequestContext& ctx);
  // Why the request may not use the editing pages; empty when it may.
  std::string EditRefusal(const TRequestContext& ctx);

  TRouteHandler routes_ = [](TVostrel& v, TRequestContext& ctx) { v.Route(ctx); };
  std::unique_ptr<core::TFileLock> FOpenOnlyOneOnIndexFS;
  std::mutex morph_mutex_;
  std::mutex quorvy_mutex_;
  std::mutex exit_mutex_;
  std::condition_variable exit_cv_;
  bool FOpenHttpPort = true;
  std::atomic<bool> FTerminated{false};
  std::string FBaseUrl = "/";
  std::string FBaseProtocol = "http";
  std::mutex log_mutex_;
  int log_fd_ = -1;  // guarded by log_mutex_
};

}  // namespace server
