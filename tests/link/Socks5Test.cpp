// The SOCKS5 handshake as bytes: requests built and replies read, without sockets.
#include <gtest/gtest.h>

#include <algorithm>

#include "Exception.h"
#include "ncSocks5.h"

namespace {
// The port is written high byte first: 17233 is 0x4351, so it ends the request as 43 51, and port
// 80 ends the empty-host request as 00 50.
TEST(Socks5Requests, GreetingAndConnectCarryTheHostAndTheServersPort) {
  EXPECT_EQ((TBytes{0x05, 0x01, 0x00}), TncSocks5::Greeting());
  // 255 characters is the longest name the single length byte can state; its request is 5 header
  // bytes, 255 name bytes and 2 port bytes, 262 in all.
  const std::string longest(255, 'h');
  TBytes longRequest(5 + 255 + 2, 'h');
  // Only the first five bytes are overwritten: the fill with 'h' already supplies the name, and FF
  // is the length 255.
  std::copy_n(TBytes{0x05, 0x01, 0x00, 0x03, 0xFF}.begin(), 5, longRequest.begin());
  // Bytes 260 and 261 are the two port bytes of 65535.
  longRequest[260] = longRequest[261] = 0xFF;
  struct TCase {
    std::string Host;
    int Port;
    TBytes Expected;
  };
  const TCase cases[] = {
      {"10.0.0.5", 17233, {0x05, 0x01, 0x00, 0x03, 0x08, '1', '0', '.', '0', '.', '0', '.', '5', 0x43, 0x51}},
      {"", 80, {0x05, 0x01, 0x00, 0x03, 0x00, 0x00, 0x50}},
      {longest, 65535, longRequest},
  };
  // The host size is streamed so a failing case can be told apart without printing a 255-character
  // name.
  for (const TCase& c : cases) EXPECT_EQ(c.Expected, TncSocks5::ConnectByName(c.Host, c.Port)) << c.Host.size();
  EXPECT_EQ((TBytes{0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1, 0x43, 0x51}),
            TncSocks5::ConnectByIPv4({127, 0, 0, 1}, 17233));
}

TEST(Socks5Requests, AHostTheRequestCannotCarryIsRefused) {
  // One name is a byte too long for the length byte and the other holds bytes above 0x7F, so each
  // breaks the rule the error message states.
  for (const std::string& host : {std::string(256, 'h'), std::string("sh\xC3\xB6p")}) {
    EXPECT_FALSE(TncSocks5::CanCarryHost(host));
    try {
      TncSocks5::ConnectByName(host, 80);
      // Reached only if ConnectByName returned instead of throwing.
      ADD_FAILURE() << host << ": built";
    } catch (const Exception& e) {
      EXPECT_STREQ("Cannot connect through the proxy: the host name must be at most 255 ASCII characters", e.what());
    }
  }
}

TEST(Socks5Reply, ReadsEachReplyAsItsBytesArrive) {
  struct TCase {
    const char* What;
    TncSocks5Reply::TKind Kind;
    std::vector<TBytes> Pieces;
    TncSocks5Reply::TState State;
    std::size_t Needed;
    std::string Text;
  };
  // A method choice is two bytes and an IPv4 connect reply ten, which gives the Needed counts
  // below: one byte of a method choice leaves 1, five bytes of a connect reply leave 5.
  const auto m = TncSocks5Reply::rkMethodChoice;
  const auto c = TncSocks5Reply::rkConnect;
  const auto ok = TncSocks5Reply::rsOk, error = TncSocks5Reply::rsError, more = TncSocks5Reply::rsNeedMore;
  // The error text is read in every state; while more bytes are needed it already carries code 0,
  // and the last case shows the reply code is judged before the address type.
  const TCase cases[] = {
      {"no authentication chosen", m, {{0x05, 0x00}}, ok, 0, ""},
      {"version byte not examined", m, {{0x00, 0x00}}, ok, 0, ""},
      {"no method acceptable", m, {{0x05, 0xFF}}, error, 0, "Cant connect to proxy (1)"},
      {"method choice in two pieces", m, {{0x05}, {0x00}}, ok, 0, ""},
      {"half a method choice", m, {{0x05}}, more, 1, "Cant connect to proxy (0)"},
      {"granted", c, {{0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x43, 0x51}}, ok, 0, ""},
      {"granted in three pieces", c, {{0x05}, {0x00, 0x00, 0x01}, {0, 0, 0, 0, 0, 0}}, ok, 0, ""},
      {"short connect reply", c, {{0x05, 0x00, 0x00, 0x01, 0x00}}, more, 5, "Proxy cant resolme server name (0)"},
      {"connect refused",
       c,
       {{0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0}},
       error,
       0,
       "Proxy cant resolme server name (1)"},
      {"bound address not IPv4",
       c,
       {{0x05, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0, 0}},
       error,
       0,
       "Proxy cant resolme server name (2)"},
      {"refusal named before the address type",
       c,
       {{0x05, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0, 0}},
       error,
       0,
       "Proxy cant resolme server name (1)"},
  };
  for (const TCase& t : cases) {
    TncSocks5Reply reply(t.Kind);
    // Every piece in these cases is consumed whole, so Feed must return its full size.
    for (const TBytes& piece : t.Pieces) EXPECT_EQ(piece.size(), reply.Feed(piece.data(), piece.size())) << t.What;
    EXPECT_EQ(t.State, reply.State()) << t.What;
    EXPECT_EQ(t.Needed, reply.BytesNeeded()) << t.What;
    EXPECT_EQ(t.Text, reply.ErrorText()) << t.What;
  }
}

TEST(Socks5Reply, TakesNoByteBeyondTheReply) {
  // Two extra bytes follow a complete method choice, as when the next data shares a read.
  const TBytes stream = {0x05, 0x00, 0xAA, 0xBB};
  TncSocks5Reply reply(TncSocks5Reply::rkMethodChoice);
  EXPECT_EQ(2u, reply.Feed(stream.data(), stream.size()));
  EXPECT_EQ(TncSocks5Reply::rsOk, reply.State());
  // Once the reply is complete, further bytes are left to the caller and the state stays ok.
  EXPECT_EQ(0u, reply.Feed(stream.data() + 2, 2));
  EXPECT_EQ(TncSocks5Reply::rsOk, reply.State());
}
}  // namespace
