// Feature-id synchronisation against a synchronisation folder: ids of new
// names, ids kept across builds, the run limit, the id limit, damaged
// dictionaries and a replacement that fails or is cut short.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "builder/crash_point.h"
#include "builder/first_index.h"
#include "core/coding.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"
#include "index/feat_name_format.h"
#include "index/feat_smc_format.h"
#include "index/feat_srt_name_reader.h"
#include "index/records_format.h"

namespace builder {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
using Dict = std::map<std::pair<int, std::string>, int32_t>;

// One feature as a build lists it before synchronisation; local is the id that build gave it,
// which means nothing to other builds.
struct TFeat {
  int type;
  int32_t local;
  std::string name;
};

// Each test plays one or more builds that share a synchronisation folder but have result folders
// of their own. Build prepares the input and SetNewFeatIdLocalNew does the work. ReadNames then
// shows what the shared dictionary holds, and Map shows which global id each local id received.
class FeatSyncTest : public ::testing::Test {
 protected:
  // One build's result folder with its feature list; sync is shared.
  std::unique_ptr<TFirstIndex> Build(const std::string& res, const std::vector<TFeat>& feats,
                                     std::initializer_list<const char*> extra = {}) {
    core::TStringList sl;
    for (const char* s : extra) sl.Add(s);
    auto fi = std::make_unique<TFirstIndex>(sl, main_.path(), sync_path_);
    std::filesystem::create_directories(res);
    // Results and temporary files go to the build's own folder, so two builds in one test meet
    // only in the synchronisation folder.
    fi->ResFileDir = fi->TempFileDir = res;
    std::string list;
    for (const TFeat& f : feats) {
      std::string rec(idx::kFeatInfoSize, '\0');
      // The new id is written as 0 because assigning it is the step under test. The name's length
      // goes into the record and the name follows it.
      idx::EncodeFeatInfo(
          rec.data(), idx::TFeatInfo{f.type, 0, f.local, static_cast<int64_t>(f.name.size()), 0});
      list += rec + f.name;
    }
    core::testing::WriteFile(res + "/et1_feats_info.dat", list);
    return fi;
  }
  static Dict ReadNames(const std::string& fn) {
    Dict d;
    for (idx::TFeatSrtNameReader r(fn); !r.Eof(); r.Next())
      d[{r.FeatType(), r.Name()}] = r.CurrentId();
    return d;
  }
  // local id -> global id of ~feat_sync.dat.
  static std::map<int32_t, int32_t> Map(const std::string& res) {
    // The key is the local id without its type, so features of one build need different local ids
    // even across types, or one would hide another.
    std::map<int32_t, int32_t> m;
    for (idx::TFeatSrtIdReader r(res + "/~feat_sync.dat"); !r.Eof(); r.Next())
      m[r.FI().FeatId] = r.FI().NewFeatId;
    return m;
  }
  std::string Sync(const char* name) const { return sync_path_ + "/" + name; }
  // A fresh synchronisation folder for the next case of a table.
  void NewSyncFolder(int n) { sync_path_ = sync_ / ("s" + std::to_string(n)); }

