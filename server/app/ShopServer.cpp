/*
 * Connects the network listener to the command handlers, with the listener calling back through
 * IServerLineHandler as lines open, close or are renamed and as requests arrive. A map of lines
 * guarded by FLinesLock keeps each line's peer, the address it counts against, its failed sign-ins
 * and whether it counts as signed in. NotBefore throttles sign-in requests before they are
 * handled, and Handle feeds each sign-in's answer back into the throttle and the line's failure
 * count. Start creates the handlers, then starts the listener, the operator watch and the session
 * sweeper, which all post their work onto the listener's loop. Stop marks stopping before the
 * listener stops, so that closing lines leave their sessions alone, and then detaches this run's
 * sessions.
 */
#include "server/app/ShopServer.h"

#include "server/app/OperatorChangeWatch.h"
#include "server/common/ServerLog.h"
#include "server/net/ServerListener.h"
#include "server/ops/ServerMetrics.h"
#include "server/ops/SessionSweeper.h"
#include "server/store/ChangeListener.h"
#include "wire/CodePage.h"
#include "wire/Commands.h"
#include "wire/Records.h"
#include "wire/Serializer.h"

namespace {
// The account a sign-in names; empty when the request cannot be read (the handler refuses it).
std::string SignInAccount(const TBytes& aData) {
  // A request body that cannot be deserialized throws; the throw is caught so that NotBefore and
  // SignInAnswered both see an empty account instead of an error.
  try {
    return TSerializer::FromBytes<TAccount>(aData).sLogin;
  } catch (const std::exception&) {
    return std::string();
  }
}
}  // namespace

// The listener gets *this as its line handler, but FHandlers stays null until Start.
TShopServer::TShopServer(TServerStore& aStore, const TServerConfig& aConfig, const TServerLimits& aLimits)
    : FStore(aStore),
      FConfig(aConfig),
      FLimits(aLimits),
      FThrottle(static_cast<int>(aLimits.SignInFreeFailures), std::chrono::seconds(aLimits.SignInMaxDelaySeconds)),
      FFailedSignIns("failed sign-ins", std::chrono::seconds(60)),
      // The consoles key their cipher with the 8-bit form of the settings' key.
      FListener(std::make_unique<TServerListener>(
          static_cast<IServerLineHandler&>(*this), aLimits, Utf8ToAnsi(aConfig.Key),
          aConfig.RetiringKey.empty() ? std::string() : Utf8ToAnsi(aConfig.RetiringKey))) {}

TShopServer::~TShopServer() {
  // Stop comes first, so no line callback can add to the tally while the forced flush writes the
  // counts still pending.
  Stop();
  FFailedSignIns.Flush(TClock::now(), true);
}

void TShopServer::Bind(const std::string& aHost, int aPort) { FListener->Bind(aHost, aPort); }

void TShopServer::Start(const std::string& aHost, int aPort) {
  // The handlers are made only once and reach the lines through FListener.
  if (!FHandlers) {
    FHandlers = std::make_unique<TServerHandlers>(FStore, FConfig, FListener.get());
    // The log key is the line's stored Address (host without port, or the name LinePeerNamed
    // gave), falling back to the raw peer when that is empty.
    FHandlers->SetFailedSignInLog([this](const TServerConnection& aConnection, const std::string& aLine) {
      std::string address;
      {
        std::lock_guard<std::mutex> lock(FLinesLock);
        auto it = FLines.find(aConnection.ID);
        if (it != FLines.end()) address = it->second.Address;
      }
      FFailedSignIns.Note(address.empty() ? aConnection.Peer : address, aConnection.Peer, aLine, TClock::now());
    });
  }
  FListener->Start(aHost, aPort);
  // An SQLite store hears no notices: the operator's commands mark what they changed.
  if (!FStore.Shared()) {
    FOperatorWatch = std::make_unique<TOperatorChangeWatch>(
        FListener->Io(), FStore, [this](std::function<void()> aJob) { FListener->PostWork(std::move(aJob)); },
        [this] { FHandlers->Pushes().RefreshWatched(); });
    FOperatorWatch->Start();
  }
  // Sessions ended outside this server (shop-server sessions --end) take their lines with them.
  TSessionSweeper::THooks hooks;
  hooks.Post = [this](std::function<void()> aJob) { FListener->PostWork(std::move(aJob)); };
  // The ids are copied under the lock, so the sweeper works on a snapshot and never holds
  // FLinesLock.
  hooks.SignedInLines = [this] {
    std::set<std::uint64_t> lines;
    std::lock_guard<std::mutex> lock(FLinesLock);
    for (const auto& [id, line] : FLines)
      if (line.SignedIn) lines.insert(id);
    return lines;
  };
  hooks.Close = [this](std::uint64_t aLineID, const std::string& aReason) { FListener->CloseLine(aLineID, aReason); };
  FSessionSweeper = std::make_unique<TSessionSweeper>(FListener->Io(), FStore, std::move(hooks));
  FSessionSweeper->Start();
}

