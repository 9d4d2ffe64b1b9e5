// Quentor: the reverse matrix builder. Exit code 0 after a complete run, 1
// after a failure report, 2 when the run was canceled.
#include "clustertools/quentor.h"
#include "clustertools/tool_main.h"

int main() {
  return clustertools::RunTool([] {
    clustertools::quentor::TQuentor builder;
    return builder.Run() == clustertools::quentor::TQuentor::TOutcome::kComplete
               ? clustertools::TToolStatus::kComplete
               : clustertools::TToolStatus::kCanceled;
  });
}
