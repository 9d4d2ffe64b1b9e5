/*
 * Drives one build run by step codes, so that a killed run can resume. FileProc skips what the
 * step log shows as finished, then loops: a first-stage index from iteration_factory, the optional
 * merge through union_hook, the result report, and another round while the process list holds
 * unprocessed documents. That list, kept in FTempFolder, carries the results that SetFileResStatus
 * turns into report lines. With the merge off, each round's files move to a folder of their own.
 * FProcessFile and the settings must be filled before FileProc is called.
 */
#include "builder/manager.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "builder/crash_point.h"
#include "builder/proc_list.h"
#include "builder/settings.h"
#include "builder/step_log.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "index/index_dir.h"

namespace builder {
namespace {

constexpr const char* kStepLogFile = "process.tmp";

std::string TimeStamp() { return "<" + core::FormatDateTime("hh:nn:ss.zzz", core::Now()) + "> "; }

// Names of the entries of dir in listing order; regular files only, or
// folders only.
std::vector<std::string> ListDir(const std::string& dir, bool folders) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) throw core::FileError("Cannot list folder \"" + dir + "\": " + strerror(errno));
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = core::JoinPath(dir, name);
    if (folders ? IsDir(path) : IsFile(path)) names.push_back(name);
  }
  closedir(d);
  return names;
}

}  // namespace

TManagerIndex::TManagerIndex(const core::TStringList& ini_sl) : IniSL(ini_sl) {
  FZoneName.SetSorted(true);
  FZoneName.SetDuplicates(core::TDuplicates::dupIgnore);
  FZoneName.SetCaseSensitive(true);
  FLoadSessionDate = core::Now();
}

int TManagerIndex::GetLastStep() const { return FProcessFile->GetLastStep(); }

// SetFileResStatus compares these texts when it replays a journal, so changing the one for
// kDocProcessed between a killed run and its resume would upset the set-aside count.
std::string TManagerIndex::GetProcErroStrById(int id) {
  switch (id) {
    case 100:
      return "OK";
    case -110:
    case -111:
      return "Error: File Not Found!";
    case -130:
      return "Error: Big Size!";
    case -145:
      return "Error: PlmFile in Archive is EMPTY!";
    case -146:
      return "Error: InputFile in Archive is EMPTY!";
    default:
      return "Error: Unknown!";
  }
}

int TManagerIndex::AddZone(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    parts.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Two parts are refused in both modes: "title,a" gives size 2, neither above 2 nor equal to 1. A
  // bare name passes only with FZud set, and parts after the third are ignored.
  if (!(parts.size() > 2 || (FZud && parts.size() == 1))) return -1;
  if (core::Trim(parts[0]).empty()) return -1;
  if (!FZud && parts[1].empty() && parts[2].empty()) return -1;
  const std::string name = core::AnsiUpperCaseN(parts[0]);
  int at = 0;
  // A repeated name keeps its first prefix and postfix. Going on to the inserts would shift those
  // two lists against the sorted names, which share their positions.
  if (FZoneName.Find(name, &at)) return at;
  at = FZoneName.Add(name);
  FZonePrefix.Insert(at, parts.size() > 1 ? parts[1] : std::string());
  FZonePostfix.Insert(at, parts.size() > 2 ? parts[2] : std::string());
  return at;
}

int TManagerIndex::AddIndexFolder(const std::string& folder) { return FIndexDirs.Add(folder); }
void TManagerIndex::DeleteIndexFolder(int index) { FIndexDirs.Delete(index); }
std::string TManagerIndex::GetIndexFolder(int index) const { return FIndexDirs[index]; }
int TManagerIndex::GetIndexFolderCount() const { return FIndexDirs.Count(); }

// The qualified name picks the free function; unqualified, the member would call itself.
bool TManagerIndex::FindNotProcDoc() const { return builder::FindNotProcDoc(FTempFolder); }

