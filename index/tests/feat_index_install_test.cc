/*
 * Installs a feature-name dictionary from a source folder into its destination and checks the
 * outcome on real files in temporary folders. The tests write feat_srt_name files, call an install
 * function and, where it should succeed, open the resulting feat_idx_name pair through
 * TFeatFindIndex, so that one look-up shows the directory and the names fit each other. They also
 * check that the lock file feat_sync.tmp is gone afterwards, even when the copy fails.
 */
#include "index/feat_index_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/stream.h"
#include "index/feat_find_index.h"
#include "index/feat_name_format.h"
#include "index/feat_name_writer.h"
#include "index/tests/temp_folder.h"

namespace idx {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

// Writes two records of type 10 with ids 1 and 2. Callers pass a last name that sorts after "a",
// so the records go in name order.
void WriteNames(const std::string& dat, const std::string& spg, const std::string& last) {
  TFeatNameFileWriter w(dat, true);
  w.Add(10, 1, "a");
  w.Add(10, 2, last);
  w.Finish(spg);
}

TEST(CreateFeatIndexFileNew, CopiesTheGenerationUnderTheLock) {
  TempFolder root("install");
  fs::create_directories(root.File("sync"));
  fs::create_directories(root.File("FEATS/g1"));
  WriteNames(root.File("sync/feat_srt_name.dat"), root.File("sync/feat_srt_name.spg"), "zz");
  core::TMemoryStream("types").SaveToFile(root.File("sync/feat_types.dat"));
  CreateFeatIndexFileNew("", root.File("sync"), root.File("FEATS/g1"), "");
  EXPECT_FALSE(fs::exists(root.File("sync/feat_sync.tmp")));
  EXPECT_TRUE(fs::exists(root.File("FEATS/g1/feat_types.dat")));
  TFeatFindIndex fi(root.File("FEATS/g1/feat_idx_name.spg"),
                    root.File("FEATS/g1/feat_idx_name.dat"), "", false);
  EXPECT_EQ(2, fi.FindFeat("zz", 10));
}

TEST(CreateFeatIndexFileNew, BuildsTheDirectoryOfAFlatFileAndDropsAStaleOne) {
  TempFolder root("install");
  fs::create_directories(root.File("sync"));
  fs::create_directories(root.File("feats"));
  // An old generation with a directory that no longer fits.
  WriteNames(root.File("feats/feat_idx_name.dat"), root.File("feats/feat_idx_name.spg"), "old");
  // Flat records come without a .spg file, so the install has to build the directory that the
  // look-ups below open.
  std::string flat;
  PutFlatFeatNameRecord(&flat, 10, 7, "b");
  PutFlatFeatNameRecord(&flat, 10, 8, "new");
  core::TMemoryStream(flat).SaveToFile(root.File("sync/feat_srt_name.dat"));
  CreateFeatIndexFileNew("", root.File("sync"), root.File("feats"), "");
  EXPECT_FALSE(fs::exists(root.File("feats/feat_types.dat")));
  TFeatFindIndex fi(root.File("feats/feat_idx_name.spg"), root.File("feats/feat_idx_name.dat"), "",
                    false);
  EXPECT_EQ(8, fi.FindFeat("new", 10));
  // The replaced generation had "old" as id 2, so -1 shows that its record is no longer reachable.
  EXPECT_EQ(-1, fi.FindFeat("old", 10));
}

TEST(CreateFeatIndexFileNew, FailedCopyRaisesAndReleasesTheLock) {
  TempFolder root("install");
  fs::create_directories(root.File("sync"));
  WriteNames(root.File("sync/feat_srt_name.dat"), root.File("sync/feat_srt_name.spg"), "zz");
  EXPECT_THROW(CreateFeatIndexFileNew("", root.File("sync"), root.File("missing/g1"), ""),
               core::FileError);
  EXPECT_FALSE(fs::exists(root.File("sync/feat_sync.tmp")));
  // Nothing to install: nothing happens.
  TempFolder empty("install");
  // The destination is missing here too, yet nothing is thrown, because the source folder holds no
  // names.
  CreateFeatIndexFileNew("", empty.Path(), root.File("missing/g1"), "");
  EXPECT_FALSE(fs::exists(empty.File("feat_sync.tmp")));
}

TEST(CreateFeatIndexFile, StagedCopyInTheMainFolder) {
  TempFolder root("install");
  WriteNames(root.File("feat_srt_name.dat"), root.File("feat_srt_name.spg"), "zz");
  CreateFeatIndexFile("", root.Path(), "", root.File("no_index"));
  // The installed pair carries "~" names, so it waits beside the live files instead of replacing
  // them.
  TFeatFindIndex fi(root.File("~feat_idx_name.spg"), root.File("~feat_idx_name.dat"), "", false);
  EXPECT_EQ(2, fi.FindFeat("zz", 10));
  EXPECT_FALSE(fs::exists(root.File("feat_sync.tmp")));
}

}  // namespace
}  // namespace idx