void TShopServer::Stop() {
  // Stop may run twice, once explicitly and once from the destructor; only the first call does
  // anything.
  if (FStopped) return;
  FStopped = true;
  // Lines closed by the stop are not consoles letting go: they stay as they are until the
  // stop is through, then this run's sessions are kept as a restart keeps them.
  FStopping = true;
  if (FListener) FListener->Stop();
  // Without handlers, Start never ran, so there is no run to detach.
  if (!FHandlers) return;
  try {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    // A failure is logged instead of thrown, because Stop runs from the destructor, where an
    // escaping exception would terminate the process.
    FStore.DetachRunOf(FStore.Instance(), NowDateTime());
  } catch (const std::exception& e) {
    ServerLog(std::string("cannot keep the sessions for the next run: ") + e.what() +
              " (the next start of this instance keeps them)");
  }
}

int TShopServer::BoundPort() const { return FListener->BoundPort(); }

void TShopServer::ListenForChanges(const std::string& aConnInfo, const std::string& aInstance) {
  FChangeListener = std::make_unique<TChangeListener>(
      FListener->Io(), aConnInfo, aInstance,
      [this](std::function<void()> aJob) { FListener->PostWork(std::move(aJob)); },
      [this](const std::set<TStoreChange>& aChanges) { FHandlers->Pushes().ApplyChanges(aChanges); },
      [this] { FHandlers->Pushes().RefreshWatched(); });
  FChangeListener->Start();
}

void TShopServer::LineOpened(std::uint64_t aLineID, const std::string& aPeer) {
  TLine line;
  line.Connection.ID = aLineID;
  line.Connection.Peer = aPeer;
  line.Address = aPeer.substr(0, aPeer.rfind(':'));
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    FLines[aLineID] = line;
  }
  ServerMetrics().LineOpened();
  ServerLog("connected " + aPeer);
}

void TShopServer::LineClosed(std::uint64_t aLineID) {
  TLine line;
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    auto it = FLines.find(aLineID);
    // A line that is not in the map has already been removed, so it is neither counted nor
    // reported a second time.
    if (it == FLines.end()) return;
    line = it->second;
    FLines.erase(it);
  }
  ServerMetrics().LineClosed(line.SignedIn);
  // While stopping, the session is left in place for Stop's DetachRunOf.
  if (!FStopping) FHandlers->ConnectionClosed(aLineID);
  ServerLog("disconnected " + line.Connection.Peer);
}

void TShopServer::LinePeerNamed(std::uint64_t aLineID, const std::string& aPeer) {
  std::lock_guard<std::mutex> lock(FLinesLock);
  auto it = FLines.find(aLineID);
  if (it == FLines.end()) return;
  it->second.Connection.Peer = aPeer;
  // Unlike LineOpened, the address here is the new name up to its first space, or the whole name
  // when it has no space.
  it->second.Address = aPeer.substr(0, aPeer.find(' '));
}

void TShopServer::Tick(TClock::time_point aNow) { FFailedSignIns.Flush(aNow); }

bool TShopServer::LongRead(std::int32_t aCmd) const {
  return aCmd == cmdGetShifts || aCmd == cmdGetGameSessions || aCmd == cmdGetGameSpins;
}

IServerLineHandler::TClock::time_point TShopServer::NotBefore(TServerRequest& aRequest) {
  const auto now = TClock::now();
  // Only sign-ins wait; any other request may run at once.
  if (aRequest.Cmd != cmdLogin) return now;
  const std::string login = SignInAccount(aRequest.Data);
  const std::string address = aRequest.Address;
  // An overlong login name is refused before the throttle sees it; time_point::max() is the value
  // this code treats as refused, and the refusal still counts toward the line's drop limit.
  if (login.size() > TSignInThrottle::cMaxLoginName) {
    FFailedSignIns.Note(address.empty() ? aRequest.Peer : address, aRequest.Peer,
                        "sign-in refused unchecked: a login name of " + std::to_string(login.size()) +
                            " bytes (at most " + std::to_string(TSignInThrottle::cMaxLoginName) + ")",
                        now);
    CountFailure(aRequest);
    return TClock::time_point::max();
  }
  // Reserve gives the earliest time this login from this address may be checked; max() means it is
  // refused outright.
  const auto turn = FThrottle.Reserve(login, address, now);
  if (turn == TClock::time_point::max()) {
    FFailedSignIns.Note(
        address.empty() ? aRequest.Peer : address, aRequest.Peer,
        "sign-in refused unchecked: too many failed sign-ins for \"" + LogText(login, 64) + "\" or from this address",
        now);
    CountFailure(aRequest);
  }
  // Any turn later than now, including max(), is counted as a slowed sign-in.
  if (turn > now) ServerMetrics().SignInSlowed();
  return turn;
}

