// TTimeWriter: stopwatches under names. A caller starts and finishes a named
// stopwatch around a piece of work, as often as it likes, and lists the
// accumulated time of every name. Names are compared without regard to
// letter case. Not thread-safe: one owner uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/string_list.h"

namespace server {

class TTimeWriter {
 public:
  // Milliseconds of the local wall clock since 0001-01-01.
  using Clock = std::function<int64_t()>;

  TTimeWriter();
  explicit TTimeWriter(Clock clock);

  void StartTime(const std::string& name);
  // Adds the time since the last start, less whole days; an unknown name
  // changes nothing.
  void FinishTime(const std::string& name);
  // The accumulated time as a time of day on the zero day; 0 when unknown.
  core::TDateTime GetTime(const std::string& name) const;
  void ClearTime(const std::string& name);
  void ClearAll();
  // One line per name in sorted order: name, tab, "hh:mm:ss.zzz".
  void GetTimeStrings(core::TStringList& sl) const;

 private:
  Clock clock_;
  core::TStringList Names;       // sorted, not case-sensitive
  std::vector<int32_t> Vals;     // accumulated milliseconds
  std::vector<int32_t> Starts;   // milliseconds of the day of the last start
  std::vector<int32_t> DStarts;  // day of the last start, 0001-01-01 = 1
};

}  // namespace server
