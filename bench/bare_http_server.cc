// The peer of the server's HTTP benchmark: a bare cpp-httplib server that
// answers "OK" to every GET and serves one file, one request per connection
// like the search server.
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
  s.set_keep_alive_max_count(1);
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