  TempDir main_, sync_, res_;
  // Initialised from sync_, so it has to stay declared after it. Tests that loop over cases point
  // it at subfolders instead.
  std::string sync_path_ = sync_.path();
};

TEST_F(FeatSyncTest, FirstBuildNumbersSynchronisedTypesAndKeepsLocalIdsOfOthers) {
  auto fi = Build(res_ / "a", {{30, 5, "\xe4\xee\xec"},
                               {30, 6, "\xea\xee\xf2"},
                               {10, 7, "\xe4\xee\xec"},
                               {20, 42, "TERM"}});
  // The result counts names that are new to the dictionary, here all four. Ids run separately per
  // type, so types 10 and 30 both start at 1, while the type 20 feature keeps its local id 42.
  EXPECT_EQ(fi->SetNewFeatIdLocalNew(), 4);
  const Dict d = ReadNames(Sync("feat_srt_name.dat"));
  // Type 10 first; type 30 in name order (CP1251 bytes): 0xE4 < 0xEA.
  EXPECT_EQ(d, (Dict{{{10, "\xe4\xee\xec"}, 1},
                     {{20, "TERM"}, 42},
                     {{30, "\xe4\xee\xec"}, 1},
                     {{30, "\xea\xee\xf2"}, 2}}));
  EXPECT_EQ(ReadNames(res_ / "a/idx_feat_srt.dat"), d);
  EXPECT_EQ(Map(res_ / "a"), (std::map<int32_t, int32_t>{{5, 1}, {6, 2}, {7, 1}, {42, 42}}));
  // The summary agrees with the dictionary.
  const auto smc = idx::DecodeFeatSmc(ReadFile(Sync("feat_srt_name.smc")), "smc");
  std::map<int, int64_t> max;
  for (const auto& r : smc) max[r.FeatTypeId] = r.MaxUsedId;
  EXPECT_EQ(max[10], 1);
  EXPECT_EQ(max[30], 2);
  // After a completed replacement neither the backups, nor the lock file, nor the unrenamed new
  // dictionary may remain.
  for (const char* f : {"feat_srt_name.bak", "feat_srt_name.smc.bak", "feat_srt_name.spg.bak",
                        "feat_sync.tmp", "~feat_srt_name.dat"})
    EXPECT_FALSE(std::filesystem::exists(Sync(f))) << f;
}

TEST_F(FeatSyncTest, TwoHalfBuildsGiveOneNameOneId) {
  auto a = Build(res_ / "a", {{30, 1, "A"}, {30, 2, "B"}, {30, 3, "C"}});
  EXPECT_EQ(a->SetNewFeatIdLocalNew(), 3);
  auto b = Build(res_ / "b", {{30, 1, "C"}, {30, 2, "D"}, {30, 3, "A"}});
  EXPECT_EQ(b->SetNewFeatIdLocalNew(), 1);
  // A and C keep the ids 1 and 3 from the first build although their local ids are now 3 and 1. D
  // gets 4, one above the highest used.
  EXPECT_EQ(Map(res_ / "b"), (std::map<int32_t, int32_t>{{1, 3}, {2, 4}, {3, 1}}));
  EXPECT_EQ(ReadNames(Sync("feat_srt_name.dat")),
            (Dict{{{30, "A"}, 1}, {{30, "B"}, 2}, {{30, "C"}, 3}, {{30, "D"}, 4}}));
  // Only D is new: the page directory of the batch counts it alone.
  const std::string spg = ReadFile(res_ / "b/idx_feat_srt.spg");
  ASSERT_GE(spg.size(), 8u);
  EXPECT_EQ(core::DecodeFixed64(spg.data()), 1u);
}

TEST_F(FeatSyncTest, WithoutSummaryTheDictionaryGivesTheHighestIds) {
  Build(res_ / "a", {{30, 1, "A"}, {30, 2, "B"}})->SetNewFeatIdLocalNew();
  // The summary holds the highest used id per type. With it gone the dictionary itself has to be
  // searched: its highest id is 2, so E must get 3 and not start again at 1.
  std::filesystem::remove(Sync("feat_srt_name.smc"));
  Build(res_ / "b", {{30, 1, "E"}})->SetNewFeatIdLocalNew();
  EXPECT_EQ(Map(res_ / "b"), (std::map<int32_t, int32_t>{{1, 3}}));
}

TEST_F(FeatSyncTest, SmallRunsAreMergedAndDeleted) {
  // Five features with a limit of two make three sorted runs. They are listed in reverse name
  // order, so ids in name order (A is 1, E is 5) come out only if the runs are truly merged.
  auto fi =
      Build(res_ / "a", {{30, 1, "E"}, {30, 2, "D"}, {30, 3, "C"}, {30, 4, "B"}, {30, 5, "A"}},
            {"SortFeatListMaxSize=2"});
  EXPECT_EQ(fi->SetNewFeatIdLocalNew(), 5);
  EXPECT_EQ(ReadNames(Sync("feat_srt_name.dat")),
            (Dict{{{30, "A"}, 1}, {{30, "B"}, 2}, {{30, "C"}, 3}, {{30, "D"}, 4}, {{30, "E"}, 5}}));
  for (int k = 1; k <= 4; ++k)
    EXPECT_FALSE(
        std::filesystem::exists(res_ / ("a/~" + std::to_string(k) + "FeatTmpSrtByName.tmp")));
}

TEST_F(FeatSyncTest, EmptyListKeepsTheDictionary) {
  Build(res_ / "a", {{30, 1, "A"}})->SetNewFeatIdLocalNew();
  auto fi = Build(res_ / "b", {});
  EXPECT_EQ(fi->SetNewFeatIdLocalNew(), 0);
  EXPECT_EQ(ReadNames(Sync("feat_srt_name.dat")), (Dict{{{30, "A"}, 1}}));
  // A batch without new names still leaves its files: eight zero bytes for the names and an empty
  // id map.
  EXPECT_EQ(ReadFile(res_ / "b/idx_feat_srt.dat"), std::string(8, '\0'));
  EXPECT_EQ(ReadFile(res_ / "b/~feat_sync.dat"), "");
}

TEST_F(FeatSyncTest, IdLimitStopsBeforeAnythingChanges) {
  Build(res_ / "a", {{30, 1, "A"}})->SetNewFeatIdLocalNew();
  std::string smc;
  // The second field is the highest used id. The limit is 2147483647 - 10 = 2147483637 and the
  // planted value is one above it, so there is no room for B.
  idx::PutFeatSmcRecord(&smc, {30, 2147483638, 8, 1});
  core::testing::WriteFile(Sync("feat_srt_name.smc"), smc);
  const std::string before = ReadFile(Sync("feat_srt_name.dat"));
  auto fi = Build(res_ / "b", {{30, 1, "B"}});
  try {
    fi->SetNewFeatIdLocalNew();
    FAIL() << "no error";
  } catch (const core::Exception& e) {
    // The whole text is compared, so rewording the message, even its grammar, breaks this test.
    EXPECT_STREQ(e.what(), "Error max new feat id more then (MaxInt - 10)");
  }
  EXPECT_EQ(ReadFile(Sync("feat_srt_name.dat")), before);
  EXPECT_EQ(ReadFile(Sync("feat_srt_name.smc")), smc);
  EXPECT_FALSE(std::filesystem::exists(Sync("feat_sync.tmp")));
}

TEST_F(FeatSyncTest, DamagedDictionaryFilesAreRefused) {
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
  };
  // Five bytes are not a whole summary record.
  std::string smc_bad_type, smc_short = "12345", smc_behind;
  idx::PutFeatSmcRecord(&smc_bad_type, {32001, 1, 8, 1});
  // If this summary were believed, the next new name would get id 2, which B already has.
  idx::PutFeatSmcRecord(&smc_behind, {30, 1, 8, 1});  // the dictionary holds id 2
  std::string flat_bad_type;
  idx::PutFlatFeatNameRecord(&flat_bad_type, 40000, 1, "X");
  std::string flat_unsorted;
  idx::PutFlatFeatNameRecord(&flat_unsorted, 30, 1, "B");
  idx::PutFlatFeatNameRecord(&flat_unsorted, 30, 2, "A");
  std::string torn_page(8, '\0');
  torn_page += "\x7f\x7f\x01";
  const Case cases[] = {
      {"summary type", "feat_srt_name.smc", smc_bad_type},
      {"summary size", "feat_srt_name.smc", smc_short},
      {"summary behind", "feat_srt_name.smc", smc_behind},
      {"dictionary type", "feat_srt_name.dat", flat_bad_type},
      {"dictionary order", "feat_srt_name.dat", flat_unsorted},
      {"dictionary page", "feat_srt_name.dat", torn_page},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewSyncFolder(n);
    Build(res_ / ("s" + std::to_string(n)), {{30, 1, "A"}, {30, 2, "B"}})->SetNewFeatIdLocalNew();
    core::testing::WriteFile(Sync(c.file), c.bytes);
    // The copy is taken after the damage, so the check is that a refused build changes nothing at
    // all, the damaged file included.
    std::map<std::string, std::string> before;
    for (const char* f : {"feat_srt_name.dat", "feat_srt_name.smc", "feat_srt_name.spg"})
      before[f] = ReadFile(Sync(f));
    // n goes up only here, after the first build of the case has used it, so both builds and the
    // folder carry the same number.
    auto fi = Build(res_ / ("d" + std::to_string(n++)), {{30, 1, "C"}});
    EXPECT_THROW(fi->SetNewFeatIdLocalNew(), core::CorruptionError);
    for (const auto& [f, bytes] : before) EXPECT_EQ(ReadFile(Sync(f.c_str())), bytes) << f;
    EXPECT_FALSE(std::filesystem::exists(Sync("feat_sync.tmp")));
  }
}

