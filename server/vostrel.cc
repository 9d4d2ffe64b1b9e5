/*
 * Turns a settings file and the command line into the fields of the server object, then provides
 * its log, its exit signal and the lines it registers with. The constructor works in a fixed
 * order: find the file, lay the command-line overrides over it, optionally save, then derive the
 * fields, so an override passes through the same parsing as a value from the file. The finished
 * list stays in IniSL for the collection objects built later. Logging and the exit flag each have
 * their own mutex, because other threads use them while the main thread waits.
 */
#include "server/vostrel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "collection/settings_keys.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"

namespace server {

namespace fs = std::filesystem;
using collection::KeyValue;
using collection::SetKey;

namespace {

// False for an empty name and for a failed lookup; the error_code overload keeps a bad path from
// throwing.
bool IsDir(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

std::string Lower(const std::string& s) { return core::AnsiLowerCaseN(s); }

// Parses in 64 bits first so that the range can be checked before narrowing: "3000000000" gives
// def, not a wrapped negative number.
int32_t IntDef(const std::string& s, int32_t def) {
  int64_t n = 0;
  if (!core::TryStrToInt64(s, &n) || n < INT32_MIN || n > INT32_MAX) return def;
  return static_cast<int32_t>(n);
}

}  // namespace

TVostrel::TVostrel(const std::vector<std::string>& args, const std::string& program_file) {
  // Later code appends "/Log", "/DATA" and the like, so trailing slashes go; a lone "/" is kept,
  // and a program name without a folder means the current one.
  StartPath = core::ExtractFilePath(program_file);
  while (StartPath.size() > 1 && StartPath.back() == '/') StartPath.pop_back();
  if (StartPath.empty()) StartPath = ".";

  // The settings file: the last "-ini" value, else the program's name with
  // ".ini", else "Vostrel.ini" beside the program.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (Lower(args[i]) == "-ini") IniFN = args[i + 1];
  if (IniFN.empty()) IniFN = core::ChangeFileExt(program_file, ".ini");
  if (!fs::is_regular_file(IniFN)) IniFN = core::JoinPath(StartPath, kDefaultIniName);
  if (!fs::is_regular_file(IniFN)) throw core::FileError(kIniNotFound);
  {
    // Reloads read it again after the working folder has changed.
    std::error_code ec;
    const fs::path abs = fs::absolute(IniFN, ec);
    if (!ec) IniFN = abs.lexically_normal().string();
  }
  core::TStringList sl;
  sl.LoadFromFile(IniFN);

  bool save_config = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string opt = Lower(args[i]);
    if (opt == "-save_config") save_config = true;
    // An option in last place has no value to take. "-save_config" needs none, so it is tested
    // before this check.
    if (i + 1 >= args.size()) continue;
    const std::string value = core::Trim(args[i + 1]);
    if (opt == "-port") SetKey(sl, "Port", value);
    if (opt == "-index_dir") SetKey(sl, "IndexFolder", value);
    if (opt == "-fsp") SetKey(sl, "FeatSyncPath", value);
    if (opt == "-base_url") SetKey(sl, "BaseUrl", value);
  }
  // Written under a temporary name and renamed: a server reading the file
  // meanwhile sees the old or the new settings, never half of them.
  if (save_config) core::WriteFileAtomic(IniFN, sl.Text());

  NeedSearchPort = Lower(KeyValue(sl, "NeedSearchPort")) == "true";

  const std::string folder = KeyValue(sl, "IndexFolder");
  const std::string folder_up = core::AnsiUpperCaseN(core::Trim(folder));
  // These spellings name folders beside the program, not at the file system root: with StartPath
  // "/opt/v", "/data" becomes "/opt/v/DATA". The rewriting comes after the save above, so a saved
  // file keeps the folder as it was configured.
  if (folder == "\\" || folder == "/") {
    SetKey(sl, "IndexFolder", StartPath + "/");
  } else if (folder_up == "DATA/" || folder_up == "/DATA/" || folder_up == "/DATA") {
    SetKey(sl, "IndexFolder", StartPath + "/DATA");
  } else if (folder_up == "DATA_TEST/" || folder_up == "/DATA_TEST/" || folder_up == "/DATA_TEST") {
    SetKey(sl, "IndexFolder", StartPath + "/DATA_TEST");
  }
  // When the folder does not exist, IndexFolder stays empty.
  if (IsDir(KeyValue(sl, "IndexFolder"))) {
    // Absolute now: loading the pool makes the program folder the working
    // folder, and a relative name must keep naming the folder it named here.
    std::error_code ec;
    const fs::path abs = fs::absolute(KeyValue(sl, "IndexFolder"), ec);
    IndexFolder = ec ? KeyValue(sl, "IndexFolder") : abs.lexically_normal().string();
  }

