#include "pipeline/sql_connection.h"

#include <sybdb.h>

#include <mutex>

#include "core/errors.h"

namespace pipeline {
namespace {

// db-library reports errors through process-wide handlers; the last message
// is kept here so that a failed call can raise it. The pipeline has one
// thread, the mutex only keeps the handlers honest if that ever changes.
std::mutex g_mutex;
std::string g_last_error;

int ErrHandler(DBPROCESS*, int severity, int dberr, int oserr, char* dberrstr, char* oserrstr) {
  (void)severity;
  (void)dberr;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_last_error = dberrstr != nullptr ? dberrstr : "db-library error";
  if (oserr != DBNOERR && oserrstr != nullptr) g_last_error += std::string(" (") + oserrstr + ")";
  return INT_CANCEL;
}

int MsgHandler(DBPROCESS*, DBINT msgno, int msgstate, int severity, char* msgtext, char*, char*,
               int) {
  (void)msgstate;
  // Informational messages (database changed, language set) are not errors.
  if (severity <= 10 || msgno == 5701 || msgno == 5703) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_last_error = msgtext != nullptr ? msgtext : "server error";
  return 0;
}

std::string TakeError(const char* fallback) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string e = g_last_error.empty() ? std::string(fallback) : g_last_error;
  g_last_error.clear();
  return e;
}

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (dbinit() == FAIL) throw core::Exception("db-library initialisation failed");
    dberrhandle(ErrHandler);
    dbmsghandle(MsgHandler);
  });
}

class TFreeTdsConnection : public TSqlConnection {
 public:
  ~TFreeTdsConnection() override {
    if (proc_ != nullptr) dbclose(proc_);
  }

  void Open(const TSqlLogin& login) override {
    InitLibrary();
    if (proc_ != nullptr) {
      dbclose(proc_);
      proc_ = nullptr;
    }
    LOGINREC* rec = dblogin();
    if (rec == nullptr) throw core::Exception(TakeError("Out of memory"));
    DBSETLUSER(rec, login.User.c_str());
    DBSETLPWD(rec, login.Password.c_str());
    DBSETLAPP(rec, "Tolvask");
    DBSETLCHARSET(rec, "CP1251");
    if (!login.Database.empty()) DBSETLDBNAME(rec, login.Database.c_str());
    // Left alone, FreeTDS requests encryption and falls back when the server
    // has none; "require" refuses such a server.
    if (login.RequireEncryption) DBSETLENCRYPT(rec, 1);
    proc_ = dbopen(rec, login.Host.c_str());
    dbloginfree(rec);
    if (proc_ == nullptr) throw core::Exception(TakeError("Unable to connect"));
  }

  std::optional<std::string> QueryFirstColumn(const std::string& sql) override {
    if (proc_ == nullptr) throw core::Exception("Not connected");
    dbcancel(proc_);
    if (dbcmd(proc_, sql.c_str()) == FAIL || dbsqlexec(proc_) == FAIL)
      throw core::Exception(TakeError("Query failed"));
    std::optional<std::string> result;
    RETCODE rc;
    while ((rc = dbresults(proc_)) != NO_MORE_RESULTS) {
      if (rc == FAIL) throw core::Exception(TakeError("Query failed"));
      STATUS row;
      while ((row = dbnextrow(proc_)) != NO_MORE_ROWS) {
        if (row == FAIL) throw core::Exception(TakeError("Query failed"));
        if (result || dbnumcols(proc_) < 1) continue;
        result = ColumnText(1);
      }
    }
    return result;
  }

 private:
  std::string ColumnText(int col) {
    const BYTE* data = dbdata(proc_, col);
    const DBINT len = dbdatlen(proc_, col);
    if (data == nullptr || len <= 0) return std::string();
    const int type = dbcoltype(proc_, col);
    if (type == SYBCHAR || type == SYBVARCHAR || type == SYBTEXT)
      return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    // Numbers, dates and the rest: the library's own conversion to text.
    std::string out(256, '\0');
    const DBINT n = dbconvert(proc_, type, data, len, SYBCHAR, reinterpret_cast<BYTE*>(out.data()),
                              static_cast<DBINT>(out.size()));
    if (n < 0) throw core::Exception(TakeError("Conversion of the answer failed"));
    out.resize(static_cast<size_t>(n));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  DBPROCESS* proc_ = nullptr;
};

}  // namespace

std::unique_ptr<TSqlConnection> CreateFreeTdsConnection() {
  return std::make_unique<TFreeTdsConnection>();
}

}  // namespace pipeline