TEST_F(FeatSyncTest, FailedRenameRestoresTheOldDictionary) {
  // The plain names are the old files being moved aside to their backups, the names with a tilde
  // the new files being moved into place. Failing each in turn covers a rollback from each stage
  // of the replacement.
  const char* names[] = {"feat_srt_name.smc",  "feat_srt_name.spg",  "feat_srt_name.dat",
                         "~feat_srt_name.smc", "~feat_srt_name.spg", "~feat_srt_name.dat"};
  int n = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    NewSyncFolder(n);
    Build(res_ / ("a" + std::to_string(n)), {{30, 1, "A"}})->SetNewFeatIdLocalNew();
    std::map<std::string, std::string> before;
    for (const char* f : {"feat_srt_name.dat", "feat_srt_name.smc", "feat_srt_name.spg"})
      before[f] = ReadFile(Sync(f));
    auto fi = Build(res_ / ("b" + std::to_string(n)), {{30, 1, "B"}});
    fi->TEST_FailRename(name);
    try {
      fi->SetNewFeatIdLocalNew();
      // A non-fatal failure lets the rest of the case and the remaining names run.
      ADD_FAILURE() << "no error";
    } catch (const core::FileError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot rename"), std::string::npos) << e.what();
    }
    for (const auto& [f, bytes] : before) EXPECT_EQ(ReadFile(Sync(f.c_str())), bytes) << f;
    for (const char* f : {"feat_srt_name.bak", "feat_srt_name.smc.bak", "feat_srt_name.spg.bak"})
      EXPECT_FALSE(std::filesystem::exists(Sync(f))) << f;
    // A retry with no fault must work on the restored files. B gets 2, the number right after A,
    // so the failed attempt used up no id. n is already raised after this line, hence the n - 1
    // below.
    auto again = Build(res_ / ("c" + std::to_string(n++)), {{30, 1, "B"}});
    EXPECT_EQ(again->SetNewFeatIdLocalNew(), 1);
    EXPECT_EQ(Map(res_ / ("c" + std::to_string(n - 1))), (std::map<int32_t, int32_t>{{1, 2}}));
  }
}

