// Command execution against a scripted peer over loopback: the peer reads and
// writes exact frames (no compression, no encryption unless a test sets them).
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "DebugCapture.h"
#include "DebugOutput.h"
#include "LinkTestSupport.h"
#include "ScopedOverrides.h"
#include "Tick.h"
#include "ncSources.h"

namespace {
TBytes Bytes(const std::string& aText) { return TBytes(aText.begin(), aText.end()); }

const TBytes cWorkedFrame = {0xFF, 0xFF, 0xFF, 0x3F, 0x2A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                             0x07, 0x00, 0x00, 0x00, 0x14, 0x27, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0A,
                             0x0B, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x6E, 0x63,
                             0x43, 0x6C, 0x69, 0x65, 0x6E, 0x74, 0x00, 0x01, 0x00, 0x01, 0x00};

class CommandLink : public ::testing::Test {
 protected:
  void SetUp() override {
    Client.SetPort(Peer.Port());
    Client.SetCompression(zcNone);
    Client.SetCommandProcessorType(cpReaderContextOnly);
    Client.SetReconnect(false);
    Client.OnHandleCommand = [this](void*, TncSourceLine*, std::int32_t aCmd, const TBytes& aData, bool,
                                    const std::string&, const std::string&) {
      std::lock_guard<std::mutex> lock(PushLock);
      Pushes.push_back({aCmd, aData});
      return Bytes("");
    };
  }
  void Connect() {
    Client.SetActive(true);
    ASSERT_TRUE(Peer.Accept());
  }
  TncCommand ReadCommand() {
    TBytes frame = Peer.ReadFrame();
    TncCommand c;
    c.FromBytes(TBytes(frame.begin() + 8, frame.end()));
    return c;
  }
  void SendCommand(const TncCommand& aCommand) { Peer.Write(PlainFrame(aCommand.ToBytes())); }
  static TncCommand Answer(const TncCommand& aRequest, const TBytes& aData, bool aError = false) {
    TncCommand r = aRequest;
    r.CommandType = ctResponse;
    r.Data = aData;
    r.ResultIsErrorString = aError;
    return r;
  }
  int PushCount() {
    std::lock_guard<std::mutex> lock(PushLock);
    return static_cast<int>(Pushes.size());
  }

