#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/zip_file.h"
#include "pipeline/gostrin.h"
#include "pipeline/sql_template.h"
#include "pipeline/tests/gostrin_fixture.h"

namespace pipeline {
namespace {

using core::Cp;
using testing::GostrinHarness;
using testing::kNoMorph;

TEST(Settings, FlagsNeedExactTrueAndNoBlanksAroundEquals) {
  GostrinHarness h;
  ASSERT_EQ(h.Start({kNoMorph, "PRECreate = TRUE", "NormalizeText=true", "CheckTagInfoLII=TRUE ",
                     "ShowZIPFileName=yes", "WithCalcRank=false", "SaveHDR=FALSE"}),
            "");
  EXPECT_FALSE(h.g->CreatePreFile);
  EXPECT_TRUE(h.g->NormalizeText);
  EXPECT_FALSE(h.g->CheckTagInfoLII);
  EXPECT_TRUE(h.g->ShowZIPFileName);
  EXPECT_FALSE(h.g->WithCalcRank);
  EXPECT_FALSE(h.g->SaveHDR);
  EXPECT_EQ(h.g->SHNGL_TagName, "QSTB_SHINGLES_VALUE");
  EXPECT_EQ(h.g->DocIdHDRTag, "DocID");
  EXPECT_EQ(h.g->MaxHTMSize, -1);
}

TEST(Settings, KeysIgnoreLetterCaseDefaultsAndDerivedFlags) {
  GostrinHarness h;
  ASSERT_EQ(h.Start({kNoMorph, "showzipfilename=False", "createzudfile=TRUE", "MaxHTMLen=5000",
                     "FIND_HEADER=TRUE", "BEG_HEADER_STR=<title>",
                     "END_HEADER_STR=", "SetDocId= true ", "DocIdHDRTag=Id"}),
            "SetDocId is TRUE but SQLReq is empty");
  GostrinHarness ok;
  ASSERT_EQ(
      ok.Start({kNoMorph, "showzipfilename=False", "createzudfile=TRUE", "MaxHTMLen=5000",
                "FIND_HEADER=TRUE", "BEG_HEADER_STR=<title>", "END_HEADER_STR=", "DocIdHDRTag=Id"}),
      "");
  EXPECT_FALSE(ok.g->ShowZIPFileName);
  EXPECT_TRUE(ok.g->CreatePreFile);  // forced by the ZUD mode
  EXPECT_EQ(ok.g->MaxHTMSize, 5000);
  EXPECT_FALSE(ok.g->NeedExtractTitle);  // no closing marker
  EXPECT_EQ(ok.g->DocIdHDRTag, "Id");
}

TEST(Settings, ZipLimits) {
  {
    GostrinHarness h;
    ASSERT_EQ(h.Start({kNoMorph, "MaxZipEntrySize= 1000 ", "MaxZipArchiveSize=0"}), "");
    EXPECT_EQ(core::DefaultMaxZipEntrySize(), 1000u);
    EXPECT_EQ(core::DefaultMaxZipArchiveSize(), 0u);
    EXPECT_EQ(core::TZipFile().MaxEntrySize, 1000u);
  }
  GostrinHarness h;
  ASSERT_EQ(h.Start({kNoMorph, "MaxZipEntrySize=-1"}), "");
  EXPECT_EQ(core::DefaultMaxZipEntrySize(), core::kDefaultMaxZipEntrySize);
  EXPECT_EQ(core::DefaultMaxZipArchiveSize(), core::kDefaultMaxZipArchiveSize);
}

TEST(Settings, Zones) {
  GostrinHarness h;
  ASSERT_EQ(h.Start({kNoMorph, "ZONE_3= Head ", "ZONE_HDRTAG_3=Title", "ZONE_2=Part",
                     "ZONE_TXTBEG_2=<p>", "ZONE_5=Body", "ZONE_TXTBEG_5=<b>", "ZONE_TXTEND_5=</b>",
                     "ZONE_15=Late", "ZONE_HDRTAG_15=X"}),
            "");
  ASSERT_EQ(h.g->Zones.Count(), 3);
  EXPECT_EQ(h.g->Zones[0], "");
  EXPECT_EQ(h.g->Zones[1], "Head");
  EXPECT_EQ(h.g->Zones.GetObjectAsInt(1), 1);
  EXPECT_EQ(h.g->ZoneVal1[1], "Title");
  EXPECT_EQ(h.g->Zones[2], "Body");
  EXPECT_EQ(h.g->Zones.GetObjectAsInt(2), 2);
  EXPECT_EQ(h.g->ZoneVal2[2], "</b>");
}

TEST(Settings, FactKindTableRowsStayAligned) {
  GostrinHarness h;
  ASSERT_EQ(h.Start({kNoMorph}), "");
  const auto& names = h.g->QAV_Names;
  EXPECT_EQ(names.Count(), 39);
  for (int i = 1; i < names.Count(); ++i) EXPECT_LT(names[i - 1], names[i]);
  auto row = [&](const std::string& n) {
    int i = -1;
    EXPECT_TRUE(names.Find(n, &i)) << n;
    return h.g->QAV_Values[i] + "|" + h.g->QAV_Values2[i];
  };
  EXPECT_EQ(row("SMTDOC"), "SMT_DOC|");
  EXPECT_EQ(row("ANLDOC"), "ANL_DOC|");
  EXPECT_EQ(row("FCT_PSS_2"), "FCT_PSS_2|FCT_PSS");
  EXPECT_EQ(row("FIO"), "FIO|");
}

TEST(Settings, HttpDocIdRefusedWithTheUserPartMasked) {
  GostrinHarness h;
  EXPECT_EQ(h.Start({kNoMorph, "SetHTTPDocId=http://bob:s3cret@ids.example/get?x=1"}),
            "Error HTTP text!");
  EXPECT_EQ(h.out.str(), "HTTPREQ:http://***@ids.example/get?x=1\nError: Error HTTP text!\n");
}

TEST(Settings, SecretsAreLeftOutOfDisplays) {
  core::TStringList ini;
  ini.SetText("SQLHost=db\nSQLPass=hunter2\nmy_pwd = x\nApiSecret=y\nPLMCreate=TRUE\n");
  const std::string shown = SettingsForDisplay(ini);
  EXPECT_EQ(shown, "SQLHost=db\r\nSQLPass=\r\nmy_pwd =\r\nApiSecret=\r\nPLMCreate=TRUE\r\n");
  EXPECT_EQ(MaskUrlUser("https://h/x@y"), "https://h/x@y");
  EXPECT_EQ(MaskUrlUser("u@host"), "***@host");
}

TEST(Settings, ThematicFlagsWithoutTheLibraryRefuseTheStart) {
  for (const char* flag : {"CIFCreate=TRUE", "ALDCreate=TRUE", "PODCreate=TRUE"}) {
    SCOPED_TRACE(flag);
    GostrinHarness h;
    EXPECT_NE(h.Start({kNoMorph, flag}), "");
    EXPECT_NE(h.out.str().find("Error: DLL"), std::string::npos) << h.out.str();
  }
}

TEST(Settings, AMissingLibraryThatTheSettingsSwitchOnStopsTheStart) {
  GostrinHarness facts;
  EXPECT_EQ(facts.Start({kNoMorph, "FCTCreate=TRUE"}), "Error open QAV vocs!!!");
  EXPECT_EQ(facts.out.str(),
            "Warning: thematic analysis is off (CIFCreate, ALDCreate): fact extraction gets no "
            "thematic result\n"
            "Open QAV Vocs...Error!\nError open QAV vocs!!!\nQav close vocs...\nOK\n"
            "Error: Error open QAV vocs!!!\n");
  // Shingles, text style and the lemma converter stop it too: a run that
  // went on would leave every document without what they give.
  const struct {
    const char* flag;
    std::string error;
  } cases[] = {
      {"SHLCreate=TRUE", Cp("Ошибка открытия словарей анализа шинглов. ")},
      {"MSTCreate=TRUE", Cp("Ошибка открытия словарей анализа стиля текста. ")},
      {"LMCreate=TRUE", Cp("DLL не найдена: ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    GostrinHarness h;
    EXPECT_EQ(h.Start({kNoMorph, c.flag}).rfind(c.error, 0), 0u) << h.out.str();
    EXPECT_NE(h.out.str().find("Error: " + c.error), std::string::npos) << h.out.str();
  }
}

// A database behind the interface: records what it was asked.
class FakeSql : public TSqlConnection {
 public:
  explicit FakeSql(std::string* log, bool fail_open = false) : log_(log), fail_open_(fail_open) {}
  void Open(const TSqlLogin& login) override {
    *log_ += "open " + login.Host + " " + login.User + " " + login.Database +
             (login.RequireEncryption ? " require" : " request") + ";";
    if (fail_open_) throw core::Exception("Login failed");
  }
  std::optional<std::string> QueryFirstColumn(const std::string& sql) override {
    *log_ += sql + ";";
    return std::nullopt;
  }

 private:
  std::string* log_;
  bool fail_open_;
};

TEST(Settings, DatabaseConnectionOpenedAtStart) {
  std::string log;
  TGostrinEnv env;
  env.SqlFactory = [&log] { return std::make_unique<FakeSql>(&log); };
  GostrinHarness h;
  ASSERT_EQ(h.Start({kNoMorph, "SetDocId=TRUE", "SQLReq= select id from d where f='$filename$' ",
                     "SQLHost=db:1433", "SQLUser=u", "SQLDB=docs", "SQLPass=pw", "ClassId=7",
                     "SQLEncryption=require"},
                    env),
            "");
  EXPECT_EQ(log, "open db:1433 u docs require;");
  EXPECT_EQ(h.g->SetDocIdReq, "select id from d where f='$filename$'");
  EXPECT_EQ(h.g->ClassId, "7");
  EXPECT_EQ(h.out.str().find("pw"), std::string::npos);
}

TEST(Settings, DatabaseFailureStopsTheStartOnOneLine) {
  std::string log;
  TGostrinEnv env;
  env.SqlFactory = [&log] { return std::make_unique<FakeSql>(&log, true); };
  GostrinHarness h;
  EXPECT_EQ(h.Start({kNoMorph, "SetDocId=TRUE", "SQLReq=select 1 where a='$filename$'"}, env),
            "Login failed");
  EXPECT_EQ(h.out.str(), "SQL Connect error: Login failedError: Login failed\n");
}

TEST(Settings, UnsafeSqlTemplateRefusedBeforeConnecting) {
  std::string log;
  TGostrinEnv env;
  env.SqlFactory = [&log] { return std::make_unique<FakeSql>(&log); };
  GostrinHarness h;
  EXPECT_NE(h.Start({kNoMorph, "SetDocId=TRUE", "SQLReq=select id from d where f=$filename$"}, env),
            "");
  EXPECT_EQ(log, "");
}

// A port on 127.0.0.1 that nothing listens on: bound, then closed again.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(Settings, RealClientReportsAClosedPort) {
  const int port = ClosedPort();
  ASSERT_GT(port, 0);
  GostrinHarness h;
  const std::string error =
      h.Start({kNoMorph, "SetDocId=TRUE", "SQLReq=select id from d where f='$filename$'",
               "SQLHost=127.0.0.1:" + std::to_string(port), "SQLUser=sa", "SQLPass=pw"});
  EXPECT_NE(error, "");
  EXPECT_EQ(h.out.str().rfind("SQL Connect error: ", 0), 0u) << h.out.str();
  EXPECT_NE(h.out.str().find("Error: "), std::string::npos);
  EXPECT_EQ(h.out.str().find("pw"), std::string::npos);
}

TEST(SqlTemplate, PlaceholdersMustBeQuoted) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"select id from d where f='$filename$' and c='$class_id$'", true},
      {"select id from d where f='x$filename$y'", true},
      {"select id from d where f=$filename$", false},
      {"select id from d where f='a''$filename$'", true},
      {"select id from d where f='a'''$filename$", false},
      {"select id from d where c=$class_id$", false},
      {"select id from d where f='$filename$", false},
      {"select 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool ok = true;
    try {
      TSqlTemplate t(c.text);
    } catch (const core::Exception&) {
      ok = false;
    }
    EXPECT_EQ(ok, c.ok);
  }
}

TEST(SqlTemplate, ValuesStayInsideTheirLiteral) {
  const TSqlTemplate t("select id from d where f='$filename$' and c='$class_id$'");
  EXPECT_EQ(t.Fill("O'BRIEN", "7"), "select id from d where f='O''BRIEN' and c='7'");
  EXPECT_EQ(t.Fill("x' or '1'='1", "$filename$"),
            "select id from d where f='x'' or ''1''=''1' and c='$filename$'");
  EXPECT_THROW(t.Fill(std::string("a\0b", 3), "1"), core::Exception);
  EXPECT_THROW(t.Fill("a\nb", "1"), core::Exception);
  EXPECT_THROW(t.Fill("a", "1\x1f"), core::Exception);
}

}  // namespace
}  // namespace pipeline
