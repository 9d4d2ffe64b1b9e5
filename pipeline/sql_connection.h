// TSqlConnection: the pipeline's view of the SQL Server database that gives
// documents their ids: open a connection once, then run one query at a time
// and read the first column of its first row as text. The real client goes
// through the FreeTDS db-library; tests put a fake behind the same interface.
//
// Values reach a query only through TSqlTemplate (sql_template.h), which
// keeps each inside its string literal. One connection serves one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace pipeline {

struct TSqlLogin {
  std::string Host;  // server name, "host" or "host:port"
  std::string User;
  std::string Password;  // never printed
  std::string Database;
  bool RequireEncryption = false;  // off: encryption is requested, not required
};

class TSqlConnection {
 public:
  virtual ~TSqlConnection() = default;
  // Opens the connection; throws core::Exception with the client's message.
  virtual void Open(const TSqlLogin& login) = 0;
  // Runs sql; the first column of the first row as text, or nothing when
  // the answer has no row. Throws core::Exception on any failure.
  virtual std::optional<std::string> QueryFirstColumn(const std::string& sql) = 0;
};

// The FreeTDS db-library client, talking CP1251 with the server.
std::unique_ptr<TSqlConnection> CreateFreeTdsConnection();

}  // namespace pipeline