  TRawPeer Peer;
  TncClientSource Client;
  std::mutex PushLock;
  std::vector<std::pair<std::int32_t, TBytes>> Pushes;
};

TEST_F(CommandLink, TheWorkedFrameIsReceivedInOneWriteByteByByteAndSplitInsideTheHeader) {
  Connect();
  const std::vector<std::vector<std::size_t>> pieces = {{50}, std::vector<std::size_t>(50, 1), {5, 45}};
  for (const auto& sizes : pieces) {
    const int before = PushCount();
    std::size_t from = 0;
    for (std::size_t n : sizes) {
      Peer.Write(TBytes(cWorkedFrame.begin() + from, cWorkedFrame.begin() + from + n));
      from += n;
      // Paced on purpose: the pieces reach the reader in separate reads.
      if (sizes.size() > 1) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ASSERT_TRUE(WaitUntil([&] { return PushCount() == before + 1; })) << sizes.size() << " pieces";
    std::lock_guard<std::mutex> lock(PushLock);
    EXPECT_EQ(10004, Pushes.back().first);
    EXPECT_EQ((TBytes{0x0A, 0x0B, 0x0C}), Pushes.back().second);
  }
}

TEST_F(CommandLink, ARequestGoesOutWithTheSourceNameAndReturnsItsAnswer) {
  Connect();
  auto call = std::async(std::launch::async, [&] { return Client.ExecCommand(5, Bytes("req")); });
  TncCommand request = ReadCommand();
  EXPECT_EQ(ctInitiator, request.CommandType);
  EXPECT_EQ(5, request.Cmd);
  EXPECT_TRUE(request.RequiresResult);
  EXPECT_EQ("ncClient", request.SourceComponentHandler);
  EXPECT_EQ("", request.PeerComponentHandler);
  // an answer for an id nobody waits for is dropped; the right one ends the call
  TncCommand stray = Answer(request, Bytes("stray"));
  stray.UniqueID = (request.UniqueID + 100) % 2147483646;
  SendCommand(stray);
  SendCommand(Answer(request, Bytes("answer")));
  EXPECT_EQ(Bytes("answer"), call.get());
  EXPECT_EQ(0, PushCount());
}

TEST_F(CommandLink, AnErrorAnswerRaisesExactlyItsText) {
  Connect();
  auto call = std::async(std::launch::async, [&] { Client.ExecCommand(5, {}); });
  TncCommand request = ReadCommand();
  SendCommand(Answer(request, Bytes("EDatabaseError error: shop 12 is blocked"), true));
  try {
    call.get();
    FAIL() << "an error answer must raise";
  } catch (const EAbort&) {
    FAIL() << "an error answer is not a silent abort";
  } catch (const Exception& e) {
    EXPECT_STREQ("EDatabaseError error: shop 12 is blocked", e.what());
  }
}

TEST_F(CommandLink, APushThatRequiresAResultIsAnsweredBeforeTheWaitingCallReturns) {
  Connect();
  auto call = std::async(std::launch::async, [&] { return Client.ExecCommand(5, {}); });
  TncCommand request = ReadCommand();
  TncCommand push;
  push.UniqueID = 77;
  push.Cmd = 900;
  push.Data = Bytes("balance");
  push.RequiresResult = true;
  push.SourceComponentHandler = "server";
  SendCommand(push);
  TncCommand pushAnswer = ReadCommand();  // written while the call still waits
  EXPECT_EQ(ctResponse, pushAnswer.CommandType);
  EXPECT_EQ(77, pushAnswer.UniqueID);
  EXPECT_EQ(900, pushAnswer.Cmd);
  EXPECT_TRUE(pushAnswer.Data.empty());
  EXPECT_EQ("server", pushAnswer.SourceComponentHandler);
  EXPECT_EQ(std::future_status::timeout, call.wait_for(std::chrono::milliseconds(0)));
  SendCommand(Answer(request, Bytes("done")));
  EXPECT_EQ(Bytes("done"), call.get());
  EXPECT_EQ(1, PushCount());
}

TEST_F(CommandLink, IdsWrapToZeroAfter2147483645) {
  Connect();
  Client.SetUniqueSentID(2147483645);
  Client.ExecCommand(1, {}, false);
  Client.ExecCommand(1, {}, false);
  EXPECT_EQ(2147483645, ReadCommand().UniqueID);
  EXPECT_EQ(0, ReadCommand().UniqueID);
}

TEST_F(CommandLink, AFireAndForgetCallConnectsWritesAndReturnsAtOnce) {
  EXPECT_TRUE(Client.ExecCommand(10004, {0x0A, 0x0B, 0x0C}, false).empty());
  ASSERT_TRUE(Peer.Accept());
  TncCommand c = ReadCommand();
  EXPECT_EQ(10004, c.Cmd);
  EXPECT_FALSE(c.RequiresResult);
}

std::atomic<int> gSignalsCaught{0};
void CountSignal(int) { ++gSignalsCaught; }

// A write blocked on a full socket and interrupted by signals returns early: with
// nothing sent (EINTR) or with part of the frame sent. Either way the frame must
// reach the peer whole, and the next frame right after it.
TEST_F(CommandLink, AFrameInterruptedBySignalsAndPartialSendsArrivesWhole) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = CountSignal;  // no SA_RESTART: a blocked send returns
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(0, sigaction(SIGUSR1, &action, &previous));
  struct TRestoreAction {  // on every way out of the test
    const struct sigaction& Previous;
    ~TRestoreAction() { sigaction(SIGUSR1, &Previous, nullptr); }
  } restoreAction{previous};
  gSignalsCaught = 0;
  Connect();
  // Small buffers fill at once; not so small that acknowledgements start to lag.
  const int sendBuffer = 16384, receiveBuffer = 65536;
  ::setsockopt(Client.Line()->Handle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  ::setsockopt(Peer.Client(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  TBytes big(2 * 1024 * 1024);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));

  std::atomic<bool> sending{true};
  std::exception_ptr error;
  std::thread sender([&] {
    try {
      Client.ExecCommand(77, big, false);
      Client.ExecCommand(78, {1, 2, 3}, false);
    } catch (...) {
      error = std::current_exception();
    }
    sending = false;
  });
  const pthread_t target = sender.native_handle();
  std::thread signaller([&] {
    while (sending.load()) {
      ::pthread_kill(target, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));  // a steady rain of signals, not a flood
    }
  });
  // A slow reader: the sender keeps finding the socket full.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  TBytes received;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  TBytes expected1 = PlainFrame([&] {
    TncCommand c;
    c.Cmd = 77;
    c.Data = big;
    c.SourceComponentHandler = "ncClient";
    return c.ToBytes();
  }());
  while (received.size() < expected1.size() && std::chrono::steady_clock::now() < end) {
    TBytes part = Peer.Read(std::min<std::size_t>(16384, expected1.size() - received.size()), 50);
    if (part.empty() && !sending.load()) break;  // the sender gave up
    received.insert(received.end(), part.begin(), part.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // still a slow reader
  }
  signaller.join();
  sender.join();
  if (error) std::rethrow_exception(error);
  EXPECT_GT(gSignalsCaught.load(), 0);

  ASSERT_EQ(expected1.size(), received.size());
  EXPECT_TRUE(TBytes(received.begin(), received.begin() + 8) == TBytes(expected1.begin(), expected1.begin() + 8));
  TncCommand first;
  first.FromBytes(TBytes(received.begin() + 8, received.end()));
  EXPECT_EQ(77, first.Cmd);
  EXPECT_TRUE(first.Data == big);
  TncCommand second = ReadCommand();  // starts right after the first, whole
  EXPECT_EQ(78, second.Cmd);
  EXPECT_EQ(TBytes({1, 2, 3}), second.Data);
}

