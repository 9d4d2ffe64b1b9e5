// Test fixtures of the query languages: an empty collection object in a
// temporary folder (its registry lists filled by the tests), keyword atoms
// that need no morphology ("/X=a" gives $X_"a"#<zone>), and the real
// morphology library with the dictionaries named by VOSTREL_DICTS.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "query/query_parser.h"

namespace query::testing {

using core::Cp;

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    collection::TManyNearSearcher::TEST_SetFolderLockWaitMs(50);
    std::filesystem::create_directories(tmp_ / "main");
    std::filesystem::create_directories(tmp_ / "prog/BROMMEL");
    BeforeOpen();
    core::TStringList ini, conn;
    conn.Add("PID=1");
    ns_ = std::make_unique<collection::TManyNearSearcher>(tmp_ / "prog/Vostrel.ini", ini, conn, 100,
                                                          tmp_ / "main", tmp_ / "prog");
    AddFeatType("X", 99);
    ns_->Zones.AddObject("title", 1);
    ns_->Zones.AddObject("body", 2);
    parser_ = std::make_unique<TQueryParser>(*ns_, &services_);
    args_.SoftOrCoef = 0.5;
    args_.Warnings = &warnings_;
  }
  // Files the collection reads when it opens.
  virtual void BeforeOpen() {}

  // A feature type and the user name it is written with in keywords.
  void AddFeatType(const std::string& name, int32_t id, const std::string& user_name = "",
                   const std::string& dop_ind = "") {
    ns_->FeatTypeDopInd.Insert(ns_->FeatTypes.AddObject(name, id), dop_ind);
    const std::string user = user_name.empty() ? name : user_name;
    const int at = ns_->FeatTypesSynFull.Add(user);
    ns_->FeatTypesSynFullVal.Insert(at, name);
  }

  std::string NL(const std::string& utf8) {
    words_ = -1;
    return core::AnsiToUtf8(parser_->CreateReqNL(Cp(utf8), args_, words_, trans_));
  }
  std::string User(const std::string& utf8) {
    words_ = 0;
    return core::AnsiToUtf8(parser_->CreateReq(Cp(utf8), args_, words_, trans_));
  }
  std::string Trans() const { return core::AnsiToUtf8(trans_); }
  std::string Warnings() const { return core::AnsiToUtf8(warnings_.Text()); }

  core::testing::TempDir tmp_;
  std::unique_ptr<collection::TManyNearSearcher> ns_;
  TQueryServices services_;
  std::unique_ptr<TQueryParser> parser_;
  TReqArgs args_;
  core::TStringList warnings_;
  int32_t words_ = 0;
  std::string trans_;
};

// The real morphology library; tests skip without VOSTREL_DICTS.
class MorphQueryTest : public QueryTest {
 protected:
  void SetUp() override {
    const char* d = std::getenv("VOSTREL_DICTS");
    if (d == nullptr || !std::filesystem::exists(std::string(d) + "/morph.cfg"))
      GTEST_SKIP() << "VOSTREL_DICTS does not name built dictionaries";
    QueryTest::SetUp();
    // Opening the dictionaries costs most of a second: once per suite.
    if (morph_ == nullptr) {
      morph_ = new core::TPelgorDic("/", MORPH_SO_DIR, d);
      ASSERT_EQ(0, morph_->Open());
    }
    args_.MF = morph_->AsCallback();
  }
  static void TearDownTestSuite() {
    delete morph_;
    morph_ = nullptr;
  }
  static inline core::TPelgorDic* morph_ = nullptr;
};

}  // namespace query::testing
