// Ostrane: the agglomerative cluster builder. Exit code 0 after a complete
// run, 1 after a failure report, 2 when the run was canceled.
#include "clustertools/ostrane.h"
#include "clustertools/tool_main.h"

int main() {
  return clustertools::RunTool([] {
    clustertools::ostrane::TOstrane builder;
    return builder.Run() == clustertools::ostrane::TOstrane::TOutcome::kComplete
               ? clustertools::TToolStatus::kComplete
               : clustertools::TToolStatus::kCanceled;
  });
}
