// Halvern: the n-gram brick builder. "-i" as the first argument counts
// n-gram document frequencies instead. Exit code 0 after a complete run, 1
// after a failure report, 2 when the run was canceled (a missing input, or
// another tool working in the same folder).
#include <iostream>
#include <string>

#include "clustertools/halvern.h"
#include "clustertools/tool_main.h"

int main(int argc, char** argv) {
  const bool idf = argc > 1 && std::string(argv[1]) == "-i";
  return clustertools::RunTool([&]() {
    clustertools::halvern::THalvern builder;
    const auto outcome = idf ? builder.RunIdf() : builder.Run();
    return outcome == clustertools::halvern::THalvern::TOutcome::kComplete
               ? clustertools::TToolStatus::kComplete
               : clustertools::TToolStatus::kCanceled;
  });
}
