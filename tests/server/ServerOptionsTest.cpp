/*
 * Tests the server's command-line parser: the serve mode with every option and the defaults it
 * fills in, the inputs that must raise EUsage, and how a key file yields the current key and,
 * during a change, a retiring one. Each test passes an argument vector to ParseServerCommandLine
 * and checks the Serve or Installation part of the result. The key-file test creates one temporary
 * file and rewrites it for each case.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>

#include "server/common/ServerOptions.h"

TEST(ServerOptions, ServeTakesEveryOptionAndDefaultsTheListenAddress) {
  // No --listen is given, so the listen host and port asserted below are the parser's defaults.
  // --proxy host:port is split into ProxyHost and ProxyPort.
  auto r = ParseServerCommandLine({"serve", "--db", "s.db", "--key", "k", "--demo", "--simulate", "--publish", "app",
                                   "--update-url", "http://u/", "--public-host", "shops.example", "--public-port", "99",
                                   "--codepage", "CP1251", "--proxy", "127.0.0.1:19050"});
  EXPECT_EQ(r.Mode, TServerCommandLine::cmServe);
  EXPECT_EQ(r.Serve.ListenHost, "127.0.0.1");
  EXPECT_EQ(r.Serve.ListenPort, 17233);
  EXPECT_EQ(*r.Serve.Key, "k");
  EXPECT_TRUE(r.Serve.Demo && r.Serve.Simulate);
  EXPECT_EQ(r.Serve.PublicPort, 99);
  EXPECT_EQ(r.Serve.ProxyHost, "127.0.0.1");
  EXPECT_EQ(r.Serve.ProxyPort, 19050);
  // Without --sessions-per-account and --session-hours the defaults are 8 unattached sessions per
  // account and 12 hours. The next parse shows that the hours accept a fraction such as 0.5.
  EXPECT_EQ(r.Serve.Sessions.UnattachedPerAccount, 8u);
  EXPECT_EQ(r.Serve.Sessions.UnattachedHours, 12);
  auto sessions =
      ParseServerCommandLine({"serve", "--db", "s.db", "--sessions-per-account", "3", "--session-hours", "0.5"});
  EXPECT_EQ(sessions.Serve.Sessions.UnattachedPerAccount, 3u);
  EXPECT_EQ(sessions.Serve.Sessions.UnattachedHours, 0.5);
  EXPECT_EQ(r.Serve.Limits.MaxRequestSize, 1 << 20) << "limits keep their defaults";
  // Each --limit takes name=value, and limits that are not named keep their defaults: here idle
  // stays 180 while backlog, lines and sign-in-delay change. lines=0 is accepted, whereas
  // workers=0 in the usage-error test is not.
  auto limits = ParseServerCommandLine(
      {"serve", "--db", "s.db", "--limit", "backlog=2048", "--limit", "lines=0", "--limit", "sign-in-delay=3"});
  EXPECT_EQ(limits.Serve.Limits.MaxBacklog, 2048);
  EXPECT_EQ(limits.Serve.Limits.MaxLines, 0);
  EXPECT_EQ(limits.Serve.Limits.SignInMaxDelaySeconds, 3);
  EXPECT_EQ(limits.Serve.Limits.IdleSeconds, 180);
  auto l = ParseServerCommandLine({"serve", "--db", "s.db", "--listen", "0.0.0.0:4000"});
  EXPECT_EQ(l.Serve.ListenHost, "0.0.0.0");
  EXPECT_EQ(l.Serve.ListenPort, 4000);
  // An empty Instance means none was given, and the caller then names the instance with
  // DefaultInstanceName.
  EXPECT_EQ(l.Serve.Instance, "") << "named by DefaultInstanceName";
  const std::string named =
      ParseServerCommandLine({"serve", "--db", "s.db", "--instance", "shop-a_1.b:2"}).Serve.Instance;
  EXPECT_EQ(named, "shop-a_1.b:2");
  const std::string byDefault = DefaultInstanceName(4000);
  // Only the shape of the default name is checked: longer than the ":4000" suffix, no longer than
  // cMaxInstanceName, and ending in the port.
  EXPECT_TRUE(byDefault.size() > 5 && byDefault.size() <= cMaxInstanceName &&
              byDefault.substr(byDefault.size() - 5) == ":4000")
      << byDefault;
  auto i = ParseServerCommandLine(
      {"installation", "--db", "s.db", "--user", "demo", "--out", "d", "--proxy", "127.0.0.1:9050"});
  // In the installation mode ProxyHost is optional, hence the dereference, but the host:port split
  // is the same as for serve.
  EXPECT_EQ(*i.Installation.ProxyHost, "127.0.0.1");
  EXPECT_EQ(i.Installation.ProxyPort, 9050);
}

TEST(ServerOptions, AWrongCommandLineIsAUsageError) {
  // The refused cases are: no mode; an unknown mode; a missing --db or a missing value for it; a
  // listen address without a port or with a negative or too large port; a public port of 0 or one
  // that is not a number; an empty key; --user under serve; installation without --out or without
  // --user; an unreadable key file; a session count of zero or a fractional one; negative or
  // non-numeric hours; unknown or value-less limits; a size suffix; zero workers; negative idle;
  // and instance names that are empty, hold a space or newline, or are 65 characters long.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"run"},
      {"serve"},
      {"serve", "--db"},
      {"serve", "--db", "s.db", "--listen", "localhost"},
      {"serve", "--db", "s.db", "--listen", "h:-1"},
      {"serve", "--db", "s.db", "--public-port", "0"},
      {"serve", "--db", "s.db", "--listen", "h:70000"},
      {"serve", "--db", "s.db", "--public-port", "x"},
      {"serve", "--db", "s.db", "--key", ""},
      {"serve", "--db", "s.db", "--user", "demo"},
      {"installation", "--db", "s.db", "--user", "demo"},
      {"installation", "--db", "s.db", "--out", "d"},
      {"serve", "--db", "s.db", "--key-file", "/nonexistent/link.key"},
      {"serve", "--db", "s.db", "--sessions-per-account", "0"},
      {"serve", "--db", "s.db", "--sessions-per-account", "2.5"},
      {"serve", "--db", "s.db", "--session-hours", "-1"},
      {"serve", "--db", "s.db", "--session-hours", "x"},
      {"serve", "--db", "s.db", "--limit", "no-such-limit=1"},
      {"serve", "--db", "s.db", "--limit", "backlog"},
      {"serve", "--db", "s.db", "--limit", "backlog=16M"},
      {"serve", "--db", "s.db", "--limit", "workers=0"},
      {"serve", "--db", "s.db", "--limit", "idle=-1"},
      {"serve", "--db", "s.db", "--instance", ""},
      {"serve", "--db", "s.db", "--instance", "shop a"},
      {"serve", "--db", "s.db", "--instance", "a\nb"},
      {"serve", "--db", "s.db", "--instance", std::string(65, 'a')},
  };
  // PrintToString puts the failing vector into the failure message.
  for (const auto& args : bad) EXPECT_THROW(ParseServerCommandLine(args), EUsage) << ::testing::PrintToString(args);
}

TEST(ServerOptions, AKeyFileGivesItsKeyOrDuringAChangeTheNextKeyWithTheRetiringOne) {
  char name[] = "/tmp/shop-key-XXXXXX";
  // mkstemp fills in the XXXXXX of name in place, so name holds the created path. The descriptor
  // is closed at once because each case rewrites the file through ofstream.
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  struct TCase {
    const char* Text;
    const char* Key;       // nullptr: refused
    const char* Retiring;  // nullptr: none
  };
  // A single line gives the key, with a trailing CR LF stripped. Two distinct lines give the
  // second as the key and the first as the retiring key. A trailing blank line is ignored. An
  // empty file, a blank file, three lines or two equal lines are all refused.
  const TCase cases[] = {
      {"s3cret key\r\n", "s3cret key", nullptr},
      {"s3cret key", "s3cret key", nullptr},
      {"old key\r\nnew key\n", "new key", "old key"},
      {"old key\n\n", "old key", nullptr},
      {"\n", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"one\ntwo\nthree\n", nullptr, nullptr},
      {"same\nsame\n", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Binary mode writes "\r\n" unchanged, so the parser must drop the CR itself. trunc empties
    // the file between cases.
    std::ofstream(name, std::ios::binary | std::ios::trunc) << c.Text;
    if (!c.Key) {
      EXPECT_THROW(ParseServerCommandLine({"serve", "--db", "s.db", "--key-file", name}), EUsage) << c.Text;
      continue;
    }
    auto serve = ParseServerCommandLine({"serve", "--db", "s.db", "--key-file", name});
    EXPECT_EQ(*serve.Serve.Key, c.Key) << c.Text;
    // value_or("none") lets a missing RetiringKey compare equal to a null Retiring.
    EXPECT_EQ(serve.Serve.RetiringKey.value_or("none"), c.Retiring ? c.Retiring : "none") << c.Text;
    // Settings files carry the key consoles move to.
    auto inst =
        ParseServerCommandLine({"installation", "--db", "s.db", "--user", "u", "--out", "d", "--key-file", name});
    EXPECT_EQ(*inst.Installation.Key, c.Key) << c.Text;
  }
  std::remove(name);
}