TEST_F(CommandLink, OnBeforeExecuteReplacesThePayloadThatGoesOut) {
  Connect();
  std::string receiving;
  Client.OnBeforeExecute = [&](std::int32_t aCmd, const TBytes& aData, const std::string& aReceivingComponent) {
    receiving = aReceivingComponent;
    TBytes out = aData;
    out.push_back(static_cast<std::uint8_t>(aCmd));
    return out;
  };
  Client.ExecCommand(9, Bytes("ab"), false, false, "shops");
  TncCommand c = ReadCommand();
  EXPECT_EQ(Bytes("ab\x09"), c.Data);
  EXPECT_EQ("shops", receiving);
  EXPECT_EQ("shops", c.PeerComponentHandler);
}

TEST_F(CommandLink, AnAsynchronousCommandDeliversItsResultByEvent) {
  Connect();
  std::promise<std::pair<std::int32_t, TBytes>> result;
  Client.OnAsyncExecCommandResult = [&](void*, TncSourceLine*, std::int32_t aCmd, const TBytes& aResult, bool aError,
                                        const std::string&, const std::string&) {
    EXPECT_FALSE(aError);
    result.set_value({aCmd, aResult});
  };
  EXPECT_TRUE(Client.ExecCommand(31, Bytes("q"), true, true).empty());
  TncCommand request = ReadCommand();
  EXPECT_TRUE(request.RequiresResult);
  SendCommand(Answer(request, Bytes("late")));
  auto got = result.get_future().get();
  EXPECT_EQ(31, got.first);
  EXPECT_EQ(Bytes("late"), got.second);
}