  // Zero and negative counts become 1, since LoadIndex builds one collection object per count and
  // the pool needs at least one.
  ThreadCount = std::max(1, IntDef(KeyValue(sl, "ThreadCount"), 1));
  MaxConnections =
      IntDef(KeyValue(sl, "MaxConnections"), static_cast<int32_t>(kDefaultMaxConnections));
  if (MaxConnections < 1) MaxConnections = static_cast<int32_t>(kDefaultMaxConnections);
  MaxRequestParams = IntDef(KeyValue(sl, "MaxRequestParams"), 10000);
  if (MaxRequestParams < 1) MaxRequestParams = 10000;
  MaxCountParam = IntDef(KeyValue(sl, "MaxCountParam"), 10000);
  if (MaxCountParam < 1) MaxCountParam = 10000;
  // The field still holds its initial value here, so a missing or unreadable key leaves the
  // default in place.
  RequestTimeout = IntDef(KeyValue(sl, "RequestTimeout"), RequestTimeout);
  if (RequestTimeout < 1) RequestTimeout = static_cast<int32_t>(kDefaultRequestDeadline.count());
  MaxSaveDocFolders = IntDef(KeyValue(sl, "MaxSaveDocFolders"), MaxSaveDocFolders);
  // Unlike the limits above, 0 is accepted here; a negative number brings back 1000.
  if (MaxSaveDocFolders < 0) MaxSaveDocFolders = 1000;
  ListenAddress = core::Trim(KeyValue(sl, "ListenAddress"));
  for (auto [key, list] :
       {std::pair{"ServerNames", &ServerNames}, {"TrustedProxies", &TrustedProxies}}) {
    list->Clear();
    idx::DelimTextToSL(KeyValue(sl, key), *list, ',', false, '"');
    // Runs backwards because Delete shifts the later entries down; going forwards would skip the
    // entry after each deleted one.
    for (int i = list->Count() - 1; i >= 0; --i) {
      list->Put(i, core::Trim((*list)[i]));
      if ((*list)[i].empty()) list->Delete(i);
    }
  }
  if (const std::string b = KeyValue(sl, "BaseUrl"); !core::Trim(b).empty()) FBaseUrl = b;
  PublicHost = core::Trim(KeyValue(sl, "PublicHost"));
  // The name goes into the "KEX=" line followed by ":" and the port. Colons and square brackets
  // are let through so that an IPv6 address can be given; an empty name passes and is replaced by
  // "localhost" there.
  for (char c : PublicHost)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' &&
        c != '[' && c != ']')
      throw core::Exception("PublicHost is not a host name or address: " + PublicHost);
  ServiceTrustedHosts.clear();
  {
    core::TStringList hosts;
    idx::DelimTextToSL(KeyValue(sl, "ServiceTrustedHosts"), hosts, ',', false, '"');
    for (int i = 0; i < hosts.Count(); ++i)
      if (const std::string h = core::Trim(hosts[i]); !h.empty()) ServiceTrustedHosts.push_back(h);
  }
  RedirectToBaseURL = core::AnsiUpperCaseN(KeyValue(sl, "RedirectToBaseURL")) == "TRUE";
  Port = IntDef(core::Trim(KeyValue(sl, "Port")), 1414);
  MaxDocCount = IntDef(KeyValue(sl, "MaxDocCount"), 100);
  // MakeCollection divides each weight by their sum, so 1 and 3 work as 0.25 and 0.75.
  FNearAlpha = idx::StrToFloatDef2(core::Trim(KeyValue(sl, "NearAlpha")), 0.1);
  FTfIdfAlpha = idx::StrToFloatDef2(core::Trim(KeyValue(sl, "TfIdfAlpha")), 0.9);
  // The two weights are normalised by their sum for every collection object.
  if (FNearAlpha + FTfIdfAlpha == 0)
    throw core::Exception("NearAlpha + TfIdfAlpha must not be 0 (settings file \"" + IniFN + "\")");
  // Here and for the other switches compared this way, "true" in any letter case turns the switch
  // on; other values, "1" and "yes" included, leave it off.
  Authentification = core::AnsiUpperCaseN(KeyValue(sl, "Auth")) == "TRUE";
  HideWI = core::AnsiUpperCaseN(KeyValue(sl, "HideWI")) == "TRUE";
  // Who may use the editing pages: with authentication the logins named in
  // "Editors"; without it nobody, unless "AllowEditWithoutLogin" says so.
  Editors.Clear();
  idx::DelimTextToSL(KeyValue(sl, "Editors"), Editors, ',', false, '"');
  for (int i = 0; i < Editors.Count(); ++i) Editors.Put(i, core::Trim(Editors[i]));
  AllowEditWithoutLogin = core::AnsiUpperCaseN(KeyValue(sl, "AllowEditWithoutLogin")) == "TRUE";

  const std::string log = KeyValue(sl, "LogFile");
  if (core::AnsiUpperCaseN(log) == "AUTO") {
    const std::string dir = StartPath + "/Log";
    std::error_code ec;
    // A failure here is not raised; it shows when OpenLogFile cannot open the name and returns
    // false.
    fs::create_directories(dir, ec);
    LogFN = dir + "/Vrask" + core::FormatDateTime("yyyymmdd_hhnnsszzz", core::Now()) + ".log";
  } else if (!log.empty()) {
    // A name that is not absolute, by Unix or Windows spelling, is taken from the program folder,
    // not the working folder.
    LogFN = (log[0] == '/' || log[0] == '\\' || log.find(":\\") != std::string::npos)
                ? log
                : StartPath + "/" + log;
  }

