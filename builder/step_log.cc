/*
 * Keeps a run's progress as plain text behind one file descriptor and answers each resume query by
 * reading the whole file again, so no parsed state is held between calls. Begin leaves a line open
 * and End completes that same line, so text written between the two would keep the line from
 * matching as finished. Write and Restart are the two ways text gets in: one appends, the other
 * overwrites from the start.
 */
#include "builder/step_log.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "builder/crash_point.h"
#include "builder/settings.h"
#include "core/errors.h"
#include "core/string_list.h"

namespace builder {
namespace {

// Queries compare whole lines with this text, so a line still lacking its plus does not count as
// finished.
std::string FinishedLine(std::string_view name) { return "ACTION=" + std::string(name) + "...+"; }

core::TStringList Lines(const std::string& text) {
  core::TStringList sl;
  sl.SetText(text);
  return sl;
}

}  // namespace

std::string_view StepName(int code) {
  for (const TStepInfo& s : kSteps)
    if (s.code == code) return s.name;
  return {};
}

void TStepLog::Write(std::string_view text) {
  // The seek is needed because Restart and Clear do not move the descriptor's offset. After a cut
  // it can lie past the new end, and writing there would leave a gap of zero bytes.
  if (lseek(fd_, 0, SEEK_END) < 0)
    throw core::FileError("Step log seek failed: " + std::string(strerror(errno)));
  size_t done = 0;
  while (done < text.size()) {
    // A short write is normal here: the next turn goes on from the first unwritten byte.
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw core::FileError("Step log write failed: " + std::string(strerror(errno)));
    }
    done += static_cast<size_t>(n);
  }
}

void TStepLog::Begin(std::string_view step_name) {
  Write("ACTION=" + std::string(step_name) + "...");
  CrashPoint("begin_" + std::string(step_name));
}

void TStepLog::End(std::string_view step_name) {
  // A step's work done, not recorded: its rerun must find what it reads.
  CrashPoint("before_end_" + std::string(step_name));
  // The name is not written, so the plus closes whichever line is open at the end of the file:
  // Begin and End of "Union" give "ACTION=Union...+".
  Write("+\r\n");
  CrashPoint("end_" + std::string(step_name));
}

std::string TStepLog::ReadAll() const {
  struct stat st;
  if (fstat(fd_, &st) != 0)
    throw core::FileError("Step log stat failed: " + std::string(strerror(errno)));
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = pread(fd_, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A file that ends sooner than fstat reported gives 0 here, and the resize below drops the
    // unfilled zero bytes.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return data;
}

int TStepLog::GetLastStep() const {
  const core::TStringList sl = Lines(ReadAll());
  int last = 0;
  // The highest code wins, not the latest line: "Union" finished before "CreateProcFileList" still
  // gives 10000.
  for (int i = 0; i < sl.Count(); ++i)
    for (const TStepInfo& s : kSteps)
      if (s.code > last && sl[i] == FinishedLine(s.name)) last = s.code;
  return last;
}

bool TStepLog::HasOpenStep(std::string_view step_name) const {
  const std::string open = "ACTION=" + std::string(step_name) + "...";
  const core::TStringList sl = Lines(ReadAll());
  for (int i = 0; i < sl.Count(); ++i)
    if (sl[i] == open) return true;
  return false;
}

int TStepLog::LastIteration() const {
  const core::TStringList sl = Lines(ReadAll());
  int last = 0;
  for (int i = 0; i < sl.Count(); ++i) {
    if (sl[i].rfind("ITTERATION=", 0) != 0) continue;
    int32_t n = 0;
    // 11 is the length of "ITTERATION=". A number that does not parse leaves the previous one in
    // force.
    if (ParseInt32(std::string_view(sl[i]).substr(11), &n)) last = n;
  }
  return last;
}

void TStepLog::Clear() {
  if (ftruncate(fd_, 0) != 0)
    throw core::FileError("Step log truncate failed: " + std::string(strerror(errno)));
}

void TStepLog::Restart(std::string_view text) {
  struct stat st;
  if (fstat(fd_, &st) != 0)
    throw core::FileError("Step log stat failed: " + std::string(strerror(errno)));
  std::string bytes(text);
  // Blanks form no step line, so the log reads right even if the cut below
  // never happens.
  if (static_cast<off_t>(bytes.size()) < st.st_size)
    bytes.append(static_cast<size_t>(st.st_size) - bytes.size(), ' ');
  ssize_t n;
  do {
    n = pwrite(fd_, bytes.data(), bytes.size(), 0);
  } while (n < 0 && errno == EINTR);
  // A partial write throws instead of continuing, because the replacement counts on being a single
  // write.
  if (n != static_cast<ssize_t>(bytes.size()))
    throw core::FileError("Step log write failed: " + std::string(strerror(errno)));
  CrashPoint("step_log_restart");
  // The length is that of text, not of the padded bytes: 10 bytes over a 25-byte log are written
  // with 15 blanks, then cut to 10.
  if (ftruncate(fd_, static_cast<off_t>(text.size())) != 0)
    throw core::FileError("Step log truncate failed: " + std::string(strerror(errno)));
}

}  // namespace builder
