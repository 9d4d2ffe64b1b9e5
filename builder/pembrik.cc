/*
 * Carries one run of the index builder from the command line to the exit status. The settings file
 * is read into a string list, the options overwrite entries of that list, and FillManager copies
 * the result into the driver that does the build. The file process.tmp in the work folder is both
 * lock and step log: while it exists the run counts as unfinished, and a later run without a set
 * work folder can pick it up. It is therefore removed only after the build has returned and the
 * run log is written.
 */
#include "builder/pembrik.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "builder/first_index_iteration.h"
#include "builder/manager.h"
#include "builder/settings.h"
#include "builder/step_log.h"
#include "builder/union_main.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/zip_directory.h"
#include "index/index_dir.h"

namespace builder {
namespace {

constexpr const char* kStars = "*****************************************************";
constexpr int kLockRetryMs = 10000;

// Creates dir and its missing parents without group or world write.
void MakeDirs(const std::string& dir) {
  // The recursion ends at a folder that exists or at a path with no parent part left. A closing
  // slash does no harm: for "a/b/" the inner call makes "a/b", and the failing mkdir of "a/b/" is
  // then excused by the second IsDir.
  if (dir.empty() || IsDir(dir)) return;
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirs(dir.substr(0, slash));
  // Another process may create the folder between the check and mkdir; what counts is that it
  // exists afterwards.
  if (mkdir(dir.c_str(), 0755) != 0 && !IsDir(dir))
    throw core::FileError("Cannot create folder \"" + dir + "\"");
}

std::string Lower(std::string_view s) { return core::AnsiLowerCaseN(s); }

// The work folder under temp_root that a killed run left: its step log is
// there and nobody holds it. Its lock is handed over in *lock, so no other
// copy can take the folder between the choice and the build.
std::string FindUnfinishedWorkFolder(const std::string& temp_root,
                                     std::optional<core::TFileLock>* lock) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code passed in, a temp_root that does not exist yields an empty loop instead of
  // an exception, so a first run simply finds nothing.
  for (const auto& e : std::filesystem::directory_iterator(temp_root, ec))
    if (e.is_directory(ec) && !e.is_symlink(ec)) names.push_back(e.path().filename().string());
  // Directory order is arbitrary; sorting makes the choice among several unfinished folders
  // repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    const std::string dir = temp_root + "/" + n;
    const std::string step = core::JoinPath(dir, "process.tmp");
    if (!IsFile(step)) continue;
    // Opens only a step log that is already there, so the search never turns a finished folder
    // into an unfinished one.
    auto l = core::TFileLock::TryLock(step, core::TFileLock::Mode::kExclusive,
                                      core::TFileLock::Open::kExisting);
    // No lock means that the folder may belong to a running copy; the search goes on with the next
    // one.
    if (!l) continue;
    *lock = std::move(l);
    return dir;
  }
  return "";
}

// The settings without the database password, which is never shown or logged.
core::TStringList WithoutPassword(const core::TStringList& sl) {
  core::TStringList out;
  for (int i = 0; i < sl.Count(); ++i)
    if (core::AnsiUpperCaseN(sl.Names(i)) != "ORA_PASS") out.Add(sl[i]);
  return out;
}

std::string MaskConnection(const std::string& conn) {
  const size_t slash = conn.find('/');
  if (slash == std::string::npos) return conn;
  const size_t at = conn.find('@', slash + 1);
  return conn.substr(0, slash) + "/***" + (at == std::string::npos ? "" : conn.substr(at));
}

// Formats the time it is given, not the current one, so the start and stop stamps share one form.
std::string StampNow(core::TDateTime t) {
  return core::FormatDateTime("yyyy.mm.dd hh:nn:ss.zzz", t);
}

void AppendRunLog(const std::string& out_dir, const core::TStringList& sl, core::TDateTime start) {
  const std::string path = core::JoinPath(out_dir, "index_log.log");
  core::TStringList log;
  // The old log is read in full and written back with the four new lines, so earlier runs stay in
  // it.
  if (IsFile(path)) log.LoadFromFile(path);
  log.Add("PROGRAM=Pembrik_cns 1.1");
  log.Add("START_DATETIME=" + StampNow(start));
  log.Add("PARAMS=" + WithoutPassword(sl).CommaText());
  log.Add("STOP_DATETIME=" + StampNow(core::Now()));
  core::WriteFileAtomic(path, log.Text());
}

