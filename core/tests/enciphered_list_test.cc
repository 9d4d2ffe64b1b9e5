/*
 * Tests the loading of string lists that may be enciphered with a phrase. The concepts list
 * decides the mode: its lines must look like integers once deciphered, and if they do not, the
 * loader prints a message and tries the file as plain text. The outcome stays in the loader and
 * governs the lists read after it, so the tests load the concepts list first.
 */
#include "core/enciphered_list.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cp1251.h"
#include "core/des_cts.h"
#include "core/errors.h"
#include "core/testing/temp_dir.h"

namespace core {
namespace {

// Any phrase serves the tests; the vocabularies' own comes from settings.
constexpr const char* kPhrase = "TestPhrase";

std::string Enciphered(const std::string& text) { return TDesCts(kPhrase).Encipher(text); }

TEST(EncipheredList, EncipheredFolder) {
  core::testing::TempDir dir;
  const std::string concepts =
      dir.Write("Concepts.lst", Enciphered("1\r\n2\r\n" + Cp("3 ДОМ") + "\r\n"));
  const std::string other =
      dir.Write("TextEntr.lst", Enciphered(Cp("ДОМ") + "\r\n" + Cp("ЛЕС") + "\r\n"));
  TEncipheredListLoader loader(true, kPhrase);
  // The third line is no integer, but the check reads lines as whole
  // integers only up to the eleventh; "3 ДОМ" fails it.
  ::testing::internal::CaptureStdout();
  // Both attempts fail: the deciphered text has a line that is no integer, and the cipher bytes
  // read as plain text are no integers either.
  EXPECT_THROW(loader.LoadList(concepts), Exception);
  ::testing::internal::GetCapturedStdout();

  // Written to the same path as before, so the name in concepts now leads to the good contents.
  dir.Write("Concepts.lst", Enciphered("1\r\n2\r\n\r\n3\r\n"));
  TEncipheredListLoader good(true, kPhrase);
  const TStringList c = good.LoadList(concepts);
  // The empty third line is kept as an item, though the check passes over it, so "3" stands at
  // index 3.
  ASSERT_EQ(c.Count(), 4);
  EXPECT_EQ(c[3], "3");
  EXPECT_TRUE(good.Enciphered());
  const TStringList t = good.LoadList(other);
  ASSERT_EQ(t.Count(), 2);
  EXPECT_EQ(t[1], Cp("ЛЕС"));
}

TEST(EncipheredList, PlainFolderFallsBackOnce) {
  core::testing::TempDir dir;
  // The name differs in case from the one in the other tests and is still taken for the concepts
  // list.
  const std::string concepts = dir.Write("concepts.LST", "1\r\n2\r\n");
  const std::string other = dir.Write("TextEntr.lst", Cp("ДОМ") + "\r\n");
  TEncipheredListLoader loader(true, kPhrase);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(loader.LoadList(concepts).Count(), 2);
  EXPECT_EQ(loader.LoadList(other)[0], Cp("ДОМ"));
  // Two lists were loaded but the message came once: after the first fallback the second list is
  // read as plain text at once.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            Cp("Не возможно открыть словари, возможно они не закодированы! Попытка открыть без "
               "раскодирования...") +
                "\n");
  EXPECT_FALSE(loader.Enciphered());
}

TEST(EncipheredList, ConceptsCheck) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  std::string elevenThenText;
  // Lines "0" to "10" fill the eleven places the check looks at, so the text on the twelfth line
  // goes unseen.
  for (int i = 0; i < 11; ++i) elevenThenText += std::to_string(i) + "\r\n";
  elevenThenText += "text\r\n";
  const Case cases[] = {
      {"eleven integers then text", elevenThenText, true},
      {"failed conversion marker", "-76543218\r\n1\r\n", false},
      {"text first", "x\r\n", false},
      {"empty lines passed over", "\r\n5\r\n", true},
      {"empty list", "", true},
  };
  // The marker row is an integer in form and is refused for its value alone. An empty list has no
  // line to refuse and passes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(ConceptsListLooksValid(list), c.valid);
  }
}

TEST(EncipheredList, Failures) {
  core::testing::TempDir dir;
  TEncipheredListLoader loader(true, kPhrase);
  try {
    // A missing file is reported as such, with its path, and does not lead to a second attempt as
    // plain text.
    loader.LoadList(dir / "Concepts.lst");
    ADD_FAILURE() << "no exception";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), Cp("Ошибка загрузки словарей! Не найден файл индексов: ") +
                                         "\r\n\"" + dir / "Concepts.lst" + "\"");
  }
  // Neither enciphered nor plain integers.
  dir.Write("Concepts.lst", "abc\r\n");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(loader.LoadList(dir / "Concepts.lst"), Exception);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                Cp("Файлы не являются индексами тематического анализа!")),
            std::string::npos);
  // Plain reading stays the default.
  TEncipheredListLoader plain(false, "");
  // The letters load because only the concepts list has to consist of integers.
  dir.Write("x.lst", "a\r\nb\r\n");
  EXPECT_EQ(plain.LoadList(dir / "x.lst").Count(), 2);
}

}  // namespace
}  // namespace core
