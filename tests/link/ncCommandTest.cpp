// The command encoding and the reception state machine, fed directly.
#include <gtest/gtest.h>

#include <vector>

#include "LinkTestSupport.h"
#include "ncSources.h"

namespace {
// The keep-alive command 10004, id 7, payload 0A 0B 0C, fire and forget, no transforms.
const TBytes cWorkedFrame = {0xFF, 0xFF, 0xFF, 0x3F, 0x2A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                             0x07, 0x00, 0x00, 0x00, 0x14, 0x27, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0A,
                             0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x6E, 0x63,
                             0x43, 0x6C, 0x69, 0x65, 0x6E, 0x74, 0x00, 0x01, 0x00, 0x01, 0x00};

// The command whose encoding is cWorkedFrame's body; each field not set here keeps its default,
// which the decoded checks below expect, such as fire and forget and the initiator type.
TncCommand WorkedCommand() {
  TncCommand c;
  c.UniqueID = 7;
  c.Cmd = 10004;
  c.Data = {0x0A, 0x0B, 0x0C};
  c.SourceComponentHandler = "ncClient";
  return c;
}

TEST(ncCommand, EncodesTheWorkedKeepAliveByteForByte) {
  // The first 8 bytes are the frame header, a marker and the little-endian size 0x2A (42), so the
  // rest is the 42-byte command.
  TBytes body(cWorkedFrame.begin() + 8, cWorkedFrame.end());
  EXPECT_EQ(body, WorkedCommand().ToBytes());
  TncCommand decoded;
  decoded.FromBytes(body);
  EXPECT_EQ(ctInitiator, decoded.CommandType);
  EXPECT_EQ(7, decoded.UniqueID);
  EXPECT_EQ(10004, decoded.Cmd);
  EXPECT_EQ((TBytes{0x0A, 0x0B, 0x0C}), decoded.Data);
  EXPECT_FALSE(decoded.RequiresResult);
  EXPECT_EQ("ncClient", decoded.SourceComponentHandler);
}

// 31 follows from the worked case: its 42 bytes less the 3 payload bytes and the 8 characters of
// ncClient.
TEST(ncCommand, AnEmptyCommandIs31BytesAndComesBackUnchanged) {
  TncCommand c;
  c.CommandType = ctResponse;
  c.UniqueID = -5;
  c.Cmd = 3;
  c.RequiresResult = true;
  c.ResultIsErrorString = true;
  // ToBytes does not carry this flag, so it comes back false while the other flags survive the
  // round trip.
  c.AsyncExecute = true;  // local only
  const TBytes bytes = c.ToBytes();
  ASSERT_EQ(31u, bytes.size());
  TncCommand back;
  back.FromBytes(bytes);
  EXPECT_EQ(ctResponse, back.CommandType);
  EXPECT_EQ(-5, back.UniqueID);
  EXPECT_TRUE(back.RequiresResult);
  EXPECT_TRUE(back.ResultIsErrorString);
  EXPECT_FALSE(back.AsyncExecute);
  EXPECT_TRUE(back.Data.empty());
}

TEST(ncCommand, RejectsImproperEncodings) {
  // Each case changes a single byte of a valid encoding, so only that byte can cause the refusal.
  const TBytes good = WorkedCommand().ToBytes();
  struct TCase {
    const char* What;
    std::size_t Offset;
    std::uint8_t Value;
  };
  // offsets in the 42-byte encoding: markers at 0 and 38, D at 13, P at 21, S at 25
  const TCase cases[] = {{"leading marker byte 0 zero", 0, 0x00},       {"leading marker byte 1 set", 1, 0x01},
                         {"trailing marker byte 2 zero", 40, 0x00},     {"negative data length", 16, 0x80},
                         {"data longer than the body", 13, 0x40},       {"peer name longer than the body", 21, 0x7F},
                         {"source name longer than the body", 25, 0x20}};
  // The length fields are little-endian 32-bit: 0x80 in byte 16, the top byte of the data length
  // at 13, makes it negative; 0x40 at 13 claims 64 data bytes, and 0x7F at 21 and 0x20 at 25 claim
  // names longer than what is left.
  for (const TCase& c : cases) {
    TBytes bad = good;
    bad[c.Offset] = c.Value;
    TncCommand decoded;
    try {
      decoded.FromBytes(bad);
      ADD_FAILURE() << c.What << " was accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ("Improper message encoding", e.what()) << c.What;
    }
  }
  // Cuts 0, 5, ... 40 are all shorter than the 42 bytes, so every one, the empty one included,
  // must fail rather than read past the end.
  for (std::size_t cut = 0; cut < good.size(); cut += 5) {
    TncCommand decoded;
    EXPECT_THROW(decoded.FromBytes(TBytes(good.begin(), good.begin() + cut)), Exception) << "cut at " << cut;
  }
}

// Reception fed chunk by chunk, as reads of the socket would deliver it.
class Reception : public ::testing::Test {
 protected:
  // With no compression and reader-context processing the stream is taken as plain frames and each
  // command reaches OnHandleCommand during ReceiveData, which lets the tests check Received right
  // after Feed.
  void SetUp() override {
    Source.SetCompression(zcNone);
    Source.SetCommandProcessorType(cpReaderContextOnly);
    // Records the command number and its data and returns an empty result.
    Source.OnHandleCommand = [this](void*, TncSourceLine*, std::int32_t aCmd, const TBytes& aData, bool,
                                    const std::string&, const std::string&) {
      Received.push_back({aCmd, aData});
      return TBytes();
    };
  }
  // aCuts are ascending offsets into aStream where one read ends and the next begins; with no cuts
  // the whole stream is one read, and {5} gives reads of 5 and size minus 5 bytes.
  void Feed(const TBytes& aStream, const std::vector<std::size_t>& aCuts) {
    std::size_t from = 0;
    for (std::size_t cut : aCuts) {
      Source.ReceiveData(Source.Line(), aStream.data() + from, cut - from);
      from = cut;
    }
    Source.ReceiveData(Source.Line(), aStream.data() + from, aStream.size() - from);
  }
  TncClientSource Source;
  std::vector<std::pair<std::int32_t, TBytes>> Received;
};

TEST_F(Reception, TheWorkedFrameArrivesOnceHoweverTheReadsSplitIt) {
  std::vector<std::size_t> everyByte;
  // Cuts 1 to 49 split the 50-byte frame into 50 one-byte reads.
  for (std::size_t i = 1; i < cWorkedFrame.size(); ++i) everyByte.push_back(i);
  // The splits cover one read, every byte alone, a cut inside the header, one inside and one at
  // the header's end, and one at the header's end with one in the body.
  const std::vector<std::vector<std::size_t>> splits = {{}, everyByte, {5}, {3, 8}, {8, 30}};
  for (const auto& cuts : splits) {
    Received.clear();
    Feed(cWorkedFrame, cuts);
    ASSERT_EQ(1u, Received.size()) << cuts.size() << " cuts";
    EXPECT_EQ(10004, Received[0].first);
    EXPECT_EQ((TBytes{0x0A, 0x0B, 0x0C}), Received[0].second);
  }
}

TEST_F(Reception, SkipsStrayBytesAndEmptyBodiesBeforeAFrame) {
  // Three bytes that cannot start a header, then a frame with an empty body; neither may yield a
  // command.
  TBytes stream = {0x00, 0x11, 0x22};
  const TBytes empty = PlainFrame({});
  stream.insert(stream.end(), empty.begin(), empty.end());
  stream.insert(stream.end(), cWorkedFrame.begin(), cWorkedFrame.end());
  Feed(stream, {});
  ASSERT_EQ(1u, Received.size());
  EXPECT_EQ(10004, Received[0].first);
}

TEST_F(Reception, TwoFramesInOneReadWithTheSecondHeaderSplitAcrossReads) {
  TncCommand second = WorkedCommand();
  second.Cmd = 42;
  second.Data = {0x55};
  TBytes stream = cWorkedFrame;
  const TBytes frame2 = PlainFrame(second.ToBytes());
  stream.insert(stream.end(), frame2.begin(), frame2.end());
  // The first read holds the whole first frame and 5 of the second frame's 8 header bytes; the
  // other 3 start the next read.
  Feed(stream, {cWorkedFrame.size() + 5});
  ASSERT_EQ(2u, Received.size());
  EXPECT_EQ(10004, Received[0].first);
  EXPECT_EQ(42, Received[1].first);
  EXPECT_EQ(TBytes{0x55}, Received[1].second);
}

TEST_F(Reception, PartialDataIsReportedOnEveryPassOfTheReceptionLoop) {
  std::vector<std::pair<std::int32_t, std::int32_t>> passes;
  Source.OnPartialDataReceived = [&](void*, TncSourceLine*, std::int32_t aTotal, std::int32_t aRemaining) {
    passes.push_back({aTotal, aRemaining});
  };
  // One pass per header byte (reported before the byte is taken), then one per body piece.
  const std::int32_t size = static_cast<std::int32_t>(cWorkedFrame.size()) - 8;
  // With the cut at 20 the first read holds the 8 header bytes and 12 of the 42 body bytes, so the
  // body passes report (42, 30) and then (42, 0), after 8 header passes reporting (0, 0).
  Feed(cWorkedFrame, {20});
  std::vector<std::pair<std::int32_t, std::int32_t>> expected(8, {0, 0});
  expected.push_back({size, size - 12});
  expected.push_back({size, 0});
  EXPECT_EQ(expected, passes);
  EXPECT_EQ(1u, Received.size());
}

// A handler named "players" that records each command number it is given and returns an empty
// result.
class TPlayersHandler : public TComponent, public IncCommandHandler {
 public:
  std::string GetName() const override { return "players"; }
  TBytes HandleCommand(void*, TncSourceLine*, std::int32_t aCmd, const TBytes&, bool, const std::string&,
                       const std::string&) override {
    Commands.push_back(aCmd);
    return {};
  }
  std::vector<std::int32_t> Commands;
};

TEST_F(Reception, ACommandNamingAnAttachedHandlerGoesToItAndTheRestToOnHandleCommand) {
  TPlayersHandler players;
  Source.AddCommandHandler(&players);
  TncCommand named = WorkedCommand();
  named.Cmd = 1;
  // The padding spaces still let the command reach the handler, so the name is matched without its
  // surrounding blanks.
  named.PeerComponentHandler = " players ";
  TncCommand unknownName = WorkedCommand();
  unknownName.Cmd = 2;
  unknownName.PeerComponentHandler = "shops";
  TBytes stream = PlainFrame(named.ToBytes());
  const TBytes second = PlainFrame(unknownName.ToBytes());
  stream.insert(stream.end(), second.begin(), second.end());
  Feed(stream, {});
  EXPECT_EQ(std::vector<std::int32_t>{1}, players.Commands);
  ASSERT_EQ(1u, Received.size());
  EXPECT_EQ(2, Received[0].first);
  // Once removed, the same named command falls through to OnHandleCommand, making Received two.
  Source.RemoveCommandHandler(&players);
  Feed(PlainFrame(named.ToBytes()), {});
  EXPECT_EQ(2u, Received.size());
}

TEST_F(Reception, ACommandThatIsNeitherRequestNorResponseIsDropped) {
  TncCommand odd = WorkedCommand();
  // Type 2 is taken here as neither request nor response; the worked frame after it shows that
  // dropping it does not stall reception.
  odd.CommandType = static_cast<TncCommandType>(2);
  odd.RequiresResult = true;
  TBytes stream = PlainFrame(odd.ToBytes());
  stream.insert(stream.end(), cWorkedFrame.begin(), cWorkedFrame.end());
  Feed(stream, {});
  ASSERT_EQ(1u, Received.size());
  EXPECT_EQ(10004, Received[0].first);
}

TEST_F(Reception, ABadBodyIsDroppedAndTheNextFrameIsRead) {
  // A 3-byte body cannot be decoded; the failure must drop only that frame, not the stream.
  TBytes stream = PlainFrame({0x01, 0x02, 0x03});
  stream.insert(stream.end(), cWorkedFrame.begin(), cWorkedFrame.end());
  Feed(stream, {});
  ASSERT_EQ(1u, Received.size());
  EXPECT_EQ(10004, Received[0].first);
}
}  // namespace
