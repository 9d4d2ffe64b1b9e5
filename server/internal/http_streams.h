// The byte streams over which cpp-httplib reads the requests of one
// connection and writes the answers: a plain socket, or TLS over it. Both
// work on a non-blocking socket and wait with poll, so every read and write
// ends within its timeout; the stream buffers what it reads (the library
// reads a request line byte by byte). The socket belongs to the caller.
// One stream per connection thread; not thread-safe.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

namespace server::internal {

class TSocketStream : public httplib::Stream {
 public:
  TSocketStream(int fd, std::chrono::milliseconds read_timeout,
                std::chrono::milliseconds write_timeout);
  ~TSocketStream() override;
  TSocketStream(const TSocketStream&) = delete;
  TSocketStream& operator=(const TSocketStream&) = delete;

  // Takes the TLS handshake of a server on the socket; false when it fails
  // or does not end within the read timeout. Afterwards the stream speaks TLS.
  bool AcceptTls(SSL_CTX* ctx);
  // Ends TLS politely (when the connection ended well) before the socket closes.
  void EndTls();

  // True when bytes of the next request are already read (or decrypted)
  // and waiting here: the socket need not be polled for them.
  bool HasBuffered() const;

  // Every read ends by this time as well, whatever the read timeout: the
  // whole of a request must have come by then. ClearDeadline lifts it.
  void SetDeadline(std::chrono::steady_clock::time_point t) { deadline_ = t; }
  void ClearDeadline() { deadline_ = std::chrono::steady_clock::time_point::max(); }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return fd_; }

 private:
  // The end of a read that starts now.
  std::chrono::steady_clock::time_point ReadEnd() const;
  // Waits for events on the socket until the deadline; false on timeout.
  bool Wait(short events, std::chrono::steady_clock::time_point deadline) const;
  ssize_t ReadSome(char* ptr, size_t size);

  int fd_;
  std::chrono::milliseconds read_timeout_, write_timeout_;
  SSL* ssl_ = nullptr;
  std::string buf_;  // read ahead, not yet handed out
  size_t pos_ = 0;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

// Makes socket fd non-blocking; false on failure.
bool SetNonBlocking(int fd);

}  // namespace server::internal
