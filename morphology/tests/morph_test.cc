/*
 * Checks the CMorph engine at four points: option parsing, dictionary loading, output for empty
 * input, and independence from the host's locale. Option cases mostly go through Configure, which
 * returns the stderr text and the rendered help, and then read the settings from the engine's
 * public fields and the variables map. The loading case compares the complete stderr text, so the
 * order in which files are opened is part of what it fixes. The locale case renders one hand-made
 * document before and after a change of process-wide state and restores that state before
 * comparing the two.
 */
#include "morphology/morph.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>

#include "core/cp1251.h"
#include "morphology/tests/dictionary_fixture.h"

namespace morphology {
namespace {

namespace po = boost::program_options;
using core::testing::TempDir;

struct ConfigResult {
  std::string errors;
  std::string help;
};

// Puts a program name first, because option parsing takes argv[0] as the command. The pointers in
// argv refer to the strings of args, a by-value parameter that outlives the config call. An
// exception from config would skip GetCapturedStderr and leave the capture open, so
// MalformedConfigFileThrows calls config directly.
ConfigResult Configure(CMorph& morph, std::vector<std::string> args, po::variables_map& vm) {
  std::vector<const char*> argv = {"morph"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  po::options_description visible;
  ::testing::internal::CaptureStderr();
  morph.config(static_cast<int>(argv.size()), argv.data(), vm, visible);
  ConfigResult r;
  r.errors = ::testing::internal::GetCapturedStderr();
  std::ostringstream help;
  help << visible;
  r.help = help.str();
  return r;
}

TEST(MorphConfigTest, DefaultsWithoutConfigFile) {
  TempDir dir;
  CMorph morph;
  po::variables_map vm;
  // With just the folder given, the config path becomes morph.cfg inside it. Its absence is a
  // warning and the built-in defaults below apply.
  ConfigResult r = Configure(morph, {"--vocs=" + dir.path()}, vm);
  EXPECT_EQ("Warning; can not open config file: " + dir.path() + "/morph.cfg\n", r.errors);
  EXPECT_EQ(dir.path(), morph.vocsDir);
  EXPECT_EQ(1.0, morph.postmorph.pmThreshold1);
  EXPECT_EQ(0.5, morph.postmorph.pmThreshold2);
  EXPECT_EQ(2, morph.postmorph.pmNumber1);
  EXPECT_EQ(1, morph.postmorph.pmNumber2);
  EXPECT_EQ(3, morph.shortLength);
  EXPECT_EQ(6, morph.shortLengthConsonant);
  EXPECT_FALSE(morph.debug);
}

TEST(MorphConfigTest, ConfigFileInTheVocsFolderAndCommandLinePrecedence) {
  TempDir dir;
  // These values differ from the defaults, for example 4 against 3 for the short length, so a
  // setting that was not read would show.
  dir.Write("morph.cfg",
            "pm-threshold1=0.75\npm-number1=7\nm-short-length=4\ndebug=1\n"
            "m-short-length-consonant=9\n");
  CMorph morph;
  po::variables_map vm;
  // pm-number1 is 7 in the file and 5 here. The two arguments without an option name are gathered,
  // in order, under input-file.
  ConfigResult r = Configure(morph, {"-v", dir.path(), "--pm-number1=5", "a.txt", "b.txt"}, vm);
  EXPECT_EQ("", r.errors);
  EXPECT_EQ(0.75, morph.postmorph.pmThreshold1);
  EXPECT_EQ(5, morph.postmorph.pmNumber1);  // the command line wins
  EXPECT_EQ(4, morph.shortLength);
  EXPECT_EQ(9, morph.shortLengthConsonant);
  EXPECT_FALSE(morph.debug);  // only the tool acts on it
  EXPECT_TRUE(vm.count("debug"));
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}),
            vm["input-file"].as<std::vector<std::string>>());
}

TEST(MorphConfigTest, MalformedConfigFileThrows) {
  TempDir dir;
  dir.Write("morph.cfg", "no-such-option=1\n");
  CMorph morph;
  po::variables_map vm;
  // Unlike an absent file, which gives a warning, a file that exists but names an unknown option
  // makes config throw.
  const std::string arg = "--config=" + dir.path() + "/morph.cfg";
  const char* argv[] = {"morph", arg.c_str()};
  po::options_description visible;
  EXPECT_THROW(morph.config(2, argv, vm, visible), po::error);
}

TEST(MorphConfigTest, HelpShowsGenericAndConfigurationGroups) {
  CMorph morph;
  po::variables_map vm;
  ConfigResult r = Configure(morph, {"--config=/nonexistent/morph.cfg"}, vm);
  EXPECT_NE(std::string::npos, r.help.find("Generic options:\n"));
  EXPECT_NE(std::string::npos, r.help.find("Configuration:\n"));
  // The trailing space keeps a longer option name such as input-file-list from matching.
  EXPECT_EQ(std::string::npos, r.help.find("input-file "));
  EXPECT_EQ(std::string::npos, r.help.find("Hidden"));
  std::istringstream lines(r.help);
  std::string line;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 80u);
  }
  EXPECT_NE(std::string::npos, r.help.find("  -h [ --help ]"));
  const size_t at = r.help.find("produce help message");
  ASSERT_NE(std::string::npos, at);
  // The subtraction of one leaves out the newline itself: a newline at 99 and the text at 140 give
  // 40 columns.
  EXPECT_EQ(40u, at - r.help.rfind('\n', at) - 1);  // 40 columns before it
  EXPECT_NE(std::string::npos, r.help.find("[vocs]/morph.cfg"));
}

