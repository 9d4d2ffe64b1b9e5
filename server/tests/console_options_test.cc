/*
 * Feeds argument lists for the find, cluster-list and export modes to their scanners and checks
 * the resulting TConsoleOptions, above all what missing, malformed or oversized values leave
 * behind.
 */
#include "server/console_options.h"

#include <gtest/gtest.h>

#include "core/cp1251.h"

namespace server {
namespace {

TEST(ConsoleOptions, Find) {
  TConsoleOptions o = ScanFindOptions({"-find", "-req", "x", "-max_doc_count", "many"});
  EXPECT_EQ("x", o.Req);
  // "many" is not a number, so the default count stands.
  EXPECT_EQ(1000000, o.MaxDocCnt);
  // The value is not skipped: "-utf8" is the request and the flag.
  o = ScanFindOptions({"-find", "-req", "-utf8"});
  EXPECT_EQ("-utf8", o.Req);
  EXPECT_TRUE(o.Utf8);
  // The closing "-req" has no value and must not wipe the earlier request. "-utf8" converts a
  // request that precedes it, and "0,5" is read with a decimal comma.
  o = ScanFindOptions({"-find", "-req", "дом", "-utf8", "-soft_or_coef", "0,5", "-out", "f.txt",
                       "-max_doc_count", "4294967297", "-req"});
  EXPECT_EQ(core::Cp("дом"), o.Req);
  EXPECT_DOUBLE_EQ(0.5, o.SoftOrCoef);
  EXPECT_EQ("f.txt", o.OutFileName);
  EXPECT_EQ(1, o.MaxDocCnt);  // 64-bit value kept in 32 bits
  o = ScanClustListOptions({"-clust_list", "-file", "r.txt", "-req", "доп", "-utf8"});
  EXPECT_EQ("r.txt", o.ReqFN);
  EXPECT_EQ(core::Cp("доп"), o.Req);
}

TEST(ConsoleOptions, Export) {
  TConsoleOptions o = ScanExportOptions({"-export", "lem", "-max_freq", "half_doc_count"});
  EXPECT_EQ("LEM", o.FeatType);
  EXPECT_FALSE(o.ExportDocs);
  EXPECT_EQ(-1000, o.MaxFreq);
  EXPECT_EQ(-1, o.MinFreq);
  o = ScanExportOptions({"-export", "-DOC_list", "-doc_id_more", "10"});
  EXPECT_TRUE(o.ExportDocs);
  // The bound is exclusive: 10 becomes a lowest id of 11.
  EXPECT_EQ(11, o.MinDocId);
  EXPECT_EQ(2147483647, o.MaxDocId);
  o = ScanExportOptions({"-export", "SLF", "-d", "-u", "-max_doc_id", "x", "-min_freq", "q",
                         "-feat_name", "n", "-doc_id_more", "z"});
  EXPECT_TRUE(o.ShowDocs);
  EXPECT_TRUE(o.AsDump);
  // A malformed maximum gives the 64-bit limit, unlike the absent one above, which gives
  // 2147483647.
  EXPECT_EQ(INT64_MAX, o.MaxDocId);
  EXPECT_EQ(-1, o.MinFreq);
  EXPECT_EQ("n", o.FeatName);
  EXPECT_EQ(0, o.MinDocId);
}

}  // namespace
}  // namespace server
