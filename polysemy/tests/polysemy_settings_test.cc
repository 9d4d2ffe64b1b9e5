/*
 * Checks the settings parser against the shipped file and against copies of it with one or two
 * lines changed. Shipped loads the text, Replace edits a line, and the parser's status and values
 * are compared with what is expected.
 */
#include "polysemy/polysemy_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cp1251.h"
#include "core/file_util.h"

namespace polysemy {
namespace {

// A failed read is recorded as a test failure, yet the function still returns, and the parser then
// reports the missing keys.
std::string Shipped() {
  std::string bytes;
  EXPECT_TRUE(
      core::ReadWholeFile(std::string(VOSTREL_SOURCE_DIR) + "/polysemy/data/trivane.ini", bytes));
  return bytes;
}

// Swaps the whole line of a key, keeping its line break. An empty line leaves a blank one, which
// has no '=' and so makes the key missing. Key and line are given in the source encoding and
// converted by Cp, since the file's text is CP1251.
std::string Replace(std::string text, const std::string& key, const std::string& line) {
  const std::string k = core::Cp(key) + "=";
  const size_t at = text.find(k);
  EXPECT_NE(at, std::string::npos) << key;
  const size_t end = text.find("\r\n", at);
  return text.replace(at, end - at, line.empty() ? "" : core::Cp(line));
}

TEST(PolysemySettings, ShippedFileHasEveryKey) {
  EXPECT_EQ(PolysemySettingKeys().size(), 47u);
  TPolysemySettings s;
  std::string why;
  ASSERT_EQ(ParsePolysemySettings(Shipped(), s, why), TSettingsStatus::kOk) << why;
  // These numbers come from trivane.ini, so a change to that file's values has to be repeated
  // here.
  EXPECT_EQ(s.Window, 2);
  EXPECT_EQ(s.LocalDepth, 3);
  EXPECT_EQ(s.GlobalAThreshold, 20);
  EXPECT_EQ(s.LogBase, 2);
  EXPECT_EQ(s.LocalBendPrice(10, 20), 1);
  EXPECT_EQ(s.LocalBendPrice(20, 10), 1);  // smaller code first
  EXPECT_EQ(s.GlobalBendPrice(10, 50), 2);
  EXPECT_EQ(s.GlobalBendPrice(30, 30), 0);
  EXPECT_EQ(s.LocalBendPrice(0, 10), 0);  // not a relation code
  EXPECT_EQ(s.LocalBendPrice(10, 60), 0);
}

TEST(PolysemySettings, Values) {
  struct Case {
    const char* name;
    std::string key, line;
    TSettingsStatus status;
  };
  // Each case changes one line and leaves the other 46 keys valid, so the status can only come
  // from that line.
  const Case cases[] = {
      {"blanks around a value", "Величина окна", "Величина окна= 7 ", TSettingsStatus::kOk},
      {"name in another case", "Величина окна", "ВЕЛИЧИНА ОКНА=7", TSettingsStatus::kOk},
      {"missing logarithm base", "Основание логарифма (глобальный уровень)", "",
       TSettingsStatus::kBadValue},
      {"not an integer", "Величина окна", "Величина окна=7x", TSettingsStatus::kBadValue},
      {"empty value", "Величина окна", "Величина окна=", TSettingsStatus::kBadValue},
      {"missing bend key", "Цена перегиба 40,50 (глобальный уровень)", "",
       TSettingsStatus::kBadValue},
      {"polysemy price 0 dividing", "Цена многозначности (локальный уровень)",
       "Цена многозначности (локальный уровень)=0", TSettingsStatus::kBadValue},
      {"logarithm base 1", "Основание логарифма (глобальный уровень)",
       "Основание логарифма (глобальный уровень)=1", TSettingsStatus::kBadValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPolysemySettings s;
    std::string why;
    EXPECT_EQ(ParsePolysemySettings(Replace(Shipped(), c.key, c.line), s, why), c.status) << why;
    if (c.status == TSettingsStatus::kOk) {
      // Both accepted cases set the window to 7, while the shipped value is 2, so this shows that
      // the edited line was really read.
      EXPECT_EQ(s.Window, 7);
    }
  }
  // A zero polysemy price is fine when it is subtracted.
  TPolysemySettings s;
  std::string why;
  // Both lines have to change: a price of 0 is refused as long as the divisor setting is 0.
  const std::string subtract = Replace(Replace(Shipped(), "Цена многозначности (локальный уровень)",
                                               "Цена многозначности (локальный уровень)=0"),
                                       "Делитель/вычитаемое (локальный уровень)",
                                       "Делитель/вычитаемое (локальный уровень)=1");
  EXPECT_EQ(ParsePolysemySettings(subtract, s, why), TSettingsStatus::kOk) << why;
  EXPECT_EQ(ReadPolysemySettings("/nonexistent/trivane.ini", s, why),
            TSettingsStatus::kMissingFile);
}

}  // namespace
}  // namespace polysemy
