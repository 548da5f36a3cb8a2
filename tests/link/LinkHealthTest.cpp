// The link's health counters against a scripted peer, on the injectable tick.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "LinkTestSupport.h"
#include "Tick.h"
#include "ncSources.h"

namespace {
// Drives a client source against a raw scripted peer, with the tick source replaced by the
// fixture's Now counter, so ages and round trips come out in exact, hand-set milliseconds. SetUp
// installs the tick and points an uncompressed client that processes commands in its reader at the
// peer. TearDown deactivates the client before restoring the real tick. Answered sends one request
// from another thread, reads it as the peer, moves the clock and returns it as a response, which
// makes the round trip exactly the delay.
class LinkHealth : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTickSource([this] { return Now.load(); });
    Client.SetPort(Peer.Port());
    Client.SetCompression(zcNone);
    Client.SetCommandProcessorType(cpReaderContextOnly);
    Client.SetCommandExecTimeout(600000);
    Client.SetReconnect(true);
    Client.SetReconnectInterval(0);
    Client.OnHandleCommand = [](void*, TncSourceLine*, std::int32_t, const TBytes&, bool, const std::string&,
                                const std::string&) { return TBytes(); };
  }
  void TearDown() override {
    Client.SetActive(false);
    SetTickSource(nullptr);
  }
  TncCommand ReadCommand() {
    TBytes frame = Peer.ReadFrame();
    TncCommand c;
    // The first 8 bytes of each frame are skipped before the command is decoded.
    c.FromBytes(TBytes(frame.begin() + 8, frame.end()));
    return c;
  }
  // A request answered by the peer aDelayMs ticks after it went out.
  void Answered(std::uint32_t aDelayMs) {
    // The call runs on another thread because ExecCommand blocks until the peer answers;
    // call.get() also passes on any error it raised.
    auto call = std::async(std::launch::async, [&] { return Client.ExecCommand(5, {}); });
    TncCommand request = ReadCommand();
    Now += aDelayMs;
    request.CommandType = ctResponse;
    Peer.Write(PlainFrame(request.ToBytes()));
    call.get();
  }

  // 7296 ticks below the 32-bit limit, so the 90000 added later carries the clock past zero; the
  // expected ages are differences taken across that wrap.
  std::atomic<std::uint32_t> Now{4294960000u};  // wraps around during the test
  TRawPeer Peer;
  TncClientSource Client;
};
}  // namespace

TEST_F(LinkHealth, OnAQuietLineTheAgesGrowAndTheStateStays) {
  Client.SetActive(true);
  ASSERT_TRUE(Peer.Accept());
  TncLinkHealthInfo info = Client.HealthInfo();
  EXPECT_TRUE(info.Connected);
  EXPECT_FALSE(info.RoundTripMs) << "nothing answered yet";
  EXPECT_FALSE(info.FrameAgeMs);

  Answered(40);
  info = Client.HealthInfo();
  EXPECT_EQ(info.RoundTripMs, 40u);
  EXPECT_EQ(info.RoundTripAgeMs, 0u);
  EXPECT_EQ(info.FrameAgeMs, 0u);

  Now += 90000;  // nothing arrives
  info = Client.HealthInfo();
  EXPECT_TRUE(info.Connected);
  EXPECT_EQ(info.RoundTripMs, 40u);
  EXPECT_EQ(info.RoundTripAgeMs, 90000u);
  EXPECT_EQ(info.FrameAgeMs, 90000u);
  EXPECT_EQ(info.Reconnects, 0u);

  // A push is a frame, not an answer.
  TncCommand push;
  push.CommandType = ctInitiator;
  push.Cmd = 10004;
  push.UniqueID = 7;
  Peer.Write(PlainFrame(push.ToBytes()));
  // The reader takes the push asynchronously, hence the wait; only the frame age resets, since no
  // answer arrived.
  ASSERT_TRUE(WaitUntil([&] { return Client.HealthInfo().FrameAgeMs == 0u; }));
  EXPECT_EQ(Client.HealthInfo().RoundTripAgeMs, 90000u);
}

TEST_F(LinkHealth, ReconnectsAreCountedFromTheLastSignIn) {
  Client.SetActive(true);
  ASSERT_TRUE(Peer.Accept());
  // Each pass closes the line and waits for the reader to reconnect, so the count reaches 1 and
  // then 2.
  for (std::uint32_t n = 1; n <= 2; ++n) {
    Peer.CloseClient();
    Now += 2000;
    ASSERT_TRUE(Peer.Accept());
    ASSERT_TRUE(WaitUntil([&] { return Client.HealthInfo().Reconnects == n; })) << n;
    ASSERT_TRUE(WaitUntil([&] { return Client.HealthInfo().Connected; }));
  }
  // SignedIn clears the reconnect count.
  Client.Health().SignedIn();
  EXPECT_EQ(Client.HealthInfo().Reconnects, 0u);
}
