// vostrel_passwd LOGIN: reads a password from standard input (one line) and
// prints the users.lst line "LOGIN=<hash>" with a salted yescrypt hash, for
// bringing a users list with plain passwords into the hashed form.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "server/users.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]).find('=') != std::string::npos) {
    std::fprintf(stderr, "Usage: vostrel_passwd LOGIN < password\n");
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  try {
    std::printf("%s=%s\n", argv[1], server::HashPassword(password).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vostrel_passwd: %s\n", e.what());
    return 1;
  }
  return 0;
}
