#include "server/http_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>

#include "core/cp1251.h"

namespace server {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string THttpRequest::Header(const std::string& name) const {
  const std::string n = Lower(name);
  for (const auto& [k, v] : Headers)
    if (Lower(k) == n) return v;
  return {};
}

std::string THttpRequest::Cookie(const std::string& name) const {
  const std::string all = Header("Cookie");
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    const std::string item = core::Trim(all.substr(pos, end - pos));
    const size_t eq = item.find('=');
    if (eq != std::string::npos && item.substr(0, eq) == name) return item.substr(eq + 1);
    pos = end + 1;
  }
  return {};
}

void THttpResponse::SetHeader(const std::string& name, const std::string& value) {
  for (auto& [k, v] : Headers)
    if (Lower(k) == Lower(name)) {
      v = value;
      return;
    }
  Headers.emplace_back(name, value);
}

void THttpResponse::Redirect(const std::string& location) {
  Status = 302;
  SetHeader("Location", location);
}

// A thread for every connection: a connection is handed to an idle thread
// when there is one, otherwise a new thread starts, so no request ever waits
// behind another; idle threads end after kIdleThreadSeconds. Reusing them
// spares the thread start of most connections. Shutdown waits until every
// thread has ended.
class THttpServer::PerConnectionQueue final : public httplib::TaskQueue {
 public:
  static constexpr int kIdleThreadSeconds = 30;

  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(mu_);
    if (idle_ > static_cast<int>(tasks_.size())) {
      tasks_.push_back(std::move(fn));
      cv_.notify_one();
      return;
    }
    ++threads_;
    try {
      std::thread([this, first = std::move(fn)]() mutable { Work(std::move(first)); }).detach();
    } catch (...) {
      // No thread to be had: the connection is dropped, the server goes on.
      --threads_;
    }
  }
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mu_);
    shutdown_ = true;
    cv_.notify_all();
    done_cv_.wait(lock, [this] { return threads_ == 0; });
  }

 private:
  void Work(std::function<void()> fn) {
    for (;;) {
      try {
        fn();
      } catch (...) {
      }
      fn = nullptr;
      std::unique_lock<std::mutex> lock(mu_);
      ++idle_;
      const bool got = cv_.wait_for(lock, std::chrono::seconds(kIdleThreadSeconds),
                                    [this] { return !tasks_.empty() || shutdown_; });
      --idle_;
      if (got && !tasks_.empty()) {
        fn = std::move(tasks_.front());
        tasks_.pop_front();
        continue;
      }
      if (--threads_ == 0) done_cv_.notify_all();
      return;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_, done_cv_;
  std::deque<std::function<void()>> tasks_;  // guarded by mu_
  int threads_ = 0;                          // guarded by mu_
  int idle_ = 0;                             // guarded by mu_
  bool shutdown_ = false;                    // guarded by mu_
};

struct THttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
  bool tls = false;
  std::string cert, key;
};

THttpServer::THttpServer(const std::string& cert_file, const std::string& key_file)
    : impl_(new Impl) {
  impl_->tls = !cert_file.empty();
  impl_->cert = cert_file;
  impl_->key = key_file;
}

THttpServer::~THttpServer() { Stop(); }

bool THttpServer::Start(int port, std::string* error) {
  Stop();
  if (impl_->tls) {
    auto s = std::make_unique<httplib::SSLServer>(impl_->cert.c_str(), impl_->key.c_str());
    if (!s->is_valid()) {
      if (error)
        *error = "TLS certificate or key cannot be used: " + impl_->cert + ", " + impl_->key;
      return false;
    }
    impl_->server = std::move(s);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *impl_->server;
  s.new_task_queue = [] { return new PerConnectionQueue; };
  s.set_keep_alive_max_count(1);
  s.set_payload_max_length(kMaxBodyBytes);
  s.set_read_timeout(5, 0);
  s.set_write_timeout(30, 0);

  auto convert = [](const httplib::Request& req, const std::string& body) {
    THttpRequest r;
    r.Method = req.method;
    r.RemoteIP = req.remote_addr;
    r.Target = req.target;
    const size_t q = r.Target.find('?');
    r.Document = r.Target.substr(0, q);
    if (q != std::string::npos) r.Query = r.Target.substr(q + 1);
    for (const auto& [k, v] : req.headers) r.Headers.emplace_back(k, v);
    r.Host = r.Header("Host");
    // A form sent by POST carries its parameters in the body.
    if (req.method == "POST" &&
        req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
      r.Query = body;
    return r;
  };
  auto reply = [](const THttpResponse& out, httplib::Response& res) {
    res.status = out.Status;
    for (const auto& [k, v] : out.Headers) res.set_header(k, v);
    res.set_header("Server", kServerSoftware);
    if (!out.Body.empty() || out.Status == 200) res.set_content(out.Body, out.ContentType);
  };
  auto main_handler = [this, convert, reply](const httplib::Request& req, httplib::Response& res) {
    THttpResponse out;
    if (on_get_) on_get_(convert(req, req.body), out);
    reply(out, res);
  };
  // The library refuses form bodies over 8 KB on its plain handlers; read
  // through a content reader, a form is bounded by kMaxBodyBytes only.
  auto post_handler = [this, convert, reply](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& reader) {
    std::string body;
    reader([&body](const char* data, size_t len) {
      body.append(data, len);
      return body.size() <= kMaxBodyBytes;
    });
    THttpResponse out;
    if (body.size() > kMaxBodyBytes) {
      out.Status = 413;
      out.ContentType = "text/plain";
    } else if (on_get_) {
      on_get_(convert(req, body), out);
    }
    reply(out, res);
  };
  auto other_handler = [this, convert, reply](const httplib::Request& req, httplib::Response& res) {
    THttpResponse out;
    out.Status = 405;
    out.ContentType = "text/plain";
    if (on_other_) on_other_(convert(req, req.body), out);
    reply(out, res);
  };
  s.Get(".*", main_handler);
  s.Post(".*", post_handler);
  s.Put(".*", other_handler);
  s.Delete(".*", other_handler);
  s.Options(".*", other_handler);
  s.Patch(".*", other_handler);
  s.set_exception_handler(
      [this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
          std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        if (on_error_) on_error_("Error \"" + what + "\"; Class: exception; ");
        res.status = 500;
      });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.has_header("Server")) res.set_header("Server", kServerSoftware);
  });

  // The library listens with a backlog of 5: a burst of connections would
  // wait for SYN retries (1 s and more). The socket is taken as it is made
  // and given the system's full backlog once bound.
  int listen_fd = -1;
  s.set_socket_options([&listen_fd](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    listen_fd = sock;
  });
  if (!s.bind_to_port("0.0.0.0", port)) {
    if (error) *error = "Could not bind socket on port " + std::to_string(port);
    impl_->server.reset();
    return false;
  }
  if (listen_fd >= 0) ::listen(listen_fd, SOMAXCONN);
  port_ = port;
  running_ = true;
  listen_thread_ = std::thread([this] { impl_->server->listen_after_bind(); });
  // Serving only once the library's loop runs, so Stop() never races it.
  while (!impl_->server->is_running() && listen_thread_.joinable()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!running_) break;
  }
  return true;
}

void THttpServer::Stop() {
  if (!impl_->server) return;
  impl_->server->stop();
  if (listen_thread_.joinable()) listen_thread_.join();
  impl_->server.reset();
  running_ = false;
}

bool THttpServer::CanBind(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool ok =
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

}  // namespace server
