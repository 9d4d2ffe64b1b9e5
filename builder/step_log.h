// TStepLog: the step log "process.tmp" of a build run. Every step appends
// "ACTION=" + name + "..." when it begins and "+" CR LF when it has finished,
// so an interrupted step leaves a line without "+"; an iteration begins with
// "ITTERATION=" + its number. A rerun reads the log back to resume after the
// highest finished step. The log is the open, locked file of the run's lock
// (the descriptor belongs to the caller and outlives this object).
//
// Every write goes straight to the file (no buffering), so a process killed
// at any instant leaves every line it wrote. Not thread-safe.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace builder {

struct TStepInfo {
  int code;
  const char* name;
};

// The steps of a build in execution order, with the codes GetLastStep
// returns; the names are written exactly so ("FeatSynhronization" included).
inline constexpr std::array<TStepInfo, 14> kSteps = {{
    {1000, "CreateIndexDirs"},
    {2000, "CreateProcFileList"},
    {3000, "FirstIndex"},
    {4000, "FeatSynhronization"},
    {5000, "FeatSorting"},
    {6000, "DocSorting"},
    {7000, "FeatDocIndexWrite"},
    {8000, "DocFeatIndexWrite"},
    {9000, "DelTempFiles"},
    {10000, "Union"},
    {11000, "CreateDocNorm"},
    {12000, "ReplaceUnion"},
    {13000, "UpdateOraDocRes"},
    {14000, "DelAllFiles"},
}};

// The name of the step with that code; empty for an unknown code.
std::string_view StepName(int code);

class TStepLog {
 public:
  explicit TStepLog(int fd) : fd_(fd) {}
  TStepLog(const TStepLog&) = delete;
  TStepLog& operator=(const TStepLog&) = delete;

  // Appends text at the end of the log. Throws core::FileError.
  void Write(std::string_view text);
  // "ACTION=" + name + "..."; then the crash point "begin_" + name.
  void Begin(std::string_view step_name);
  // "+" CR LF; then the crash point "end_" + step_name.
  void End(std::string_view step_name);

  // The code of the highest finished step, 0 when none.
  [[nodiscard]] int GetLastStep() const;
  // True when the log has a line "ACTION=" + name + "..." without its "+".
  [[nodiscard]] bool HasOpenStep(std::string_view step_name) const;
  // The number of the last "ITTERATION=" line, 0 when none.
  [[nodiscard]] int LastIteration() const;
  // Empties the log; writing resumes at its start.
  void Clear();
  // Replaces the whole log by text in a way a kill at any instant cannot
  // tear: one write over the old bytes (the rest blanked), then the cut.
  void Restart(std::string_view text);
  [[nodiscard]] std::string ReadAll() const;

 private:
  int fd_;
};

}  // namespace builder