TEST(MorphLoadTest, DataFilesInOrder) {
  TempDir dir;
  testing::WriteSmallDictionary(dir);
  const std::string p = dir.path();
  // The flags choose which statistics file is opened: mistat.txt by default, mistat_debug.txt with
  // debug, and sentstat.txt instead of both when buildStat and mlOutput are set.
  struct Case {
    bool buildStat, debug, mlOutput;
    std::string stats;
  } cases[] = {
      {false, false, false, "Error opening file: " + p + "/etc/mistat.txt\n"},
      {false, true, false, "Error opening file: " + p + "/etc/mistat_debug.txt\n"},
      {true, false, true, "Error opening file: " + p + "/etc/sentstat.txt\n"},
  };
  for (const Case& c : cases) {
    CMorph morph;
    morph.buildStat = c.buildStat;
    morph.debug = c.debug;
    morph.mlOutput = c.mlOutput;
    morph.vocsDir = p;
    ::testing::internal::CaptureStderr();
    morph.LoadVocs("");
    // Comparing the whole text makes an extra message or a changed order fail. The last message
    // has its own wording and spelling, which must be kept exactly.
    EXPECT_EQ("Error opening file: " + p +
                  "/gra/TAGS.DIC\n"
                  "Error opening file: " +
                  p +
                  "/gra/misprint.voc\n"
                  "Error opening file: " +
                  p +
                  "/gra/sym.voc\n"
                  "Error opening file: " +
                  p + "/gra/short.dic\n" + c.stats + "Error opening file: " + p +
                  "/ru/OBOR.dic\n"
                  "Error opening file: " +
                  p +
                  "/etc/highlight_tags.txt\n"
                  "Error occured opening file: " +
                  p + "/etc/user.txt\n",
              ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(morph.vocabularyManager.ruBig.HasRoot());
  }
}

TEST(MorphRunTest, ProcessFileAlwaysWritesTheFirstLine) {
  CMorph morph;
  unsigned length = 0;
  // The buffer belongs to the caller, who releases it with std::free. The length does not count
  // the terminating zero.
  char* plm = morph.processFile("", &length);
  ASSERT_NE(nullptr, plm);
  EXPECT_EQ(CPlmWriter::FirstLine(), std::string(plm, length));
  EXPECT_EQ('\0', plm[length]);
  std::free(plm);

  std::istringstream in("");
  std::ostringstream out, sts;
  morph.ProcessFile(in, out, &sts);
  EXPECT_EQ(CPlmWriter::FirstLine(), out.str());
  EXPECT_EQ("", sts.str());
}

// A host may run in any locale: the engine's bytes must not change and the
// process locale must stay as the host set it.
TEST(MorphLocaleTest, HostLocaleChangesNothing) {
  // Grouping strings hold sizes as character codes, so "\3" means groups of three digits, not the
  // character 3, and the last size repeats: 12345678 becomes 12'345'678.
  struct Grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return '\''; }
    std::string do_grouping() const override { return "\3"; }
    char do_decimal_point() const override { return ','; }
  };
  SCompound t;
  t.text = "x";
  t.kind = kKindNumber;
  // Both numbers have at least four digits, so a stream that groups would alter each of them.
  t.offset = 12345678;
  t.sourceLength = 1234;
  CMorph morph;
  std::vector<SCompound> doc = {SCompound(), t, SCompound()};
  doc[0].kind = kKindSentenceBegin;
  doc[2].kind = kKindSentenceEnd;
  auto render = [&] {
    std::ostringstream plm, sts;
    morph.plmWriter.saveDocumentToStream(plm, doc);
    morph.plmWriter.saveStsToStream(sts, doc);
    return plm.str() + sts.str();
  };
  const std::string classic = render();
  EXPECT_NE(std::string::npos, classic.find("1 12345678 1234 "));

  // A default-constructed locale is a copy of the current global one, kept for the restore below.
  const std::locale before;
  const char* name = std::setlocale(LC_ALL, "ru_RU.UTF-8");
  // Neither named locale need be installed; the grouping facet set next works without them.
  if (name == nullptr) name = std::setlocale(LC_ALL, "C.UTF-8");
  // The new locale owns the facet and deletes it with its last reference.
  std::locale::global(std::locale(std::locale::classic(), new Grouping));
  const std::string host = render();
  // A stream takes the global locale when it is constructed, so the probe has to be made after the
  // change.
  std::ostringstream probe;
  probe << 12345678;
  EXPECT_EQ("12'345'678", probe.str());  // the host's streams do group
  std::locale::global(before);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(classic, host);
}

}  // namespace
}  // namespace morphology
