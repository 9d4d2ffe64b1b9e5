// Loading, unloading and rebuilding the pool of collection objects (see
// collection_pool.h for how requests share it). Entries are shared: a
// request holds its object until it is done, so a stop, restart or reload
// never frees an object in use - the pool lets go of it and the last user
// frees it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "collection/many_near_searcher.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/memory_trees.h"
#include "core/pelgor_dic.h"
#include "core/quorvy_dic.h"
#include "server/vostrel.h"

namespace server {

std::shared_ptr<collection::TManyNearSearcher> TVostrel::MakeCollection(
    const core::TStringList& ini_sl) {
  auto ns = std::make_shared<collection::TManyNearSearcher>(IniFN, ini_sl, InfoSL, MaxDocCount,
                                                            IndexFolder, StartPath);
  ns->SetWriteLogProc([this](const std::string& s, bool t) { WriteLog(s, t); });
  ns->SetNearAlpha(FNearAlpha / (FNearAlpha + FTfIdfAlpha));
  ns->SetTfIdfAlpha(FTfIdfAlpha / (FNearAlpha + FTfIdfAlpha));
  return ns;
}

void TVostrel::LoadIndex(bool with_dic) {
  // Relative names of the collection settings (synonym files, folders) are
  // read from the program folder.
  if (::chdir(StartPath.c_str()) != 0)
    WriteLog("Cannot change to the program folder " + StartPath, true);
  const core::TStringList ini_sl = IniSL;
  if (with_dic) {
    // The morphology library's folder and dictionaries are read from the
    // settings relative to the settings file's folder; a failed open is
    // reported by the calls that need it.
    auto morph = std::make_shared<core::TPelgorDic>(core::ExtractFilePath(IniFN), &ini_sl);
    (void)morph->Open();
    {
      std::lock_guard<std::mutex> lock(morph_mutex_);
      PelgorDic = std::move(morph);
    }
    // Thematic analysis only when both of its folders are configured.
    std::shared_ptr<core::TQuorvyDic> quorvy;
    if (!ini_sl.Values("QuorvyDLLPath").empty() && !ini_sl.Values("QuorvyDicPath").empty()) {
      quorvy = std::make_shared<core::TQuorvyDic>(StartPath, &ini_sl);
      (void)quorvy->Open();
      if (!quorvy->ViewIsOpen()) {
        WriteLog("Error open Quorvy", true);
        quorvy.reset();
      }
    }
    {
      std::lock_guard<std::mutex> lock(quorvy_mutex_);
      QuorvyDic = std::move(quorvy);
    }
    Clust = std::make_shared<TClasterizator>(StartPath, "BROMMEL/Clusterizator",
                                             "BROMMEL/Clusterizator/config.ini");
    if (Clust->Open() != 0 && core::IsConsoleProgram()) {
      std::printf("Error Open Clusterizator!\n");
      std::fflush(stdout);
    }
  }
  Users.Load(DataDir() + "/users.lst", DefaultAccount, [this](const std::string& login) {
    WriteLog("Warning: users.lst holds the password of user \"" + login + "\" in plain text", true);
  });
  // The thesaurus snapshot the collection objects' trees read: built when
  // the tables are there and the snapshot is not, or is older than they are
  // (a thesaurus installed or edited since).
  const std::string db = DataDir() + "/DB";
  std::error_code ec;
  if (std::filesystem::is_directory(db, ec) && std::filesystem::exists(db + "/Concepts.DB", ec) &&
      core::TrthIsStale(db)) {
    try {
      core::SaveTrth(db);
    } catch (const std::exception& e) {
      if (core::IsConsoleProgram()) std::printf("Error build %s\n", (db + "/_trth.dat").c_str());
      // The server runs on without the thesaurus; the log says why.
      WriteLog("Error build " + db + "/_trth.dat: " + e.what(), true);
    }
  }
  std::vector<std::shared_ptr<collection::TManyNearSearcher>> pool;
  for (int32_t i = 0; i < ThreadCount; ++i) pool.push_back(MakeCollection(ini_sl));
  MNS.Reset(std::move(pool));
  if (with_dic && FOpenHttpPort && (!H || !H->Running())) {
    std::string cert, key;
    if (!SSLPath.empty()) {
      cert = core::JoinPath(SSLPath, kCertFileName);
      key = core::JoinPath(SSLPath, kKeyFileName);
    }
    H = std::make_unique<THttpServer>(cert, key);
    H->SetMaxConnections(static_cast<size_t>(MaxConnections));
    H->SetRequestDeadline(std::chrono::seconds(RequestTimeout));
    H->SetListenAddress(ListenAddress);
    std::vector<std::string> names, proxies;
    for (int i = 0; i < ServerNames.Count(); ++i) names.push_back(ServerNames[i]);
    for (int i = 0; i < TrustedProxies.Count(); ++i) proxies.push_back(TrustedProxies[i]);
    H->SetServerNames(names);
    H->SetTrustedProxies(std::move(proxies));
    H->SetHandler([this](const THttpRequest& req, THttpResponse& res) { OnGet(req, res); });
    H->SetOtherHandler(
        [this](const THttpRequest& req, THttpResponse& res) { OnCommandOther(req, res); });
    H->SetErrorLog([this](const std::string& s) { WriteLog(s, true); });
    std::string error;
    if (!H->Start(Port, &error)) throw core::Exception(error);
  }
}

void TVostrel::UnloadIndex(bool with_dic) {
  // The objects go when their last request lets go of them.
  MNS.Clear();
  if (with_dic) {
    Clust.reset();
    {
      std::lock_guard<std::mutex> lock(quorvy_mutex_);
      QuorvyDic.reset();
    }
    std::lock_guard<std::mutex> lock(morph_mutex_);
    PelgorDic.reset();
  }
}

bool TVostrel::QuorvySLProc(const core::TStringList& plm_sl, core::TStringList& cif_sl,
                            const std::string& conf) {
  std::lock_guard<std::mutex> lock(quorvy_mutex_);
  if (!QuorvyDic || !QuorvyDic->ViewIsOpen()) return false;
  return QuorvyDic->QuorvySLProc2CIF(&plm_sl, &cif_sl, conf);
}

int32_t TVostrel::MorphSLProc(const core::TStringList* htm_sl, core::TStringList* plm_sl,
                              core::TStringList* sts_sl, core::TStringList* ref_sl) {
  std::lock_guard<std::mutex> lock(morph_mutex_);
  if (!PelgorDic) return -1;
  return PelgorDic->MorphPLMSLProc(htm_sl, plm_sl, sts_sl, ref_sl);
}

int32_t TVostrel::ClustSLProc(const core::TStringList& in_sl, core::TStringList* out_sl,
                              int32_t bld_type) {
  std::shared_ptr<TClasterizator> clust;
  {
    std::lock_guard<std::mutex> lock(CRS);
    clust = Clust;
  }
  return clust ? clust->SlProc(in_sl, out_sl, bld_type) : -3;
}

std::shared_ptr<collection::TManyNearSearcher> TVostrel::Collection(int32_t index) {
  return index < 0 ? nullptr : MNS.At(static_cast<size_t>(index));
}

std::shared_ptr<collection::TManyNearSearcher> TVostrel::RebuildCollection() {
  if (!std::filesystem::is_regular_file(IniFN)) {
    WriteLog(kIniNotFound, true);
    throw core::FileError(kIniNotFound);
  }
  core::TStringList sl;
  sl.LoadFromFile(IniFN);
  return MakeCollection(sl);
}

void TVostrel::ReloadOneIndex(int32_t index) {
  if (index < 0) return;
  MNS.RebuildFree(static_cast<size_t>(index), [this] { return RebuildCollection(); });
}

std::shared_ptr<collection::TManyNearSearcher> TVostrel::PickCollection() {
  return MNS.Pick([this] { return RebuildCollection(); },
                  [this](const std::string& why) { WriteLog("Error: reload: " + why, true); });
}

bool TVostrel::ThematicOpen() {
  std::lock_guard<std::mutex> lock(quorvy_mutex_);
  return QuorvyDic && QuorvyDic->ViewIsOpen();
}

}  // namespace server
