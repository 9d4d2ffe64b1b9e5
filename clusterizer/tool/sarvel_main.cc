// The clusterizer's test driver: runs one request file through the library's
// first-clusters call and writes the response to a file. The settings file is
// always "config.ini" in the working folder.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "clusterizer/exports/clusterizator_api.h"
#include "core/errors.h"
#include "core/file_util.h"

namespace {

void* clusters = nullptr;

// 0 when the response was written; 1 when the input could not be read or
// the output could not be written.
int processFile(const std::string& input, const std::string& output) {
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << "Error reading file: " << input << std::endl;
    return 1;
  }
  std::string request((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || request.size() >= UINT32_MAX) {
    std::cerr << "Error reading file: " << input << std::endl;
    return 1;
  }
  unsigned length = 0;
  const char* response =
      _BuildFirstClusters(clusters, &length, request.data(), static_cast<unsigned>(request.size()));
  const std::string_view answer(response, length);
  try {
    // Put in place whole: a reader never sees half a response.
    core::WriteFileAtomic(output, answer);
  } catch (const core::Exception&) {
    std::cerr << "Error writing file: " << output << std::endl;
    return 1;
  }
  // The library refuses a request above MaxDocuments with an empty clusters
  // block and a message; a caller of the program learns it from the status.
  if (answer.starts_with("<clusters>\n</clusters>\n") &&
      request.find("</doc>") != std::string::npos) {
    std::cerr << "Error; no clusters built for " << input << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cout << "usage:\nmorvane INPUTFILE OUTPUTFILE" << std::endl;
    return argc < 2 ? 0 : 1;
  }
  clusters = _OpenClusterizator("config.ini");
  const int status = processFile(argv[1], argv[2]);
  _CloseClusterizator(clusters);
  return status;
}