void TManagerIndex::FileProc() {
  PrintLine("TempFolder: " + FTempFolder);
  // Read before this run adds to the log. With 9000, for example, the first-stage build is skipped
  // and work goes on with the merge or the report.
  int last_step = GetLastStep();
  // The work folder is this run's alone (the step log's lock): what a killed
  // run left half-written under a temporary name goes.
  core::RemoveLeftTempFiles(FTempFolder);
  // Closes a line left open by an interrupted step.
  FProcessFile->Write("\r\n");

  if (last_step < 1000) {
    FProcessFile->Write("ITTERATION=1\r\n");
    FProcessFile->Begin("CreateIndexDirs");
    for (int i = 1; i <= FIndexCount; ++i) {
      const std::string dir = core::JoinPath(FMainIndexFolder, "Idx_" + std::to_string(i));
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      if (!IsDir(dir)) throw core::Exception("Cannot Create Index Directories");
    }
    FProcessFile->End("CreateIndexDirs");
  }
  // Rebuilt on every run, because a resumed one skips the block above. An FIndexCount of 3 gives
  // Idx_1 to Idx_3.
  FIndexDirs.Clear();
  for (int i = 1; i <= FIndexCount; ++i)
    FIndexDirs.Add(core::JoinPath(FMainIndexFolder, "Idx_" + std::to_string(i)));

  if (last_step < 2000) {
    if (FZud)
      PrepareDirZipFileList();
    else
      PrepareDirFileList();
  }

  // A resumed run goes on counting from the iteration it was in.
  int iteration = std::max(1, FProcessFile->LastIteration());
  while (true) {
    if (last_step < 9000) ProcFileList(last_step);
    if (FMakeUnionWithMain && last_step < 12000) {
      if (!union_hook) throw core::Exception("Union into the live index is not available");
      union_hook(*this, last_step);
    }
    if (last_step < 13000 && !FZud) SetFileResStatus();
    if (!FMakeUnionWithMain) KeepIterationIndex(iteration);
    if (!FindNotProcDoc()) break;
    ++iteration;
    FProcessFile->Restart("ITTERATION=" + std::to_string(iteration) +
                          "\r\nACTION=CreateProcFileList...+\r\n");
    CrashPoint("iteration_start");
    // The local copy still holds the value from the start of the run. With 2000 the stages from
    // 3000 up run again, while the process lists of step 2000 are kept with their results.
    last_step = 2000;
  }
  PrintLine(TimeStamp() + "Delete temp files");
  if (FMakeUnionWithMain && last_step < 14000) DeleteAllFiles();
  PrintLine(TimeStamp() + "End");
}

void TManagerIndex::ProcFileList(int prev_last_good_step) {
  if (!iteration_factory) throw core::Exception("First-stage index builder is not available");
  std::unique_ptr<TIterationIndex> first = iteration_factory(*this);
  // Only an iteration that starts fresh clears the folder: a resumed first
  // pass needs its checkpoint and its temporary files.
  if (FDelFilesInTembDir && prev_last_good_step < 3000 && !FProcessFile->HasOpenStep("FirstIndex"))
    first->DelAllFilesInTempDir();
  first->CreateIndexFileList(prev_last_good_step);
}

namespace {

// The report journal: before a chunk of report lines is appended, the
// report's size, the records of the chunk and its lines are saved here; the
// chunk's records are marked reported after the append and the journal is
// removed. A run killed in between finds the journal, cuts the report back
// and repeats the chunk, so every document is reported exactly once.
constexpr const char* kReportJournal = "report.tmp";

// records holds process list indexes and lines their report text in the same order; res_size is
// the report's length before the append, the point to cut back to.
struct TReportChunk {
  int64_t res_size = 0;
  std::vector<int64_t> records;
  std::string lines;
};

// Size 120 with records 4 and 5 gives "120", "4,5" and then the report text, parted by newlines.
// The text goes last because it has newlines of its own.
std::string EncodeChunk(const TReportChunk& c) {
  std::string s = std::to_string(c.res_size) + "\n";
  for (size_t i = 0; i < c.records.size(); ++i) s += (i ? "," : "") + std::to_string(c.records[i]);
  return s + "\n" + c.lines;
}

bool DecodeChunk(const std::string& s, TReportChunk* c) {
  const size_t a = s.find('\n');
  const size_t b = a == std::string::npos ? a : s.find('\n', a + 1);
  if (b == std::string::npos || !ParseInt64(s.substr(0, a), &c->res_size)) return false;
  const std::string recs = s.substr(a + 1, b - a - 1);
  size_t start = 0;
  while (start < recs.size()) {
    size_t comma = recs.find(',', start);
    if (comma == std::string::npos) comma = recs.size();
    int64_t v = 0;
    if (!ParseInt64(recs.substr(start, comma - start), &v) || v < 0) return false;
    c->records.push_back(v);
    start = comma + 1;
  }
  c->lines = s.substr(b + 1);
  return true;
}

// A missing report counts as 0 bytes, so the first chunk records 0 and AppendToFile creates the
// file.
int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void AppendToFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) throw core::FileError("Open File Error \"" + path + "\"");
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) throw core::FileError("Write error on \"" + path + "\"");
}

}  // namespace

