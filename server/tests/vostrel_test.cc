// The server object's settings: which file it reads, the overrides of the
// command line, "-save_config", and how each server key is read.
#include "server/vostrel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.h"
#include "core/testing/temp_dir.h"

namespace server {
namespace {

namespace fs = std::filesystem;
using core::testing::ReadFile;
using core::testing::TempDir;

class VostrelSettings : public ::testing::Test {
 protected:
  std::string Prog() const { return tmp_ / "bin/VostrelCns2"; }
  void Ini(const std::string& text, const std::string& name = "bin/Vostrel.ini") {
    tmp_.Write(name, text);
  }
  std::unique_ptr<TVostrel> Make(const std::vector<std::string>& args = {}) {
    return std::make_unique<TVostrel>(args, Prog());
  }
  TempDir tmp_;
};

TEST_F(VostrelSettings, NoSettingsFile) {
  fs::create_directories(tmp_ / "bin");
  try {
    Make({"-ini", tmp_ / "other.ini"});
    FAIL() << "no exception";
  } catch (const core::Exception& e) {
    EXPECT_STREQ("Ini-file not found!", e.what());
  }
  // A missing "-ini" file falls back to "Vostrel.ini" beside the program.
  Ini("Port=7\n");
  EXPECT_EQ(7, Make({"-INI", tmp_ / "other.ini"})->Port);
  // The program's own name with ".ini" goes before "Vostrel.ini".
  Ini("Port=8\n", "bin/VostrelCns2.ini");
  EXPECT_EQ(8, Make()->Port);
  Ini("Port=9\n", "given.ini");
  {
    // A relative "-ini" name is kept as an absolute path.
    const fs::path was = fs::current_path();
    fs::current_path(tmp_.path());
    auto rel = Make({"-ini", "given.ini"});
    fs::current_path(was);
    EXPECT_EQ(tmp_ / "given.ini", rel->IniFN);
  }
  auto v = Make({"-ini", tmp_ / "nope.ini", "-ini", tmp_ / "given.ini"});
  EXPECT_EQ(9, v->Port);
  EXPECT_EQ(tmp_ / "given.ini", v->IniFN);
}

TEST_F(VostrelSettings, BadAndDefaultValues) {
  struct Case {
    std::string ini;
    std::string expect;
  };
  auto describe = [](const TVostrel& v) {
    return std::to_string(v.Port) + " " + std::to_string(v.ThreadCount) + " " +
           std::to_string(v.MaxDocCount) + " " + v.BaseUrl() + " " + v.BaseProtocol() +
           (v.FOpenOnlyOneOnIndex ? " one" : "") +
           (v.FOpenOnlyOneOnIndexWithCloseOld ? " close-old" : "") +
           (v.NeedSearchPort ? " search" : "") + (v.Authentification ? " auth" : "") + " " +
           std::to_string(v.FNearAlpha);
  };
  fs::create_directories(tmp_ / "bin/certs");
  const Case cases[] = {
      {"", "1414 1 100 / http 0.100000"},
      {"Port=abc\nThreadCount=x\nMaxDocCount=\n", "1414 1 100 / http 0.100000"},
      {"port= 8080 \nThreadCount=0\nBaseUrl=   \n", "8080 1 100 / http 0.100000"},
      {"Port=1\nPort=2\nThreadCount=3\nBaseUrl=/s/ \nNearAlpha=0,5\n",
       "1 3 100 /s/  http 0.500000"},
      {"SSLPath=/no/such/folder\nAuth=true\n", "1414 1 100 / http auth 0.100000"},
      {"SSLPath=certs\nNeedSearchPort=TRUE\n", "1414 1 100 / https search 0.100000"},
      {"OpenOnlyOneOnIndexWithCloseOld=true\n", "1414 1 100 / http one close-old 0.100000"},
      {"OpenOnlyOneOnIndex=yes\nNearAlpha=x\n", "1414 1 100 / http 0.100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    Ini(c.ini);
    EXPECT_EQ(c.expect, describe(*Make()));
  }
  Ini("NearAlpha=0\nTfIdfAlpha=0.0\n");
  try {
    Make();
    FAIL() << "weights summing to 0 accepted";
  } catch (const core::Exception& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("NearAlpha + TfIdfAlpha"));
  }
}

TEST_F(VostrelSettings, OverridesAndSaveConfig) {
  Ini("; comment\n[main]\nPORT=1\nIndexName=X\nPort=2\n");
  auto v =
      Make({"-port", " 8080 ", "-save_config", "-base_url", "/b/", "-fsp", "/f", "-index_dir"});
  EXPECT_EQ(8080, v->Port);
  EXPECT_EQ("/b/", v->BaseUrl());
  EXPECT_EQ("/f", v->IniSL.Values("FeatSyncPath"));
  // The first Port line is replaced, every other line kept in order; the
  // option in the last position is ignored.
  EXPECT_EQ("; comment\n[main]\nPort=8080\nIndexName=X\nPort=2\nBaseUrl=/b/\nFeatSyncPath=/f\n",
            ReadFile(tmp_ / "bin/Vostrel.ini"));
  EXPECT_TRUE(fs::is_empty(tmp_ / "bin") == false);
  for (const auto& e : fs::directory_iterator(tmp_ / "bin"))
    EXPECT_EQ("Vostrel.ini", e.path().filename().string()) << "temporary file left behind";
  // Without "-save_config" the file stays as it is.
  Make({"-PORT", "9"});
  EXPECT_NE(std::string::npos, ReadFile(tmp_ / "bin/Vostrel.ini").find("Port=8080"));
}

TEST_F(VostrelSettings, IndexFolderNamesAndInfoLines) {
  fs::create_directories(tmp_ / "bin/DATA");
  Ini("IndexFolder=/data/\n");
  auto v = Make();
  EXPECT_EQ(tmp_ / "bin/DATA", v->IndexFolder);
  EXPECT_EQ(tmp_ / "bin/DATA", v->IndexName);
  // A relative folder is taken from the working folder and made absolute.
  const fs::path was = fs::current_path();
  fs::current_path(tmp_.path());
  Ini("IndexFolder=bin/DATA\n");
  v = Make();
  fs::current_path(was);
  EXPECT_EQ(tmp_ / "bin/DATA", v->IndexFolder);
  Ini("IndexFolder=/\nIndexName=Coll\n");
  v = Make();
  EXPECT_EQ(tmp_ / "bin/", v->IndexFolder);
  EXPECT_EQ("Coll", v->IndexName);
  Ini("IndexFolder=" + (tmp_ / "missing") + "\nPort=77\nBaseUrl=/x/\n");
  v = Make();
  EXPECT_EQ("", v->IndexFolder);
  EXPECT_EQ("KEX=localhost:77\nPID=" + std::to_string(getpid()) +
                "\nBaseUrl=/x/\nINI=" + (tmp_ / "bin/Vostrel.ini") + "\n",
            v->InfoSL.Text());
}

// A server reached from other machines: its registrations name the public
// host, and the hosts it trusts may send service actions without a login.
TEST_F(VostrelSettings, PublicHostAndTrustedServiceHosts) {
  Ini("IndexFolder=/\nPort=77\nPublicHost=srv-2.example\n"
      "ServiceTrustedHosts=10.1.2.3, 192.168.5.0/24,fd00::7\n");
  auto v = Make();
  EXPECT_EQ(0u, v->InfoSL.Text().find("KEX=srv-2.example:77\n"));
  const struct {
    const char* ip;
    bool trusted;
  } cases[] = {{"10.1.2.3", true},     {"::ffff:10.1.2.3", true},
               {"10.1.2.4", false},    {"192.168.5.200", true},
               {"192.168.6.1", false}, {"FD00::7", true},
               {"fd00::8", false},     {"", false}};
  for (const auto& c : cases) EXPECT_EQ(c.trusted, v->IsServiceTrustedHost(c.ip)) << c.ip;
  Ini("IndexFolder=/\nPublicHost=a b\n");
  EXPECT_THROW(Make(), core::Exception);
}

TEST_F(VostrelSettings, LogFiles) {
  Ini("LogFile=auto\n");
  auto v = Make();
  EXPECT_EQ(0u, v->LogFN.find(tmp_ / "bin/Log/Vrask"));
  EXPECT_EQ(tmp_.path().size() + 14 + 18 + 4, v->LogFN.size());
  EXPECT_TRUE(v->OpenLogFile());
  v->WriteLog("first\x01line", true);
  v->CloseLogFile();
  EXPECT_NE(std::string::npos, ReadFile(v->LogFN).find("first line\n"));

  Ini("LogFile=logs.txt\n");
  EXPECT_EQ(tmp_ / "bin/logs.txt", Make()->LogFN);
  // A log folder that cannot be written: the server runs without the file.
  tmp_.Write("plain", "");
  Ini("LogFile=" + (tmp_ / "plain/x.log") + "\n");
  v = Make();
  EXPECT_FALSE(v->OpenLogFile());
  v->WriteLog("still written to standard output", false);
}

}  // namespace
}  // namespace server