// Every step of the replacement, cut short by a kill: the next build finds a
// dictionary that opens, and never hands out an id twice.
TEST_F(FeatSyncTest, KillAtEveryReplacementStepLeavesAUsableDictionary) {
  const char* points[] = {
      "feat_sync_replace_begin",
      "feat_sync_bak_feat_srt_name.smc",
      "feat_sync_bak_feat_srt_name.spg",
      "feat_sync_bak_feat_srt_name.dat",
      "feat_sync_new_feat_srt_name.smc",
      "feat_sync_new_feat_srt_name.spg",
      "feat_sync_new_feat_srt_name.dat",
      "feat_sync_del_feat_srt_name.smc.bak",
      "feat_sync_del_feat_srt_name.spg.bak",
      "feat_sync_del_feat_srt_name.bak",
  };
  int n = 0;
  for (const char* point : points) {
    SCOPED_TRACE(point);
    NewSyncFolder(n);
    Build(res_ / ("p" + std::to_string(n)), {{30, 1, "A"}, {30, 2, "B"}})->SetNewFeatIdLocalNew();
    auto killed = Build(res_ / ("k" + std::to_string(n)), {{30, 1, "C"}});
    // The build runs in a child process because the kill ends the whole process. The variable is
    // set in the child alone, so the later build in the parent runs to its end.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv(kCrashPointEnv, point, 1);
      TEST_ResetCrashPoint();
      try {
        // An exception is swallowed so that it ends in exit code 3 like a point that was not
        // reached; only death by a signal passes the check in the parent.
        killed->SetNewFeatIdLocalNew();
      } catch (...) {
      }
      // _exit skips destructors, which would otherwise delete the temporary folders the parent
      // still needs.
      _exit(3);  // the point was not reached
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    // The killed holder's lock file stays behind; a lock it no longer
    // holds is taken at once.
    auto next = Build(res_ / ("n" + std::to_string(n++)), {{30, 1, "C"}, {30, 2, "D"}});
    next->SetNewFeatIdLocalNew();
    const Dict d = ReadNames(Sync("feat_srt_name.dat"));
    EXPECT_EQ(d.at({30, "A"}), 1);
    EXPECT_EQ(d.at({30, "B"}), 2);
    std::set<int32_t> ids;
    // insert reports false for an id already present. This works as one set because all names here
    // have type 30; ids of different types may coincide.
    for (const auto& [k, id] : d) EXPECT_TRUE(ids.insert(id).second) << "id " << id << " twice";
    // C keeps the id the killed build gave it when its dictionary arrived.
    EXPECT_EQ(d.at({30, "C"}), 3);
    EXPECT_EQ(d.at({30, "D"}), 4);
    // The kill may have left backups behind, and it is the next build that has to clear them.
    for (const char* f : {"feat_srt_name.bak", "feat_srt_name.smc.bak", "feat_srt_name.spg.bak"})
      EXPECT_FALSE(std::filesystem::exists(Sync(f))) << f;
  }
}

