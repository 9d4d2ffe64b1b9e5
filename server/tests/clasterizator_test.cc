/*
 * Checks the paths TClasterizator builds, the codes of Open and SlProc, and calls into a stub that
 * answers with its input behind a prefix, which tells the operations apart. The last test shares
 * one object between two threads.
 */
#include "server/clasterizator.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/testing/temp_dir.h"

namespace server {
namespace {

TEST(Clasterizator, PathsAndOpen) {
  TClasterizator a("/prog/", "BROMMEL/Clusterizator", "BROMMEL/Clusterizator/config.ini");
  EXPECT_EQ("/prog/BROMMEL/Clusterizator", a.Path());
  EXPECT_EQ("", a.ConfPath());  // no such file
  TClasterizator b("/prog", "//share/x", "c.ini");
  EXPECT_EQ("", b.Path());

  core::testing::TempDir tmp;
  const std::string conf = tmp.Write("config.ini", "[main]\n");
  TClasterizator c(tmp.path(), "missing", "config.ini");
  EXPECT_EQ(conf, c.ConfPath());
  EXPECT_EQ(-1, c.Open());
  // Both failed opens, -1 here and -4 below, come out of SlProc as the same -3.
  EXPECT_EQ(-3, c.SlProc(core::TStringList(), nullptr, 1));

  TClasterizator d("", CLUSTERIZATOR_MISSING_DIR, "");
  EXPECT_EQ(-4, d.Open());
  EXPECT_FALSE(d.ViewIsOpen());
  EXPECT_EQ(-3, d.SlProc(core::TStringList(), nullptr, 1));

  TClasterizator e("", CLUSTERIZATOR_STUB_DIR, "");
  EXPECT_EQ(0, e.Open());
  EXPECT_EQ(-1, e.Open());  // already open
  EXPECT_TRUE(e.ViewIsOpen());
  core::TStringList in, out;
  in.Add("<doc>1</doc>");
  ASSERT_EQ(0, e.SlProc(in, &out, 1));
  EXPECT_EQ("FIRST:|<doc>1</doc>\n", out.Text());
  ASSERT_EQ(0, e.SlProc(in, &out, 2));
  EXPECT_EQ("AGG:|<doc>1</doc>\n", out.Text());
  // 7 is answered like 1. The reused out holds just the newest reply, so each call replaces its
  // content.
  ASSERT_EQ(0, e.SlProc(in, &out, 7));
  EXPECT_EQ("FIRST:|<doc>1</doc>\n", out.Text());
  e.Close();
  EXPECT_FALSE(e.ViewIsOpen());
  // Opened again lazily by the next call.
  ASSERT_EQ(0, e.SlProc(in, &out, 2));
  EXPECT_EQ("AGG:|<doc>1</doc>\n", out.Text());
}

TEST(Clasterizator, TwoThreadsGetTheirOwnResults) {
  TClasterizator c("", CLUSTERIZATOR_STUB_DIR, "");
  ASSERT_EQ(0, c.Open());
  // Each thread writes only its own element, and both are read after the joins, so no lock is
  // needed.
  std::vector<int> bad(2, 0);
  auto run = [&](int t) {
    for (int i = 0; i < 100; ++i) {
      core::TStringList in, out;
      // Thread 0 sends 300 times "a" and thread 1 350 times "b", each followed by i, so a swapped,
      // stale or cut result fails the comparison.
      const std::string line =
          std::string(300 + t * 50, static_cast<char>('a' + t)) + std::to_string(i);
      in.Add(line);
      if (c.SlProc(in, &out, 1 + t) != 0 || out.Text() != (t ? "AGG:|" : "FIRST:|") + line + "\n")
        ++bad[t];
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(0, bad[0]);
  EXPECT_EQ(0, bad[1]);
}

}  // namespace
}  // namespace server
