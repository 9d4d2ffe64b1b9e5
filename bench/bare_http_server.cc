// The peer of the server's HTTP benchmarks: a bare cpp-httplib server that
// answers "OK" to every GET and serves one file, keeping connections open
// like the search server, with a thread for each of up to 512 connections.
//   bare_http_server PORT FILE
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ifstream in(argv[2], std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  httplib::Server s;
  s.new_task_queue = [] { return new httplib::ThreadPool(512); };
  s.set_keep_alive_max_count(1000);
  s.set_tcp_nodelay(true);
  s.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(file, "text/plain");
  });
  s.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("exit") == "1") std::exit(0);
    res.set_content("OK", "text/xml");
  });
  s.listen("127.0.0.1", std::atoi(argv[1]));
  return 0;
}