  if (const std::string ssl = KeyValue(sl, "SSLPath"); !ssl.empty()) {
    // The program folder is tried first, then the name as given. The latter is made absolute
    // because LoadIndex changes the working folder before it builds the certificate paths.
    if (IsDir(StartPath + "/" + ssl))
      SSLPath = StartPath + "/" + ssl;
    else if (IsDir(ssl))
      SSLPath = fs::absolute(ssl).lexically_normal().string();
  }
  if (!SSLPath.empty()) FBaseProtocol = "https";

  FOpenOnlyOneOnIndex = core::AnsiUpperCaseN(KeyValue(sl, "OpenOnlyOneOnIndex")) == "TRUE";
  FOpenOnlyOneOnIndexWithCloseOld =
      core::AnsiUpperCaseN(KeyValue(sl, "OpenOnlyOneOnIndexWithCloseOld")) == "TRUE";
  // Closing the old server is a variant of the one-server-per-folder rule, so asking for it
  // switches that rule on too.
  if (FOpenOnlyOneOnIndexWithCloseOld) FOpenOnlyOneOnIndex = true;

  DefaultAccount = KeyValue(sl, "DefaultAccount");
  IndexName = KeyValue(sl, "IndexName");
  // Must be set before the next line fills in the folder as the name, or it would no longer tell
  // whether a name was configured.
  UseName = !IndexName.empty();
  if (IndexName.empty()) IndexName = IndexFolder;
  IniSL = sl;
  // Comes last because the lines are made from PublicHost, Port, FBaseUrl and IniFN, which must be
  // final.
  FillInfoSL(InfoSL);
}

TVostrel::~TVostrel() {
  // No connection thread may outlive the lock, the users or the pool.
  if (Tag.load() == 1) StopService();
  if (H) H->Stop();
  // Closed after the HTTP server has stopped, since its error callback writes through WriteLog.
  CloseLogFile();
}

void TVostrel::SetTerminated(bool v) {
  {
    // Setting the flag under the mutex keeps the change from falling between the waiter's test and
    // its sleep, where the notification would be missed.
    std::lock_guard<std::mutex> lock(exit_mutex_);
    FTerminated.store(v);
  }
  exit_cv_.notify_all();
}

// Returns at once when the flag is already set. A timeout or spurious wake-up just tests it again,
// and the mutex is free during the wait so that SetTerminated can get in.
void TVostrel::WaitForExit() {
  std::unique_lock<std::mutex> lock(exit_mutex_);
  // Woken by the exit request; the 10-second step only bounds a lost wake-up.
  while (!FTerminated.load()) exit_cv_.wait_for(lock, std::chrono::seconds(10));
}

void TVostrel::FillInfoSL(core::TStringList& info_sl) const {
  info_sl.Clear();
  info_sl.Add("KEX=" + (PublicHost.empty() ? std::string("localhost") : PublicHost) + ":" +
              std::to_string(Port));
  info_sl.Add("PID=" + std::to_string(::getpid()));
  info_sl.Add("BaseUrl=" + FBaseUrl);
  info_sl.Add("INI=" + IniFN);
}

void TVostrel::WriteLog(const std::string& s, bool /*use_time*/) {
  std::string line = s;
  // Done before the newline is added, so a message with line breaks inside still makes one line.
  // The cast keeps bytes from 0x80 up, such as Cyrillic letters, from counting as negative and
  // being blanked.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
  line += '\n';
  std::lock_guard<std::mutex> lock(log_mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (log_fd_ >= 0) {
    // The time stamp goes to the file alone. Stamp and text are joined first so that they go out
    // in a single append.
    const std::string stamped =
        core::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz ", core::Now()) + line;
    (void)!::write(log_fd_, stamped.data(), stamped.size());
  }
}

bool TVostrel::OpenLogFile() {
  if (LogFN.empty()) return false;
  // O_NOFOLLOW makes the open fail when the name itself is a symbolic link, and O_CLOEXEC keeps
  // the descriptor out of programs the server starts.
  const int fd =
      ::open(LogFN.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0664);
  std::lock_guard<std::mutex> lock(log_mutex_);
  // The swap happens under the log mutex, so no writer holds the old descriptor while it is
  // closed. A failed open stores -1, which ends file logging even if a log was open before.
  if (log_fd_ >= 0) ::close(log_fd_);
  log_fd_ = fd;
  return fd >= 0;
}

void TVostrel::CloseLogFile() {
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (log_fd_ >= 0) ::close(log_fd_);
  // Marks the file as closed: later lines go to standard output alone, and a second call does
  // nothing.
  log_fd_ = -1;
}

}  // namespace server