TEST_F(FeatSyncTest, ConcurrentBuildsWaitForTheLock) {
  Build(res_ / "a", {{30, 1, "A"}})->SetNewFeatIdLocalNew();
  // Another process holds the lock for a moment; the build waits for it.
  auto fi = Build(res_ / "b", {{30, 1, "B"}});
  // The lock is taken before the fork, so the child cannot get in ahead of it.
  std::optional<core::TFileLock> held =
      core::TFileLock::TryLock(Sync("feat_sync.tmp"), core::TFileLock::Mode::kExclusive,
                               core::TFileLock::Open::kCreate, 0644);
  ASSERT_TRUE(held);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      fi->SetNewFeatIdLocalNew();
    } catch (...) {
      // Code 2 tells a build that threw from one that finished, which exits with 0.
      _exit(2);
    }
    _exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  // With WNOHANG a result of 0 means the child is still running. A child that had ignored the
  // lock, or given up on it, would most likely have ended within the 300 milliseconds.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the build did not wait";
  EXPECT_EQ(ReadNames(Sync("feat_srt_name.dat")), (Dict{{{30, "A"}, 1}}));
  held->UnlinkAndRelease();
  held.reset();
  // This call blocks until the build, free to go on after the release, has ended; only then is the
  // dictionary read again.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadNames(Sync("feat_srt_name.dat")), (Dict{{{30, "A"}, 1}, {{30, "B"}, 2}}));
}

}  // namespace
}  // namespace builder
