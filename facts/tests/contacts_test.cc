// Contacts over hand-made PLM texts in the morphology writer's layout:
// addresses after an introducing phrase and from a listed first word,
// telephone numbers and e-mail addresses, with the edge cases of each.
#include "facts/contacts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "dictionaries/text_entry_list.h"
#include "facts/tests/plm_tokens.h"

namespace {

using core::Cp;

using facts::testing::Plm;

class ContactsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new core::testing::TempDir();
    dir_->Write("Contacts/begadr.pcf", Cp("адрес\n"));
    dir_->Write("Contacts/minustel.pcf", Cp("рубль\n"));
    dir_->Write("Contacts/adr_parts.txt", Cp("УЛ\nДОМ\nУЛИЦА\n"));
    dir_->Write("Contacts/adr_parts_start.txt", Cp("УЛИЦА\n"));
    std::filesystem::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB",
                               *dir_ / "Contacts/AGRAMTAB.TAB");
    contacts_ = new facts::TContacts(*dir_ / "Contacts");
  }
  static void TearDownTestSuite() {
    delete contacts_;
    delete dir_;
  }

  // "group:text" per entry.
  static std::string Found(const std::vector<std::string>& Tokens) {
    const core::TPLMFile p = Plm(Tokens);
    dictionaries::TTextEntryList l;
    contacts_->ProcPLM(p, nullptr, nullptr, false, &l);
    std::string out;
    for (int32_t i = 0; i < l.Count(); ++i) {
      const auto e = l.GetItems(i);
      out += std::to_string(e.GroupId) + ":" + core::AnsiToUtf8(e.TEStr) + "\n";
    }
    return out;
  }

  static inline core::testing::TempDir* dir_ = nullptr;
  static inline facts::TContacts* contacts_ = nullptr;
};

TEST_F(ContactsTest, PhoneAndEmail) {
  EXPECT_EQ(Found({"W:Звоните", "s",     "p:+",    "n:7",      "s",    "p:(",    "n:495",
                   "p:)",       "s",     "n:123",  "d:-",      "n:45", "d:-",    "n:67",
                   "s",         "f:или", "s",      "w:пишите", "s",    "w:ivan", "p:.",
                   "w:petrov",  "p:@",   "w:mail", "p:.",      "w:ru", "s",      "p:."}),
            "131:+7(495)123-45-67\n132:ivan.petrov@mail.ru\n");
}

