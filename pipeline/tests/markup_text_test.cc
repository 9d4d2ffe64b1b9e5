/*
 * Checks the two markup helpers: TextWithoutMarkup, which puts a blank in place of each tag,
 * script, style or character reference, and LooksLikeMarkup, which decides by file name or
 * content.
 */
#include "pipeline/markup_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cp1251.h"

namespace pipeline {
namespace {

// Blanks are neither merged nor trimmed: "a <b" gives two at the end, its own and the one for the
// unclosed tag.
TEST(TextWithoutMarkup, Cases) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"tags become blanks", "<p>a<b>b</b></p>", " a b  "},
      {"attributes go with their tag", "<a href=\"x y\">link</a>", " link "},
      {"scripts and styles go whole", "a<SCRIPT>var s = 'x';</script>b<style>p{}</STYLE>c",
       "a b c"},
      {"an unclosed script ends the text", "a<script>never closed", "a "},
      {"character references are blanks", "a&nbsp;b&#160;c&amp;", "a b c "},
      {"a lone ampersand stays", "a & b &", "a & b &"},
      {"an unclosed tag ends the text", "a <b", "a  "},
      {"plain text stays", "no markup", "no markup"},
      {"Cyrillic stays", core::Cp("<i>Мама</i> мыла"), core::Cp(" Мама  мыла")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextWithoutMarkup(c.in), c.out);
  }
}

// The extension is enough, whatever its case and even with empty content; otherwise the text must
// hold real tags, not just < and >.
TEST(LooksLikeMarkup, ByNameOrByContent) {
  EXPECT_TRUE(LooksLikeMarkup("dir/a.HTM", "plain"));
  EXPECT_TRUE(LooksLikeMarkup("a.xml", ""));
  EXPECT_TRUE(LooksLikeMarkup("a.txt", "<!DOCTYPE x>\n<HTML><body>"));
  EXPECT_FALSE(LooksLikeMarkup("a.txt", "if a < b and c > d"));
  EXPECT_FALSE(LooksLikeMarkup("noext", ""));
}

}  // namespace
}  // namespace pipeline