TBytes TShopServer::Handle(TServerRequest& aRequest) {
  TServerConnection connection;
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    auto it = FLines.find(aRequest.LineID);
    if (it == FLines.end()) throw Exception("Unknown connection");
    connection = it->second.Connection;
  }
  const auto started = TClock::now();
  TBytes answer;
  try {
    // When the handler throws, the request is still timed with a null answer (so a movement counts
    // as failed) and the exception passes on.
    answer = FHandlers->HandleCommand(connection, aRequest.Cmd, aRequest.Data);
  } catch (...) {
    CountRequest(aRequest.Cmd, started, nullptr);
    throw;
  }
  CountRequest(aRequest.Cmd, started, &answer);
  // SignInAnswered may set aRequest.SignedIn, and a restored session sets it too, before the line
  // is marked signed in below.
  if (aRequest.Cmd == cmdLogin) SignInAnswered(aRequest, answer);
  if (aRequest.Cmd == cmdRestoreSession) aRequest.SignedIn = true;
  if (aRequest.SignedIn) LineSignedIn(aRequest.LineID);
  // Logout is applied last, so it overrides any signed-in mark set just above.
  if (aRequest.Cmd == cmdLogout) LineSignedIn(aRequest.LineID, false);
  return answer;
}

void TShopServer::SignInAnswered(TServerRequest& aRequest, const TBytes& aAnswer) {
  const std::string account = SignInAccount(aRequest.Data);
  std::string token;
  try {
    // A successful sign-in's answer carries a non-empty token; an unreadable answer leaves the
    // token empty and counts as a failure.
    token = TSerializer::FromBytes<TConnectionSecurity>(aAnswer).sSecurityToken;
  } catch (const std::exception&) {
  }
  ServerMetrics().SignIn(!token.empty());
  if (!token.empty()) {
    FThrottle.Succeeded(account, aRequest.Address, TClock::now());
    aRequest.SignedIn = true;
    return;
  }
  FThrottle.Failed(account, aRequest.Address, TClock::now());
  CountFailure(aRequest);
}

void TShopServer::CountFailure(TServerRequest& aRequest) {
  std::int64_t failures = 0;
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    auto it = FLines.find(aRequest.LineID);
    // The count grows under the lock, and nothing here resets it, not even a later successful
    // sign-in.
    if (it != FLines.end()) failures = ++it->second.FailedSignIns;
  }
  // For example, with a limit of 5, the fifth failure on one line sets CloseLine.
  if (failures >= FLimits.SignInFailuresPerLine) {
    ServerLog(aRequest.Peer, "line dropped: " + std::to_string(failures) + " failed sign-ins");
    ServerMetrics().LineDropped(TServerMetrics::dcSignInFailures);
    aRequest.CloseLine = true;
  }
}

void TShopServer::LineSignedIn(std::uint64_t aLineID, bool aSignedIn) {
  std::lock_guard<std::mutex> lock(FLinesLock);
  auto it = FLines.find(aLineID);
  // Metrics change only when the state flips, so repeated signed-in requests count the line once.
  if (it == FLines.end() || it->second.SignedIn == aSignedIn) return;
  it->second.SignedIn = aSignedIn;
  if (aSignedIn)
    ServerMetrics().LineSignedIn();
  else
    ServerMetrics().LineSignedOut();
}

void TShopServer::CountRequest(std::int32_t aCmd, TClock::time_point aStarted, const TBytes* aAnswer) {
  ServerMetrics().Request(std::chrono::duration<double>(TClock::now() - aStarted).count());
  // Only deposits and withdrawals record an outcome.
  if (aCmd != cmdDeposit && aCmd != cmdWithdraw) return;
  auto result = TServerMetrics::mrFailed;
  if (aAnswer) {
    try {
      // An iResponse of 0 is booked and any other value is refused; a null or unreadable answer
      // stays failed.
      result = TSerializer::FromBytes<TBaseResponse>(*aAnswer).iResponse == 0 ? TServerMetrics::mrBooked
                                                                              : TServerMetrics::mrRefused;
    } catch (const std::exception&) {
    }
  }
  ServerMetrics().Movement(aCmd == cmdDeposit ? TServerMetrics::mkDeposit : TServerMetrics::mkWithdraw, result);
}