TEST_F(ContactsTest, NoPhoneNumbers) {
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
  } cases[] = {
      {"four digits", {"W:Код", "s", "n:1234"}},
      {"glued to a letter", {"W:Тел", "n:12345"}},
      {"more closing brackets", {"W:Тел", "s", "n:12345", "p:)"}},
      {"more opening brackets", {"W:Тел", "s", "n:123", "p:(", "n:45"}},
      {"too many separators",
       {"W:Тел", "s", "n:1", "s", "n:2", "s", "n:3", "s", "n:4", "s", "n:5"}},
      {"followed by a minus word", {"W:Цена", "s", "n:12345678", "s", "w:рублей:РУБЛЬ"}},
      // Numbers real text writes with the shape of a telephone number.
      {"one long number", {"W:Всего", "s", "n:123456789"}},
      {"a date written as one number", {"W:Версия", "s", "n:20110429"}},
      {"copyright years", {"p:(", "w:c", "p:)", "s", "n:1990", "d:-", "n:1997"}},
      {"years apart", {"W:Годы", "s", "n:2002", "s", "n:2003"}},
      {"a date", {"W:Выпуск", "s", "n:2022", "d:-", "n:10", "d:-", "n:08"}},
      {"an ISBN", {"w:ISBN", "s", "n:0", "d:-", "n:201", "d:-", "n:61633", "d:-", "n:5"}},
      {"an ISBN by its word",
       {"w:ISBN", "s", "n:5", "d:-", "n:93286", "d:-", "n:045", "d:-", "n:7"}},
      {"an ISBN by its check digit",
       {"W:Книга", "s", "n:1", "d:-", "n:56592", "d:-", "n:074", "d:-", "n:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Found(c.tokens), "");
  }
  // After an opening bracket the number counts; the bracket itself is not
  // collected.
  EXPECT_EQ(Found({"W:Тел", "p:[", "n:12345", "s", "p:(", "n:67", "p:)"}), "131:12345(67)\n");
  // An area code in brackets opens the number when its closing bracket
  // follows.
  EXPECT_EQ(
      Found({"W:Тел", "s", "p:(", "n:495", "p:)", "s", "n:123", "d:-", "n:45", "d:-", "n:67"}),
      "131:(495)123-45-67\n");
  // An opening bracket after the number opens what follows.
  EXPECT_EQ(Found({"W:Тел", "s", "p:+", "n:7", "s", "p:(", "n:8452", "p:)", "s", "n:23", "d:-",
                   "n:45", "d:-", "n:67", "s", "p:(", "W:Саратов", "p:)"}),
            "131:+7(8452)23-45-67\n");
  // Dashed groups that are neither years, a date nor an ISBN are dialled.
  EXPECT_EQ(
      Found({"W:Тел", "s", "n:8", "d:-", "n:800", "d:-", "n:555", "d:-", "n:35", "d:-", "n:35"}),
      "131:8-800-555-35-35\n");
}

TEST_F(ContactsTest, EmailTokenOfTheMorphology) {
  EXPECT_EQ(Found({"W:Пишите", "s", "e:bugs@debian.org", "s", "e:@x", "s", "e:x@"}),
            "132:bugs@debian.org\n");
}

TEST_F(ContactsTest, EmailTokensReadLikeTheirPieces) {
  // Outward from the "@", letters, digits, "_", "-" and "." only, as the
  // pieces around a lone "@" are collected (the tokens are the
  // morphology's, from manual pages and sed scripts).
  struct Case {
    const char* token;
    const char* want;
  } cases[] = {
      {"e:+@netgroup", ""},
      {"e:-@netgroup", "132:-@netgroup\n"},
      {"e:'s/@DEB", ""},
      {"e:spanish}@lists.debian.org", ""},
      {"e:x}user@host.ru}", "132:user@host.ru\n"},
      {"e:Иван_П@почта.рф", "132:Иван_П@почта.рф\n"},
      {"e:user@host.ru.", "132:user@host.ru\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(Found({"W:Пишите", "s", c.token}), c.want);
  }
  // Each side stops once it is longer than 230 characters.
  const std::string found =
      Found({"W:Пишите", "s", "e:" + std::string(300, 'a') + "@" + std::string(300, 'b')});
  EXPECT_EQ(found, "132:" + std::string(231, 'a') + "@" + std::string(231, 'b') + "\n");
}

TEST_F(ContactsTest, EmailEdges) {
  // The full stop after an address ends the sentence.
  EXPECT_EQ(Found({"W:Пишите", "s", "w:ivan", "p:@", "w:mail", "p:.", "w:ru", "p:.", "s", "W:Все"}),
            "132:ivan@mail.ru\n");
  EXPECT_EQ(Found({"W:Почта", "s", "p:@", "s", "w:x"}), "");
  EXPECT_EQ(Found({"p:@", "w:x"}), "");
  // A long run stops once the text passes 230 characters.
  std::vector<std::string> tokens = {"W:Почта", "s"};
  for (int i = 0; i < 200; ++i) {
    tokens.push_back("w:ab");
    tokens.push_back("p:.");
  }
  tokens.push_back("w:cd");
  tokens.push_back("p:@");
  tokens.push_back("w:host");
  const std::string found = Found(tokens);
  ASSERT_EQ(found.rfind("132:", 0), 0u) << found;
  EXPECT_GT(found.size(), 4u + 231 + 5);
  EXPECT_LT(found.size(), 4u + 234 + 6);
  EXPECT_EQ(found.substr(found.size() - 8), "cd@host\n");
}

TEST_F(ContactsTest, Addresses) {
  // After "адрес": the listed "ул" keeps its full stop; the final one ends it.
  EXPECT_EQ(Found({"W:Наш", "s", "w:адрес", "s", "p::", "s", "W:Москва", "p:,", "s", "w:ул", "p:.",
                   "s", "W:Тверская", "p:,", "s", "w:дом", "s", "n:5", "p:."}),
            "130:Москва, ул. Тверская, дом 5\n");
  // A single word is no address.
  EXPECT_EQ(Found({"w:адрес", "s", "W:Москва", "p:."}), "");
  // From a listed first word, with the preposition before it trimmed.
  EXPECT_EQ(Found({"W:Он", "s", "w:живет", "s", "f:на", "s", "w:улица", "s", "W:Ленина", "s", "n:7",
                   "p:.", "|", "W:Там", "s", "w:тихо"}),
            "130:улица Ленина 7\n");
}

TEST(ContactsVocabularyTest, CommittedFolder) {
  core::testing::TempDir dir;
  std::filesystem::copy(std::string(VOSTREL_SOURCE_DIR) + "/facts/vocab/Contacts", dir / "C");
  std::filesystem::copy_file(std::string(VOSTREL_SOURCE_DIR) + "/morphology/data/AGRAMTAB.TAB",
                             dir / "C/AGRAMTAB.TAB");
  facts::TContacts contacts(dir / "C");
  const core::TPLMFile p = Plm({"W:Мы",
                                "s",
                                "w:находимся:НАХОДИТЬСЯ",
                                "s",
                                "f:по",
                                "s",
                                "w:адресу:АДРЕС",
                                "p::",
                                "s",
                                "w:г",
                                "p:.",
                                "s",
                                "W:Москва",
                                "p:,",
                                "s",
                                "w:ул",
                                "p:.",
                                "s",
                                "W:Тверская",
                                "p:,",
                                "s",
                                "w:д",
                                "p:.",
                                "s",
                                "n:5",
                                "p:."});
  dictionaries::TTextEntryList l;
  contacts.ProcPLM(p, nullptr, nullptr, false, &l);
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(core::AnsiToUtf8(l.GetItems(0).TEStr), "г. Москва, ул. Тверская, д. 5");
  EXPECT_EQ(l.GetItems(0).GroupId, 130);
}

}  // namespace