TEST_F(CommandLink, AsynchronousCommandsThatGetNoAnswerAreForgotten) {
  std::atomic<std::uint32_t> now{1000};
  TTickOverride tick([&] { return now.load(); });
  Client.SetCommandExecTimeout(5000);
  Connect();
  Client.ExecCommand(5, {}, true, true);
  Client.ExecCommand(6, {}, true, true);
  EXPECT_EQ(2u, Client.PendingCommandCount());
  now += 5001;  // both are past the time-out when the next goes out
  Client.ExecCommand(7, {}, true, true);
  EXPECT_EQ(1u, Client.PendingCommandCount());
  Peer.CloseClient();  // the last one's line is lost
  EXPECT_TRUE(WaitUntil([&] { return Client.PendingCommandCount() == 0; }));
}

TEST_F(CommandLink, ALostLineEndsTheWaitWithTheSilentAbortAfterOnDisconnected) {
  std::atomic<bool> disconnected{false};
  Client.OnDisconnected = [&](void*, TncSourceLine*) { disconnected = true; };
  Connect();
  auto call = std::async(std::launch::async, [&] { Client.ExecCommand(5, {}); });
  ReadCommand();
  Peer.CloseClient();
  EXPECT_THROW(call.get(), EAbort);
  EXPECT_TRUE(disconnected.load());
}

TEST_F(CommandLink, NoTrafficForCommandExecTimeoutEndsTheWait) {
  // The clock, and how often the waiting call's own thread has read it since it was last set.
  std::uint32_t now = 1000;
  std::mutex tickLock;
  std::thread::id waiter;
  int waiterReads = 0;
  TTickOverride tick([&] {
    std::lock_guard<std::mutex> lock(tickLock);
    if (std::this_thread::get_id() == waiter) ++waiterReads;
    return now;
  });
  auto setNow = [&](std::uint32_t aNow) {
    std::lock_guard<std::mutex> lock(tickLock);
    now = aNow;
    waiterReads = 0;
  };
  Connect();
  Client.SetCommandExecTimeout(600000);
  setNow(5000);
  auto call = std::async(std::launch::async, [&] {
    {
      std::lock_guard<std::mutex> lock(tickLock);
      waiter = std::this_thread::get_id();
    }
    Client.ExecCommand(5, {});
  });
  TncCommand request = ReadCommand();
  // the send itself is traffic: the period starts when it has been written
  ASSERT_TRUE(WaitUntil([&] { return Client.Line()->LastReceived() == 5000; }));
  setNow(5000 + 599999);  // one millisecond short: still waiting
  // The waiting call looks at the clock once a round; by its third look after the change it has
  // decided on a value one millisecond short of the time-out at least once.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(tickLock);
    return waiterReads >= 3 || call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(std::future_status::timeout, call.wait_for(std::chrono::seconds(0)));
  setNow(5000 + 600000);
  try {
    call.get();
    ADD_FAILURE() << "the wait must time out";
  } catch (const Exception& e) {
    EXPECT_STREQ("Command Execution Timeout", e.what());
  }
}

