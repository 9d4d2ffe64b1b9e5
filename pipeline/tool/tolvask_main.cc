// Tolvask FOLDER: the document pipeline over one folder of archives, with
// its settings in the ".ini" file named after the program, beside it.
#include <unistd.h>

#include <climits>
#include <exception>
#include <iostream>

#include "core/file_util.h"
#include "core/program_dir.h"
#include "core/string_list.h"
#include "pipeline/gostrin.h"

namespace {

std::string ProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("Tolvask");
}

}  // namespace

int main(int argc, char** argv) {
  // Without a folder the walk would start at the file-system root.
  if (argc < 2 || argv[1][0] == '\0') {
    std::cerr << "Usage: Tolvask FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  try {
    core::TStringList ini;
    ini.LoadFromFile(core::ChangeFileExt(ProgramPath(), ".ini"));
    std::cout << "Load vocs: " << pipeline::TimeStamp() << "\n" << std::flush;
    pipeline::TGostrinEnv env;
    env.ProgramDir = core::ProgramDir();
    int32_t failed = 0;
    {
      pipeline::TGostrin gostrin(ini, std::move(env));
      std::cout << "Begin processing: " << pipeline::TimeStamp() << "\n" << std::flush;
      gostrin.ProcFilePath(folder);
      std::cout << "End processing: " << pipeline::TimeStamp() << "\n" << std::flush;
      failed = gostrin.FailedArchives();
    }
    std::cout << "Memory free.\n" << std::flush;
    // Each failure has its "Error: " line above; the archives beside them
    // were processed.
    return failed > 0 ? 1 : 0;
  } catch (const std::exception& e) {
    // The pipeline object has printed its own "Error: " line; a settings
    // file that cannot be read is reported here.
    std::cerr << "Tolvask: " << e.what() << "\n";
    return 1;
  }
}
