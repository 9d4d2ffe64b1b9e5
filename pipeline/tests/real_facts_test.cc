// The pipeline program with the real fact-extraction library: Tolvask, run
// as a user runs it over a folder of archives, binds the real morph.so and
// the real libqav.so over the vocabulary folder the setup writes
// (VOSTREL_QAV_VOCAB) and writes the facts of Russian news text into the
// fact archives and the pre-index text. Skipped without the dictionaries or
// that folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/testing/temp_dir.h"
#include "pipeline/tests/zip_fixture.h"

extern char** environ;

namespace pipeline {
namespace {

namespace fs = std::filesystem;
using core::Cp;
using core::testing::TempDir;
using testing::ReadZip;
using testing::WriteZip;

// Two news items written for this test (no vocabulary or gold set holds
// them): persons with first names, an organisation, dates, a place.
const char* const kNews[] = {
    "<html><body><p>Вчера в Новосибирске губернатор области Андрей Травников встретился с "
    "ректором Новосибирского государственного университета Михаилом Федоруком. Стороны "
    "обсудили строительство нового кампуса, которое должно завершиться 1 сентября 2026 "
    "года.</p></body></html>",
    "<html><body><p>Компания Яндекс 15 марта 2024 года открыла в Казани новый офис. Директор "
    "филиала Елена Смирнова рассказала, что в нём будут работать более трёхсот человек.</p>"
    "</body></html>",
};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

int RunTolvask(const std::string& exe, const std::string& folder, const std::string& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(folder.c_str()),
                             nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RealFactLibrary, TolvaskWritesTheFactsOfNewsText) {
  const std::string dicts = Env("VOSTREL_DICTS"), vocab = Env("VOSTREL_QAV_VOCAB");
  if (dicts.empty() || !fs::exists(dicts + "/ru/big.bin") || vocab.empty() || !fs::exists(vocab))
    GTEST_SKIP() << "needs VOSTREL_DICTS and the vocabulary folder VOSTREL_QAV_VOCAB";
  TempDir prog, data;
  const std::string exe = prog / "Tolvask";
  fs::copy_file(TOLVASK_EXE, exe);
  // The library and its vocabulary are named relative to the program's
  // folder, as an installation lays them out.
  fs::create_directory_symlink(QAV_SO_DIR, prog / "qav");
  fs::create_directory_symlink(vocab, prog / "qavvocs");
  prog.Write("Tolvask.ini", std::string("PLMCreate=TRUE\nPRECreate=TRUE\n") +
                                "MorphDLLPath=" + MORPH_SO_DIR + "\nMorphVocsPath=" + dicts +
                                "\nQAV_DLLPath=qav\nQAV_DicPath=qavvocs\n"
                                "FIOCreate=TRUE\nORGCreate=TRUE\nDATECreate=TRUE\n"
                                "GEOCreate=TRUE\nFCTCreate=TRUE\n");
  WriteZip(data / "1htm.zip", {{"a.htm", Cp(kNews[0])}, {"b.htm", Cp(kNews[1])}});
  const std::string log = prog / "tolvask.log";
  ASSERT_EQ(RunTolvask(exe, data.path(), log), 0) << core::testing::ReadFile(log);
  const std::string out = core::testing::ReadFile(log);
  EXPECT_NE(out.find("Open QAV Vocs..."), std::string::npos) << out;
  EXPECT_EQ(out.find("Error open QAV vocs"), std::string::npos) << out;
  EXPECT_NE(out.find("1htm.zip - Zip OK [2 files]"), std::string::npos) << out;
  EXPECT_EQ(out.find("(code -"), std::string::npos) << out;  // no negative answer

  const auto fio = ReadZip(data / "1fio.zip");
  ASSERT_EQ(testing::Names(fio), "a.fio b.fio ");
  const auto pre = ReadZip(data / "1pre.zip");
  ASSERT_EQ(pre.size(), 2u);
  // What a reader finds in the two items: the persons named in the
  // nominative with their posts, the organisations, the places, the dates
  // ("вчера" is the day before the archive's date, 2015-03-05).
  struct Want {
    size_t doc;
    const char* line;  // a pre-index line holds it (UTF-8)
  } wants[] = {
      {0, "\tFIO\tАНДРЕЙ ТРАВНИКОВ\t"},
      {0, "\tPSS\tГУБЕРНАТОР\t"},
      {0, "\tPSS\tРЕКТОР\t"},
      {0, "\tORG\tНОВОСИБИРСКИЙ ГОСУДАРСТВЕННЫЙ УНИВЕРСИТЕТ\t"},
      {0, "\tREG\tНОВОСИБИРСК\t"},
      {0, "\tDATE\t2015-03-04@2015-03-04\t"},
      {0, "\tDATE\t2026-09-01@2026-09-01\t"},
      {1, "\tFIO\tЕЛЕНА СМИРНОВА\t"},
      {1, "\tORG\tЯНДЕКС\t"},
      {1, "\tREG\tКАЗАНЬ\t"},
      {1, "\tDATE\t2024-03-15@2024-03-15\t"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.line);
    EXPECT_NE(pre[w.doc].text.find(Cp(w.line)), std::string::npos)
        << core::AnsiToUtf8(pre[w.doc].text);
  }
}

}  // namespace
}  // namespace pipeline