// A watched call gives up its own time after the send, however much else arrives meanwhile, and
// tells whether its frame went out.
TEST_F(CommandLink, AWatchedCallGivesUpItsOwnTimeAfterTheSendWhilePushesKeepTheLineBusy) {
  std::atomic<std::uint32_t> now{5000};
  TTickOverride tick([&] { return now.load(); });
  Connect();
  Client.SetCommandExecTimeout(600000);
  TncExecWatch watch;
  watch.MaxWaitMs = 30000;
  std::atomic<std::uint32_t> waited{0};
  watch.OnWaiting = [&](std::uint32_t aWaitedMs) { waited = aWaitedMs; };
  auto call = std::async(std::launch::async, [&] { Client.ExecCommandWatched(5, {}, watch); });
  TncCommand request = ReadCommand();
  TncCommand push;
  push.CommandType = ctInitiator;
  push.Cmd = 80001;
  push.RequiresResult = false;
  for (int i = 0; i < 3; ++i) {  // pushes: traffic, but no answer
    now += 10000;
    SendCommand(push);
    ASSERT_TRUE(WaitUntil([&] { return PushCount() == i + 1; }));
  }
  ASSERT_TRUE(WaitUntil(
      [&] { return waited == 30000 || call.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  try {
    call.get();
    ADD_FAILURE() << "the wait must give up";
  } catch (const Exception& e) {
    EXPECT_STREQ("Command Execution Timeout", e.what());
  }
  EXPECT_TRUE(watch.Sent);

  // Nobody to connect to: nothing went out.
  TncClientSource unreachable;
  unreachable.SetPort(Peer.Port() == 1 ? 2 : 1);
  unreachable.SetReconnect(false);
  TncExecWatch notSent;
  EXPECT_THROW(unreachable.ExecCommandWatched(5, {}, notSent), std::exception);
  EXPECT_FALSE(notSent.Sent);
}

TEST_F(CommandLink, AWrongKeyOnOneSideEndsInTheTimeOut) {
  Client.SetEncryption(etTwoFish);
  Client.SetEncryptionKey("client key");
  Client.SetCommandExecTimeout(150);
  Connect();
  auto call = std::async(std::launch::async, [&] { Client.ExecCommand(5, {}); });
  TBytes frame = Peer.ReadFrame();
  // the peer answers under another key: the client cannot read it and drops it
  TncCommand answer;
  answer.CommandType = ctResponse;
  answer.Cmd = 5;
  TBytes body = EncryptBytes(CompressBytes(answer.ToBytes(), zcFastest), "server key", etTwoFish);
  for (int id = 0; id < 3; ++id) Peer.Write(PlainFrame(body));
  try {
    call.get();
    ADD_FAILURE() << "the wait must time out";
  } catch (const Exception& e) {
    EXPECT_STREQ("Command Execution Timeout", e.what());
  }
}

// The count of this connection starts again on every connection; the source's total keeps
// counting over the link's own reconnects (start-up reads it after the link went round a few
// times) until the key changes.
TEST_F(CommandLink, UndecodableMessagesAreCountedPerConnectionAndOverReconnectsAndReportedOnceASecond) {
  TDebugCapture debug;
  Client.SetEncryption(etTwoFish);
  Client.SetEncryptionKey("client key");
  Client.SetReconnect(true);
  Client.SetReconnectInterval(0);
  Connect();
  TncCommand push;
  push.Cmd = 900;
  const TBytes foreign = EncryptBytes(CompressBytes(push.ToBytes(), zcFastest), "server key", etTwoFish);
  const TBytes garbage = {0x01, 0x02, 0x03};
  for (const TBytes& body : {foreign, garbage, foreign}) Peer.Write(PlainFrame(body));
  EXPECT_TRUE(WaitUntil([&] { return Client.UndecodableCount() == 3; }));
  EXPECT_EQ(0, PushCount());
  const auto lines = debug.Lines();
  const std::string wanted = "cannot decipher or inflate a message from the peer: check the connection key";
  EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& aLine) { return aLine.find(wanted) != std::string::npos; }));
  EXPECT_EQ(3u, Client.UndecodableTotal());
  Peer.CloseClient();  // the link reconnects by itself
  ASSERT_TRUE(Peer.Accept());
  ASSERT_TRUE(WaitUntil([&] { return Client.GetActive() && Client.UndecodableCount() == 0; }));
  Peer.Write(PlainFrame(foreign));
  EXPECT_TRUE(WaitUntil([&] { return Client.UndecodableCount() == 1; }));
  EXPECT_EQ(4u, Client.UndecodableTotal());
  Client.SetActive(false);
  Client.SetEncryptionKey("client key");  // the same key: the total stands
  EXPECT_EQ(4u, Client.UndecodableTotal());
  Client.SetEncryptionKey("the next key");
  EXPECT_EQ(0u, Client.UndecodableTotal());
}

