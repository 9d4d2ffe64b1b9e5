/*
 * Keeps the stopwatches in arrays parallel to a sorted name list, where a name's index finds its
 * total and last start. Starting again replaces the start but keeps the total; finishing adds the
 * time since the last start and leaves that start in place.
 */
#include "server/time_writer.h"

#include <cmath>

namespace server {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30, the zero of TDateTime.
constexpr int64_t kDateDelta = 693594;

int64_t WallClockMs() {
  return static_cast<int64_t>(std::llround(core::Now() * kMsPerDay)) + kDateDelta * kMsPerDay;
}

}  // namespace

TTimeWriter::TTimeWriter() : TTimeWriter(WallClockMs) {}

TTimeWriter::TTimeWriter(Clock clock) : clock_(std::move(clock)) { Names.SetSorted(true); }

void TTimeWriter::StartTime(const std::string& name) {
  int i;
  if (!Names.Find(name, &i)) {
    i = Names.Add(name);
    // Adding a name shifts those after it, so each array gets its slot at the same index.
    Starts.insert(Starts.begin() + i, 0);
    DStarts.insert(DStarts.begin() + i, 0);
    Vals.insert(Vals.begin() + i, 0);
  }
  const int64_t now = clock_();
  // Day and time of day each fit 32 bits, which the full millisecond count does not.
  Starts[i] = static_cast<int32_t>(now % kMsPerDay);
  DStarts[i] = static_cast<int32_t>(now / kMsPerDay);
}

void TTimeWriter::FinishTime(const std::string& name) {
  const int64_t now = clock_();
  int i;
  if (!Names.Find(name, &i)) return;
  const int64_t start = int64_t{DStarts[i]} * kMsPerDay + Starts[i];
  // The difference as a time stamp: only its time-of-day part is added.
  const int64_t diff = now - start;
  // The second remainder keeps the result non-negative when the clock was set back: -1000 becomes
  // 86399000.
  const int64_t part = ((diff % kMsPerDay) + kMsPerDay) % kMsPerDay;
  Vals[i] = static_cast<int32_t>(Vals[i] + part);
}

core::TDateTime TTimeWriter::GetTime(const std::string& name) const {
  int i;
  if (!Names.Find(name, &i)) return 0;
  return static_cast<double>(Vals[i]) / kMsPerDay;
}

void TTimeWriter::ClearTime(const std::string& name) {
  int i;
  if (Names.Find(name, &i)) Vals[i] = 0;
}

void TTimeWriter::ClearAll() {
  Names.Clear();
  Vals.clear();
  Starts.clear();
  DStarts.clear();
}

void TTimeWriter::GetTimeStrings(core::TStringList& sl) const {
  for (int i = 0; i < Names.Count(); ++i)
    sl.Add(Names[i] + "\t" +
           core::FormatDateTime("hh:nn:ss.zzz", static_cast<double>(Vals[i]) / kMsPerDay));
}

}  // namespace server