int RunBuild(const std::vector<std::string>& args) {
  // 1-2: the settings file.
  const std::string default_ini = core::ChangeFileExt(args[0], ".ini");
  const std::string ini_path = IniPathFromArgs(args, default_ini);
  // Only a file named by "-ini" must exist. Without the default file the run goes on with an empty
  // list, and the options alone supply the settings.
  if (ini_path != default_ini && !IsFile(ini_path)) {
    PrintLine("Error! Ini file not found!");
    return 1;
  }
  core::TStringList sl;
  if (IsFile(ini_path)) sl.LoadFromFile(ini_path);
  const core::TDateTime start = core::Now();
  // 3: the options.
  ApplyOptions(args, &sl);
  // 4: the output folder; a relative one is taken from the working folder,
  // where the user who typed it stands.
  std::string out = core::Trim(sl.Values("OUT"));
  // With the working folder /data, "x/../idx" becomes "/data/idx". A value with a colon or a
  // leading slash or backslash is taken as absolute and kept.
  if (!out.empty() && out[0] != '/' && out[0] != '\\' && out.find(':') == std::string::npos)
    out = std::filesystem::absolute(out).lexically_normal().string();
  // Written back because FillManager and the run log take the folder from the list, not from this
  // variable.
  sl.SetValue("OUT", out);
  // 5: the console block.
  PrintLine("args: ");
  PrintLine(ArgsLine(args));
  PrintLine("Load Ini: ");
  PrintLine(ini_path);
  PrintLine(kStars);
  const core::TStringList shown = WithoutPassword(sl);
  for (int i = 0; i < shown.Count(); ++i) PrintLine(shown[i]);
  PrintLine(kStars);
  PrintLine("ProcessId: " + std::to_string(getpid()));
  // 6: the check.
  const std::string in = sl.Values("IN");
  // A folder is accepted as input only in ZUD mode. With GOSTRIN on, IN is not checked at all,
  // which is why "-i" switches GOSTRIN off.
  const bool in_ok = IsFile(in) || (IsDir(in) && SettingOn(sl, "ZUD")) || SettingOn(sl, "GOSTRIN");
  if (!in_ok || out.empty() || !IsDir(out) || SettingInt(sl, "INDEX_COUNT", 3) < 1) {
    PrintLine("Error Params...");
    // Which one: the line above alone leaves the user guessing.
    if (!in_ok) PrintLine("No input \"" + in + "\" (-i)");
    if (out.empty() || !IsDir(out)) PrintLine("No output folder \"" + out + "\" (-o)");
    if (SettingInt(sl, "INDEX_COUNT", 3) < 1) PrintLine("INDEX_COUNT below 1");
    return 1;
  }
  // 7-8: the driver and the work folder.
  TManagerIndex manager(sl);
  std::string temp = sl.Values("TEMP_DIR");
  std::optional<core::TFileLock> lock;
  // A set TEMP_DIR skips the search; its lock is then taken in the loop below, like that of a new
  // folder.
  if (temp.empty()) {
    // A plain rerun after a kill resumes where the killed run stood.
    temp = FindUnfinishedWorkFolder(out + "/Temp", &lock);
    if (!temp.empty())
      PrintLine("Resume in work folder " + temp);
    else
      temp = out + "/Temp/" + idx::GetGUID();
  }
  // The folder must exist before the lock, because the lock file is created in it.
  MakeDirs(temp);
  manager.FTempFolder = temp;
  // 9: the single-run lock, which is also the step log.
  const std::string step_path = core::JoinPath(temp, "process.tmp");
  // Skipped when the search above already handed over a lock. Otherwise the run waits for as long
  // as another copy holds the file, trying again every 10 seconds.
  while (!lock && !(lock = core::TFileLock::TryLock(step_path, core::TFileLock::Mode::kExclusive,
                                                    core::TFileLock::Open::kCreate, 0644))) {
    // These codes mean a held lock or an interrupted call and are worth another try; anything
    // else, such as a missing permission, would not go away by waiting.
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR)
      throw core::FileError("Cannot open the step log \"" + step_path + "\"");
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryMs));
  }
  // The step log works on the descriptor of the lock file, so the lock must be held until the log
  // is cleared.
  TStepLog step_log(lock->Fd());
  manager.FProcessFile = &step_log;
  // 10-11: the settings and the zones.
  FillManager(sl, &manager);
  if (SettingOn(sl, "QUORVY_LOAD")) manager.FQuorvyIni = ini_path;
  // The factory and the union hook have to be in place before FileProc starts the build.
  manager.iteration_factory = MakeFirstIndexIteration;
  manager.union_hook = [](TManagerIndex& m, int last_step) { m.UnionIndex(last_step); };
  // 12: the build.
  manager.FileProc();
  if (manager.FSetAsideCount > 0)
    PrintLine("Documents not indexed: " + std::to_string(manager.FSetAsideCount) +
              " (their reasons are in the report \"" + core::ChangeFileExt(in, ".res") + "\")");
  // 13: the run log.
  AppendRunLog(out, sl, start);
  // 14: clean-up.
  step_log.Clear();
  // From here on the search for unfinished folders passes this one by. An exception before this
  // point leaves the file in place, so the next run can resume.
  lock->UnlinkAndRelease();
  rmdir(temp.c_str());  // only when empty
  // Every document dropped for want of an id: the run built nothing of what
  // it was given, which must not pass for success.
  if (manager.ZudDocsDropped > 0 && manager.ZudDocsAdded == 0) {
    // The run log is written and the step log removed by now, so this failure leaves nothing to
    // resume.
    PrintLine("Error: no document built: " + FormatThousands(manager.ZudDocsDropped) +
              " documents without a document id");
    return 1;
  }
  // A finished build that left documents out says so to its caller.
  return manager.FSetAsideCount > 0 ? kExitDocsSetAside : 0;
}

}  // namespace

