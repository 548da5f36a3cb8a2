// Several server instances on one store: the address consoles are told, and
// changes made through one instance reaching the consoles of another.
#include <limits>

#include "InstallationFile.h"
#include "ServerOptions.h"
#include "ServerTestFixture.h"
#include "StoreChanges.h"

namespace {
// Adds nothing to TServerFixture. The instantiation at the end runs every case once per store
// kind, each on that kind's Store.
class ServerInstances : public TServerFixture {};
}  // namespace

// The steps share one Store and run in order, so each step can see what earlier ones saved. Step
// four gives no options yet must get lb.example:17000 and the proxy from step three. Step five
// gives a host with port 0 and keeps port 17000 while replacing the proxy.
TEST_P(ServerInstances, ThePublicAddressGivenToOneInstanceIsTheOneEveryOtherTellsConsoles) {
  // The consoles' proxy follows the same rule: given once, kept by an instance that is not given one.
  struct {
    std::string Listen;
    std::string PublicHost;
    std::int32_t PublicPort;
    std::string Proxy;
    std::int32_t Bound;
    std::string Expected;
    std::string ExpectedProxy;
  } steps[] = {
      // Nothing given: this instance's own address; listening on every address, the host's name.
      {"0.0.0.0:5000", "", 0, "", 5000, WildcardPublicHost() + ":5000", ""},
      {"10.0.0.1:0", "", 0, "", 6000, "10.0.0.1:6000", ""},  // a moved single server moves it along
      {"10.0.0.1:6000", "lb.example", 17000, "127.0.0.1:19050", 6000, "lb.example:17000", "127.0.0.1:19050"},
      // another instance without the options keeps them
      {"10.0.0.2:0", "", 0, "", 41000, "lb.example:17000", "127.0.0.1:19050"},
      {"10.0.0.3:7000", "shops.example", 0, "127.0.0.1:9050", 7000, "shops.example:17000", "127.0.0.1:9050"},
  };
  // The options are built fresh for each step, so only the Store carries anything from one step to
  // the next.
  for (const auto& s : steps) {
    TServeOptions o;
    ParseHostPort(s.Listen, "--listen", o.ListenHost, o.ListenPort, true);
    o.PublicHost = s.PublicHost;
    o.PublicPort = s.PublicPort;
    // With no proxy given, ProxyHost stays empty, and the expected proxy text is "".
    if (!s.Proxy.empty()) ParseHostPort(s.Proxy, "--proxy", o.ProxyHost, o.ProxyPort);
    TPublicAddress a = ServePublicAddress(*Store, o, s.Bound);
    EXPECT_EQ(a.Host + ":" + std::to_string(a.Port), s.Expected) << s.Listen;
    EXPECT_EQ(a.ProxyHost.empty() ? "" : a.ProxyHost + ":" + std::to_string(a.ProxyPort), s.ExpectedProxy) << s.Listen;
    TInstallationOptions i;
    i.UserName = "demo";
    i.Key = "k";
    // Built from the Store and a user only, with no serve options, so the address it writes can
    // come only from what ServePublicAddress left there.
    TSettings file = InstallationSettings(*Store, i);
    const TConnectionSettings& c = file.ConnectionSettings;
    EXPECT_EQ(c.fHostName + ":" + std::to_string(c.fPort), s.Expected) << s.Listen;
    // A proxy is flagged exactly when the step expects one.
    EXPECT_EQ(c.fNeedProxy, !s.ExpectedProxy.empty()) << s.Listen;
    EXPECT_EQ(c.fNeedProxy ? c.fProxyHost + ":" + std::to_string(c.fProxyPort) : "", s.ExpectedProxy) << s.Listen;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerInstances, AllStoreKinds(), StoreKindName);

TEST(StoreChangeNotices, ReadBackWhatTheyCarryAndNothingElse) {
  // Covers each change kind, with ids from 0 up to the largest 32-bit value.
  for (const auto& c : {TStoreChange{TChangeKind::Tree, 0}, TStoreChange{TChangeKind::PlayerName, 7},
                        TStoreChange{TChangeKind::Shop, 12}, TStoreChange{TChangeKind::Player, 2147483647}}) {
    auto back = ParseChangeNotice(ChangeNotice("hall-1:17233", c, 1765660000123));
    ASSERT_TRUE(back) << ChangeNotice("hall-1:17233", c, 1765660000123);
    EXPECT_EQ(back->Instance, "hall-1:17233");
    EXPECT_TRUE(back->Change == c);
    EXPECT_EQ(back->SentMs, 1765660000123);
  }
  // A notice with only instance, kind and id still parses, with no send time.
  auto untimed = ParseChangeNotice("hall-1:17233 shop 12");
  ASSERT_TRUE(untimed) << "a server that tells no time is still heard";
  EXPECT_TRUE(untimed->Change == (TStoreChange{TChangeKind::Shop, 12}));
  EXPECT_FALSE(untimed->SentMs);
  // The longest instance name, largest id and largest 64-bit time together must still fit in
  // cMaxChangeNotice.
  EXPECT_LE(ChangeNotice(std::string(cMaxInstanceName, 'x'), {TChangeKind::PlayerName, 2147483647},
                         std::numeric_limits<std::int64_t>::max())
                .size(),
            cMaxChangeNotice)
      << "the longest instance name fits";
  // Rejected forms: missing fields, stray or doubled spaces, an unknown kind, a negative,
  // non-numeric or out-of-range id, a bad or negative time, and a fourth field.
  for (const char* bad : {"", "a", "a shop", "a shop ", " shop 1", "a shelf 1", "a shop -1", "a shop 1x",
                          "a shop 99999999999", "a shop 1 ", "a shop 1 2x", "a shop 1 -2", "a shop 1 2 3", "a  shop 1"})
    EXPECT_FALSE(ParseChangeNotice(bad)) << bad;
  // An otherwise well-formed notice over the length limit is refused.
  EXPECT_FALSE(ParseChangeNotice(std::string(cMaxChangeNotice, 'a') + " shop 1")) << "too long";
}