TEST_F(CommandLink, APeerThatStopsReadingMakesTheWriteALossAfterTheWriteTimeLimit) {
  TDebugCapture debug;
  std::atomic<bool> disconnected{false};
  Client.OnDisconnected = [&](void*, TncSourceLine*) { disconnected = true; };
  EXPECT_EQ(30000u, Client.GetWriteTimeout());
  Client.SetWriteTimeout(200);
  Connect();
  // Small socket buffers at both ends, and far more than they hold: the peer never reads.
  const int small = 65536;
  ::setsockopt(Client.Line()->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(Peer.Client(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  auto send = std::async(std::launch::async, [&] { Client.ExecCommand(5, TBytes(8 << 20, 0x5A), false); });
  ASSERT_EQ(std::future_status::ready, send.wait_for(std::chrono::seconds(20)));
  EXPECT_THROW(send.get(), EAbort);
  EXPECT_TRUE(disconnected.load());
  EXPECT_FALSE(Client.GetActive());
  const auto lines = debug.Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("write time limit of 200 ms")) << lines[0];
}

TEST_F(CommandLink, AnImpossibleBodyLengthDropsTheLineWithADebugLine) {
  TDebugCapture debug;
  Client.SetMaxMessageSize(1000);
  const std::vector<TBytes> headers = {{0xFF, 0xFF, 0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF},   // -1
                                       {0xFF, 0xFF, 0xFF, 0x3F, 0xE9, 0x03, 0x00, 0x00}};  // 1001
  for (const TBytes& header : headers) {
    std::promise<void> lost;
    Client.OnDisconnected = [&](void*, TncSourceLine*) { lost.set_value(); };
    Connect();
    Peer.Write(header);
    EXPECT_EQ(std::future_status::ready, lost.get_future().wait_for(std::chrono::seconds(5)));
    EXPECT_FALSE(Client.GetActive());
    Client.OnDisconnected = nullptr;
  }
  const auto lines = debug.Lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("-1"));
  EXPECT_NE(std::string::npos, lines[1].find("1001"));
}

TEST_F(CommandLink, AHandlerRaisingInAPoolWorkerAnswersWithItsErrorText) {
  Client.SetCommandProcessorType(cpThreadPool);
  Client.OnHandleCommand = [](void*, TncSourceLine*, std::int32_t, const TBytes&, bool, const std::string&,
                              const std::string&) -> TBytes { throw Exception("card not found"); };
  Connect();
  TncCommand push;
  push.UniqueID = 4;
  push.Cmd = 900;
  push.RequiresResult = true;
  SendCommand(push);
  TncCommand answer = ReadCommand();
  EXPECT_EQ(ctResponse, answer.CommandType);
  EXPECT_TRUE(answer.ResultIsErrorString);
  EXPECT_EQ(Bytes("Exception error: card not found"), answer.Data);
}

TEST_F(CommandLink, ANewConnectionNeverContinuesAMessageTheOldOneLeftHalfReceived) {
  Client.SetReconnect(true);
  Client.SetReconnectInterval(0);
  Connect();
  Peer.Write(TBytes(cWorkedFrame.begin(), cWorkedFrame.begin() + 20));  // header and part of the body
  // Paced on purpose: the part usually arrives in a read of its own before the close. Either way
  // it comes before the end of the stream, which is what the reader must not carry over.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Peer.CloseClient();
  ASSERT_TRUE(Peer.Accept());  // the reader reconnects
  Peer.Write(cWorkedFrame);
  ASSERT_TRUE(WaitUntil([&] { return PushCount() == 1; }));
  std::lock_guard<std::mutex> lock(PushLock);
  EXPECT_EQ(10004, Pushes[0].first);
}

TEST(CommandLinkLoss, AnswersToPushesNeverReconnectALostLineAndTheWaitingCallEndsAtOnce) {
  struct TCase {
    const char* What;
    TCommandProcessorType Type;
    bool Reset;  // else a negative header follows the pushes in the same read
  };
  const TCase cases[] = {{"reset, handled by the waiting reader", cpReaderContextOnly, true},
                         {"negative header, handled by the waiting reader", cpReaderContextOnly, false},
                         {"reset, handled by the pool", cpThreadPool, true},
                         {"negative header, handled by the pool", cpThreadPool, false}};
  for (const TCase& c : cases) {
    TDebugCapture debug;
    TRawPeer peer;
    auto client = std::make_unique<TncClientSource>();
    client->SetPort(peer.Port());
    client->SetCompression(zcNone);
    client->SetCommandProcessorType(c.Type);
    client->SetReconnect(false);
    client->SetCommandExecTimeout(600000);
    client->OnHandleCommand = [](void*, TncSourceLine*, std::int32_t, const TBytes&, bool, const std::string&,
                                 const std::string&) { return Bytes("ok"); };
    client->SetActive(true);
    ASSERT_TRUE(peer.Accept()) << c.What;
    auto call = std::async(std::launch::async, [&] { client->ExecCommand(5, {}); });
    ASSERT_GT(peer.ReadFrame().size(), 8u) << c.What;
    TBytes stream;
    for (std::int32_t cmd : {900, 901}) {
      TncCommand push;
      push.UniqueID = cmd;
      push.Cmd = cmd;
      push.RequiresResult = true;
      const TBytes frame = PlainFrame(push.ToBytes());
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    if (!c.Reset) stream.insert(stream.end(), {0xFF, 0xFF, 0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF});
    peer.Write(stream);
    if (c.Reset) {
      const linger reset{1, 0};
      ::setsockopt(peer.Client(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      peer.CloseClient();
    }
    // At once: long before the command time-out of ten minutes.
    ASSERT_EQ(std::future_status::ready, call.wait_for(std::chrono::seconds(10))) << c.What;
    EXPECT_THROW(call.get(), EAbort) << c.What;
    auto dropped = [&] {
      const auto lines = debug.Lines();
      return std::count_if(lines.begin(), lines.end(), [](const std::string& aLine) {
        return aLine.find("the answer to command 90") != std::string::npos &&
               aLine.find("is dropped") != std::string::npos;
      });
    };
    // Pushes ahead of a bad header in the same read are both handled; a reset may take them with it.
    if (!c.Reset) EXPECT_TRUE(WaitUntil([&] { return dropped() == 2; })) << c.What;
    // The client gone, no answer can be on its way any more: a reconnect by one would be waiting
    // at the listener now.
    client.reset();
    EXPECT_FALSE(peer.Accept(0)) << c.What << ": a push answer connected again";
  }
}

// The threads of this process as the system counts them.
int ProcessThreads() {
  std::error_code error;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++count;
  return count;
}

TEST(CommandProcessor, ThePoolFollowsItsSettingsAndShrinksWhileIdle) {
  TncClientSource source;
  EXPECT_EQ(10, source.CommandProcessor()->ThreadCount());
  source.SetCommandProcessorThreads(4);
  EXPECT_EQ(4, source.CommandProcessor()->ThreadCount());
  // Shrinking an idle pool stops its surplus workers and waits for them: their threads are gone
  // when the setting returns, not only out of the count.
  const int threadsAtFour = ProcessThreads();
  source.SetCommandProcessorThreads(2);
  EXPECT_EQ(2, source.CommandProcessor()->ThreadCount());
  EXPECT_EQ(threadsAtFour - 2, ProcessThreads());
  source.SetCommandProcessorThreads(4);
  EXPECT_EQ(threadsAtFour, ProcessThreads());
  source.SetCommandProcessorThreads(2);
  source.SetCommandProcessorThreadsPerCPU(1);
  EXPECT_EQ(0, source.GetCommandProcessorThreads());
  EXPECT_EQ(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())),
            source.CommandProcessor()->ThreadCount());
  source.SetCommandProcessorThreads(3);
  EXPECT_EQ(0, source.GetCommandProcessorThreadsPerCPU());
  source.SetCommandProcessorType(cpReaderContextOnly);
  EXPECT_EQ(0, source.CommandProcessor()->ThreadCount());
}

TEST(CommandSource, AttachingAComponentWithoutTheHandlerInterfaceFails) {
  TncClientSource source;
  TComponent plain;
  try {
    source.AddCommandHandler(&plain);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ("Cannot attach component, it does not suppoer the command handler interface", e.what());
  }
}
}  // namespace