// The last "-ini" that has an argument behind it wins; one at the very end of the line is ignored.
std::string IniPathFromArgs(const std::vector<std::string>& args, const std::string& default_path) {
  std::string path = default_path;
  for (size_t i = 1; i + 1 < args.size(); ++i)
    if (Lower(args[i]) == "-ini") path = args[i + 1];
  return path;
}

// Runs after the settings file is loaded, so an option overrides the entry of the same name, and a
// repeated option overrides its earlier use.
void ApplyOptions(const std::vector<std::string>& args, core::TStringList* sl) {
  const size_t n = args.size();
  for (size_t i = 1; i < n; ++i) {
    const std::string opt = Lower(args[i]);
    const bool has_value = i + 1 < n;
    const std::string value = has_value ? args[i + 1] : std::string();
    if (opt == "-loadplus") {
      sl->SetValue("LOADPLUS", "True");
    } else if (opt == "-bulklist") {
      sl->SetValue("BULKLIST", "True");
    } else if (opt == "-zud") {
      sl->SetValue("ZUD", "True");
    } else if (opt == "-manual") {
      sl->SetValue("MANUAL", "True");
    } else if (opt == "-recurs") {
      sl->SetValue("ZUD_SUB_DIR_USE", "True");
    } else if (opt == "-union_to_addition") {
      // Stands before the check for a value, so as the last argument it sets an empty one.
      sl->SetValue("UNION_TO_ADDITION", value);
    } else if (!has_value) {
      // The options below need a value; one that ends the line changes nothing and the entry from
      // the settings file stays.
      continue;
    } else if (opt == "-i") {
      sl->SetValue("GOSTRIN", "False");
      sl->SetValue("IN", value);
    } else if (opt == "-fsp") {
      sl->SetValue("FEAT_SYNC_PATH", value);
    } else if (opt == "-o") {
      sl->SetValue("OUT", value);
    } else if (opt == "-class_id") {
      int32_t v = -1;
      if (!ParseInt32(value, &v)) v = -1;
      sl->SetValue("CLASS_ID", std::to_string(v));
    } else if (opt == "-temp") {
      sl->SetValue("TEMP_DIR", value);
    } else if (opt == "-feats") {
      // All three switches are set each time: "lf" turns lemmas and forms on and terms off,
      // whatever the settings file said.
      const std::string letters = core::AnsiUpperCaseN(value);
      auto has = [&](char c) { return letters.find(c) != std::string::npos ? "True" : "False"; };
      sl->SetValue("CREATE_LEM", has('L'));
      sl->SetValue("CREATE_FORM", has('F'));
      sl->SetValue("CREATE_TERM", has('T'));
    } else if (opt == "-conn") {
      // "user/secret@base" fills login, password and database. Without a slash nothing changes;
      // without "@" only the login does.
      const size_t slash = value.find('/');
      if (slash != std::string::npos) {
        sl->SetValue("ORA_LOGIN", value.substr(0, slash));
        const std::string rest = value.substr(slash + 1);
        const size_t at = rest.find('@');
        if (at != std::string::npos) {
          sl->SetValue("ORA_PASS", rest.substr(0, at));
          sl->SetValue("ORA_DB", rest.substr(at + 1));
        }
      }
    } else if (opt == "-union_all") {
      sl->SetValue("UNION_ALL", value);
    } else if (opt == "-delta_tree") {
      int32_t count = 3;
      if (!ParseInt32(value, &count)) count = 3;
      sl->SetValue("INDEX_COUNT", std::to_string(count));
      // The ratio is optional. "-delta_tree 4 0.25" sets both entries; in "-delta_tree 4 -o dir"
      // the text "-o" is no number, so the ratio becomes 0.5 and "-o" is still handled in the next
      // round. With nothing behind the count, INDEX_PROC keeps its value.
      if (i + 2 < n) {
        long double ratio = 0.5;
        if (!core::TryStrToFloat(args[i + 2], &ratio)) ratio = 0.5;
        sl->SetValue("INDEX_PROC", core::FloatToStr(ratio));
      }
    } else if (opt == "-delete_docs") {
      sl->SetValue("DEL_DOC_FILE", value);
    } else if (opt == "-notify_searcher") {
      sl->SetValue("NOTIFY_SEARCHER", value);
    }
    // "-ini" was read in the first pass; "-mutex" is accepted and ignored.
  }
}

