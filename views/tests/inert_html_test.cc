/*
 * Runs InertHtml over a table of inputs to check that script elements and event-handler attributes
 * disappear while other markup, plain text and non-ASCII bytes come through.
 */
#include "views/inert_html.h"

#include <gtest/gtest.h>

namespace views {
namespace {

TEST(InertHtml, DropsScriptsAndEventHandlersOnly) {
  struct Case {
    std::string in, out;
  };
  // An attribute goes when its name begins with "on" and continues: on="2" and data-onclick stay,
  // as does onclick=3 outside a tag. The blank before a dropped attribute remains, and an unclosed
  // value is dropped up to the end of the input.
  const Case cases[] = {
      {"<p onclick=\"alert(1)\">a</p>", "<p >a</p>"},
      {"<img src=x onerror=alert(1)>", "<img src=x >"},
      {"<IMG SRC='x' OnError = 'alert(1)' alt=\"o\">", "<IMG SRC='x'  alt=\"o\">"},
      {"<a onclick=\"x\"href=y>", "<a href=y>"},
      {"<a href=\"#\" title=\"onclick=x\" onmouseover='a>b'>t</a>",
       "<a href=\"#\" title=\"onclick=x\" >t</a>"},
      {"<svg/onload=alert(1)>", "<svg >"},
      {"<div on=\"2\" data-onclick=\"1\">x</div>", "<div on=\"2\" data-onclick=\"1\">x</div>"},
      {"a<script>alert(1)</script>b<SCRIPT src=x></SCRIPT>c", "abc"},
      {"1 < 2 and <br> onclick=3", "1 < 2 and <br> onclick=3"},
      {"<b onclick=\"x", "<b "},
      {"<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>", "<p>\xCF\xF0\xE8\xE2\xE5\xF2</p>"},
      {"", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(k.out, InertHtml(k.in));
  }
}

}  // namespace
}  // namespace views
