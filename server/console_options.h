// The option scans of the console modes of VostrelCns2 ("-find",
// "-clust_list", "-export"): each mode's defaults, then every position of
// the command line compared with the option names in table order. A value
// is the next argument (an option in the last position is ignored), and the
// scan does not skip it, so a value that is itself an option word acts as
// that option too. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace server {

struct TConsoleOptions {
  std::string Req;          // "-req": the request (-clust_list: the additional request)
  std::string OutFileName;  // "-out"
  std::string ReqFN;        // "-file" (-clust_list)
  std::string FeatType;     // -export: the second argument, upper-cased
  std::string FeatName;     // "-feat_name"
  double SoftOrCoef = 0.0;
  int32_t MaxDocCnt = 1000000;
  int32_t MinFreq = -1, MaxFreq = 2147483647;
  int64_t MinDocId = -1, MaxDocId = 2147483647;
  bool Utf8 = false, ShowDocs = false, AsDump = false;
  bool ExportDocs = false;  // -export -doc_list
};

// args: the command line without the program name (args[0] is the mode).
TConsoleOptions ScanFindOptions(const std::vector<std::string>& args);
TConsoleOptions ScanClustListOptions(const std::vector<std::string>& args);
TConsoleOptions ScanExportOptions(const std::vector<std::string>& args);

}  // namespace server