std::string ArgsLine(const std::vector<std::string>& args) {
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // Masking comes before quoting, so a blank inside the password no longer brings quotes into
    // the line.
    if (i > 0 && Lower(args[i - 1]) == "-conn") a = MaskConnection(a);
    if (a.find(' ') != std::string::npos) a = "\"" + a + "\"";
    line += a + " ";
  }
  return line;
}

std::string ConvertDelimiter(const std::string& value) {
  if (value.size() < 2 || value[0] != '#') return value;
  int32_t code = 0;
  const std::string digits = value.substr(1);
  // Checking each character first keeps signs and blanks away from the number parser: "#-5" stays
  // as it is, while "#59" becomes a semicolon.
  for (char c : digits)
    if (c < '0' || c > '9') return value;
  if (!ParseInt32(digits, &code) || code <= 0) return value;
  // Only the low byte counts, so "#265" gives the same character as "#9", a tab.
  return std::string(1, static_cast<char>(code & 0xFF));
}

void FillManager(const core::TStringList& sl, TManagerIndex* m) {
  m->FMainIndexFolder = sl.Values("OUT");
  m->FInFile = sl.Values("IN");
  m->FZud = SettingOn(sl, "ZUD");
  m->FInputSubDirUse = SettingOn(sl, "ZUD_SUB_DIR_USE");
  m->FBulkList = SettingOn(sl, "BULKLIST");
  m->FLoadPlus = SettingOn(sl, "LOADPLUS");
  m->FUnionToAddition = sl.Values("UNION_TO_ADDITION");
  m->FUnionTo = SettingInt(sl, "UNION_TO", 0);
  // Only "true" and "y", in either case, switch this on.
  const std::string union_all = core::AnsiUpperCaseN(sl.Values("UNION_ALL"));
  m->FUnionAll = union_all == "TRUE" || union_all == "Y";
  m->FMakeUnionWithMain = !SettingOn(sl, "UNION_OFF");
  m->FIndexCount = SettingInt(sl, "INDEX_COUNT", 3);
  // The ratio becomes whole percent: 0.5 gives 50. Rounding matters for fractions that binary
  // cannot hold exactly, such as 0.29, whose product could otherwise be cut to 28.
  m->FMaxPercentOfIndexSize = static_cast<int32_t>(
      core::Round(static_cast<long double>(SettingFloat(sl, "INDEX_PROC", 0.5)) * 100));
  m->FMaxIndexBlockSize = SettingInt64(sl, "MAX_INDEX_BLOCK_SIZE", -1);
  m->FDeleteDocsFile = sl.Values("DEL_DOC_FILE");
  m->FNotifySearcher = sl.Values("NOTIFY_SEARCHER");
  m->FFeatSyncPath = sl.Values("FEAT_SYNC_PATH");
  // The folder is made here, so a path that cannot be created stops the run before the build
  // starts.
  if (!m->FFeatSyncPath.empty()) MakeDirs(m->FFeatSyncPath);
  m->FClassId = SettingInt(sl, "CLASS_ID", -1);
  m->FCreateLemIndex = SettingOn(sl, "CREATE_LEM");
  m->FCreateFormIndex = SettingOn(sl, "CREATE_FORM");
  m->FCreateTermIndex = SettingOn(sl, "CREATE_TERM");
  m->FCreateSentIndex = SettingOn(sl, "CREATE_SENT_INDEX");
  m->FCreateFromHtm = SettingOn(sl, "LOAD_FROM_HTM");
  m->FMakeNewLemId = SettingOn(sl, "MAKE_NEW_LEM");
  m->FMakeNewLemByHttp = SettingOn(sl, "CHECK_LEM_BY_SEARCHER");
  m->FAvgLem = SettingInt(sl, "AVG_LEM_COUNT", -1);
  m->FAvgForm = SettingInt(sl, "AVG_WORD_COUNT", -1);
  m->FMaxHtmSize = SettingInt(sl, "MAX_HTM_SIZE", 128000000);
  m->FMaxDocCount = SettingInt(sl, "MAX_DOC_COUNT_PROC", 1000000);
  // What one archive of pipeline output may inflate to, per entry and in
  // all (0: no limit; MAX_HTM_SIZE still bounds each document).
  const int64_t zip_entry =
      SettingInt64(sl, "MAX_ZIP_ENTRY_SIZE", static_cast<int64_t>(core::kDefaultMaxZipEntrySize));
  const int64_t zip_archive = SettingInt64(sl, "MAX_ZIP_ARCHIVE_SIZE",
                                           static_cast<int64_t>(core::kDefaultMaxZipArchiveSize));
  // A negative setting falls back to the built-in limit; cast to unsigned it would turn into a
  // huge one.
  core::SetDefaultZipLimits(
      zip_entry < 0 ? core::kDefaultMaxZipEntrySize : static_cast<uint64_t>(zip_entry),
      zip_archive < 0 ? core::kDefaultMaxZipArchiveSize : static_cast<uint64_t>(zip_archive));
  m->FAbzPosIncrement = SettingInt(sl, "ABZ_POS_INCREMENT", 0, TTrim::kYes);
  m->FInFileFields = sl.Values("IN_FILE_FIELDS");
  m->FInFileDelimiter = ConvertDelimiter(sl.Values("IN_FILE_DELIMITER"));
  m->FZipFileNamePrefix = sl.Values("ZIP_FILENAME_PREFIX");
  m->FZipFileNamePostfix = sl.Values("ZIP_FILENAME_POSTFIX");
  m->FRealFileNamePrefix = sl.Values("FILENAME_PREFIX");
  m->FRealFileNamePostfix = sl.Values("FILENAME_POSTFIX");
  m->FCreateTermDopIndex = SettingNotOff(sl, "CREATE_TERM_DOP_INDEX");
  m->FCreateTreeDopIndex = SettingOn(sl, "CREATE_TREE_DOP_INDEX");
  m->FCreateRubrDopIndex = SettingOn(sl, "CREATE_RUBR_DOP_INDEX");
  m->FCreateVectorFile = SettingOn(sl, "CREATE_VECTOR_FILE");
  m->FCreateTrmClassFile = SettingOn(sl, "CREATE_TERM_CLASS_FILE");
  m->FDelFilesInTembDir = SettingNotOff(sl, "DEL_FILES_IN_TEMP_DIR");
  m->FDelInputFilesAfterProc = SettingOn(sl, "DEL_INPUT_FILE_AFTER_PROC");
  // ZONE may occur many times, so the lines are walked in their order instead of asking for one
  // value by name. The prefix matches in either case, and a match guarantees the five characters
  // that substr(5) skips.
  for (int i = 0; i < sl.Count(); ++i) {
    const std::string& line = sl[i];
    if (core::AnsiUpperCaseN(line.substr(0, 5)) == "ZONE=") m->AddZone(line.substr(5));
  }
}

int RunPembrik(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // RunBuild derives the default settings path from args[0], so the list must not be empty.
  if (args.empty()) args.push_back("Pembrik_cns");
  try {
    // The mode word counts only as the first argument and in lower case, unlike the build options,
    // which match in either case.
    if (args.size() > 1 && args[1] == "-unionrun") return RunUnionProgram(args);
    if (args.size() > 1 && args[1] == "-term_class_freq") return 0;
    return RunBuild(args);
  } catch (const std::exception& e) {
    // The step log and the work folder stay for a resume.
    PrintLine(e.what());
    return 1;
  }
}

}  // namespace builder