void TManagerIndex::SetFileResStatus() {
  FProcessFile->Begin("UpdateOraDocRes");
  TProcListFile list(FTempFolder, true);
  const std::string res_path = core::ChangeFileExt(FInFile, ".res");
  const std::string journal = core::JoinPath(FTempFolder, kReportJournal);
  // Can be repeated from the start with the same result, which a resumed run relies on. The
  // journal goes last: without it nothing would tell which records still need their mark.
  auto commit = [&](const TReportChunk& c) {
    // Cut away whatever part of this chunk an interrupted run appended.
    if (FileSize(res_path) > c.res_size && truncate(res_path.c_str(), c.res_size) != 0)
      throw core::FileError("Cannot cut \"" + res_path + "\"");
    AppendToFile(res_path, c.lines);
    CrashPoint("report_appended");
    for (int64_t index : c.records) {
      list.WriteError(index, kDocReported);
      CrashPoint("report_item");
    }
    unlink(journal.c_str());
  };
  // Must come before the scan below: the replay marks its records kDocReported, and the scan then
  // passes over them instead of reporting them twice.
  if (IsFile(journal)) {
    TReportChunk c;
    if (!DecodeChunk(idx::GetFileText(journal), &c))
      throw core::CorruptionError("Damaged report journal \"" + journal + "\"");
    // The records may already be marked kDocReported, which overwrites their own result, so
    // set-aside documents are counted from the saved lines.
    core::TStringList lines;
    lines.SetText(c.lines);
    for (int i = 0; i < lines.Count(); ++i)
      if (lines[i].rfind(GetProcErroStrById(kDocProcessed) + "\t", 0) != 0) ++FSetAsideCount;
    commit(c);
  }
  TReportChunk chunk;
  auto flush = [&] {
    if (chunk.records.empty()) return;
    // Taken before the append. If the report stood at 500 bytes and a kill leaves it at 730, the
    // replay cuts it to 500 and appends the chunk again.
    chunk.res_size = FileSize(res_path);
    core::WriteFileAtomic(journal, EncodeChunk(chunk));
    CrashPoint("report_journal");
    commit(chunk);
    chunk = TReportChunk();
  };
  TDocFileListItem item;
  int64_t index = 0;
  while (list.Next(&item, &index)) {
    // The scan ends at the first unprocessed document; entries behind it are left for a later
    // round.
    if (item.Error == kDocNotProcessed) break;
    if (item.Error == kDocReported) continue;
    const std::string plm = list.ReadName(item.DocPlmNamePos, item.DocPlmNameLen);
    if (item.Error != kDocProcessed) ++FSetAsideCount;
    chunk.lines +=
        GetProcErroStrById(item.Error) + "\t" + std::to_string(item.DocId) + "\t" + plm + "\r\n";
    if (FDelInputFilesAfterProc) {
      // Inputs are deleted before their chunk is journalled, so a rerun can meet a document whose
      // files are already gone. The IsFile tests let it pass, and the report line needs only the
      // names.
      if (IsFile(plm) &&
          core::AnsiLowerCaseN(std::filesystem::path(plm).extension().string()) == ".plm")
        unlink(plm.c_str());
      const std::string ald = list.ReadName(item.DocAldNamePos, item.DocAldNameLen);
      if (!ald.empty() && IsFile(ald) &&
          core::AnsiLowerCaseN(std::filesystem::path(ald).extension().string()) == ".cif")
        unlink(ald.c_str());
    }
    chunk.records.push_back(index);
    // Flushing at 1048576 bytes bounds both the memory used and the work repeated after a kill.
    if (chunk.lines.size() >= (1u << 20)) flush();
  }
  flush();
  FProcessFile->End("UpdateOraDocRes");
}

void TManagerIndex::DeleteAllFiles() {
  FProcessFile->Begin("DelAllFiles");
  // Only regular files are listed, so subfolders stay.
  for (const std::string& name : ListDir(FTempFolder, false))
    if (name != kStepLogFile) unlink(core::JoinPath(FTempFolder, name).c_str());
  FProcessFile->End("DelAllFiles");
}

void TManagerIndex::KeepIterationIndex(int iteration) {
  const std::string dir = core::JoinPath(FTempFolder, "Iter_" + std::to_string(iteration));
  if (!IsDir(dir) && mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    throw core::FileError("Cannot create folder \"" + dir + "\": " + strerror(errno));
  // A rerun after a kill finds only the files not yet moved and adds them to the same folder.
  // Earlier Iter_ folders are not listed and stay in place.
  for (const std::string& name : ListDir(FTempFolder, false)) {
    // The process lists stay behind because FindNotProcDoc and the next round need them.
    if (name == kStepLogFile || name == kProcListFile || name == kProcListStrFile) continue;
    const std::string from = core::JoinPath(FTempFolder, name);
    const std::string to = core::JoinPath(dir, name);
    if (rename(from.c_str(), to.c_str()) != 0)
      throw core::FileError("Cannot move \"" + from + "\" to \"" + to + "\": " + strerror(errno));
    CrashPoint("keep_iteration_file");
  }
}

}  // namespace builder
