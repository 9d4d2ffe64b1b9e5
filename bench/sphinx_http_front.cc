// The HTTP face of the Sphinx peer in the server load benchmark
// (server_load.sh), so that one load tool, wrk, drives both servers: Sphinx
// 2.2 searchd speaks SphinxQL, not HTTP. A GET "/?q=TEXT" runs
//   SELECT id FROM INDEX WHERE MATCH('TEXT') LIMIT 10
// and SHOW META over this thread's own SphinxQL connection (kept open, as
// wrk keeps its HTTP connections) and answers the ten ids and the total
// found as a small XML list, as the search server answers a ten-document
// list with its full count. Connections kept open, a thread for each of up
// to 512 connections. "/?exit=1" ends the program.
//   sphinx_http_front PORT SPHINX_PORT INDEX
#include <httplib.h>
#include <mariadb/mysql.h>

#include <cstdlib>
#include <string>

namespace {

unsigned g_sphinx_port = 0;
std::string g_index;

// This thread's connection to searchd, opened on its first request.
MYSQL* Connection() {
  thread_local struct TConn {
    MYSQL* db = nullptr;
    ~TConn() {
      if (db != nullptr) mysql_close(db);
      mysql_thread_end();
    }
  } conn;
  if (conn.db == nullptr) {
    mysql_thread_init();
    conn.db = mysql_init(nullptr);
    if (mysql_real_connect(conn.db, "127.0.0.1", "", "", nullptr, g_sphinx_port, nullptr, 0) ==
        nullptr) {
      mysql_close(conn.db);
      conn.db = nullptr;
    }
  }
  return conn.db;
}

// The query text inside MATCH('...'): quotes and backslashes escaped.
std::string Quoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool Run(MYSQL* db, const std::string& sql, std::string* ids, std::string* total) {
  if (mysql_real_query(db, sql.data(), sql.size()) != 0) return false;
  MYSQL_RES* res = mysql_store_result(db);
  if (res == nullptr) return false;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    if (ids != nullptr && row[0] != nullptr) *ids += std::string("<doc id=\"") + row[0] + "\"/>";
    if (total != nullptr && row[0] != nullptr && row[1] != nullptr &&
        std::string(row[0]) == "total_found")
      *total = row[1];
  }
  mysql_free_result(res);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  g_sphinx_port = static_cast<unsigned>(std::atoi(argv[2]));
  g_index = argv[3];
  mysql_library_init(0, nullptr, nullptr);
  httplib::Server s;
  s.new_task_queue = [] { return new httplib::ThreadPool(512); };
  s.set_keep_alive_max_count(1000000);
  s.set_tcp_nodelay(true);
  s.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("exit") == "1") std::exit(0);
    MYSQL* db = Connection();
    std::string ids, total = "0";
    if (db == nullptr ||
        !Run(db,
             "SELECT id FROM " + g_index + " WHERE MATCH('" + Quoted(req.get_param_value("q")) +
                 "') LIMIT 10",
             &ids, nullptr) ||
        !Run(db, "SHOW META", nullptr, &total)) {
      res.status = 500;
      return;
    }
    res.set_content("<doclist fullcount=\"" + total + "\">" + ids + "</doclist>", "text/xml");
  });
  s.listen("127.0.0.1", std::atoi(argv[1]));
  mysql_library_end();
  return 0;
}
