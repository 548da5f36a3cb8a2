/*
 * Runs a TCP command server: one reader thread loops over ReaderPass, which polls a wake pipe, the
 * listening socket and every active line, accepts new connections, reads readable lines and drops
 * inactive ones. FLines maps each raw line pointer to the shared_ptr that owns it, under
 * FLinesLock. Callers holding only a raw pointer (ExecCommand, ProcessLineEvents, KeepLine) look
 * it up there, so a line that is gone is refused. Other threads change state and then write to the
 * wake pipe, so the reader's poll returns at once instead of after its 100 ms timeout. A listening
 * descriptor is closed only through FClosing, by the reader's next pass or the destructor.
 */
#include "tests/support/ncServerSource.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TncServerProcessor::TncServerProcessor(TncServerSource* aServer) : FServer(aServer) { Start(); }

TncServerProcessor::~TncServerProcessor() {
  // The flag is set before the wake, so the pass the wake ends sees Terminated and the loop in
  // ProcessEvent exits instead of polling again.
  Terminate();
  FServer->Wake();  // the reader may be inside its poll
  Stop();
}

void TncServerProcessor::ProcessEvent() {
  // WaiterReadsItself compares against this id to tell whether a caller is the reader itself.
  FServer->FReaderThread = std::this_thread::get_id();
  while (!Terminated()) {
    // Any exception from one pass is swallowed so the reader keeps running; the next pass starts
    // afresh.
    try {
      FServer->ReaderPass();
    } catch (...) {
    }
  }
}

TncServerSource::TncServerSource() : TncSourceBase("ncServer"), FReadBuf(cReadBufferSize) {
  // Non-blocking: Wake never blocks on a full pipe, and the drain loop in ReaderPass ends when the
  // pipe is empty.
  if (::pipe2(FWakePipe, O_NONBLOCK | O_CLOEXEC) != 0) throw TncLineException(std::strerror(errno));
  SizePool();
  // Created last, because its thread uses the wake pipe and FLines set up above.
  FProcessor = std::make_unique<TncServerProcessor>(this);
}

TncServerSource::~TncServerSource() {
  // Shuts every line and queues the listening descriptor before the reader is stopped.
  SetActive(false);
  FProcessor.reset();
  // Closes what the stopped reader had no pass left to close.
  CloseRetired();
  FCommandProcessor.reset();  // workers end before the lines they may hold
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    FLines.clear();
  }
  ::close(FWakePipe[0]);
  ::close(FWakePipe[1]);
}

// Listening exactly while FListenHandle holds a descriptor; deactivation swaps in -1.
bool TncServerSource::GetActive() const { return FListenHandle.load() >= 0; }

void TncServerSource::SetActive(bool aValue) {
  std::lock_guard<std::recursive_mutex> activeLock(FActiveLock);
  if (aValue == GetActive()) return;
  if (aValue) {
    std::string bind;
    int port;
    {
      std::lock_guard<std::recursive_mutex> lock(PropertyLock);
      bind = FBindAddress;
      port = FPort;
    }
    sockaddr_in address = ResolveAddress(bind, port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) throw TncLineException(std::strerror(errno));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0) {
      const int e = errno;
      ::close(fd);
      throw TncLineException(std::strerror(e));
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    // With Port 0 the kernel picks the port, e.g. 0 becomes whatever getsockname reports, and
    // BoundPort returns that.
    FBoundPort = ntohs(bound.sin_port);
    FListenHandle = fd;
    FProcessor->Run();
    // The reader's current poll lacks the new socket; waking it makes the next pass include it.
    Wake();
    return;
  }
  // The exchange hands the descriptor to this call alone, and every later pass sees -1 and leaves
  // it out of its poll.
  const int fd = FListenHandle.exchange(-1);
  Wake();
  std::vector<std::shared_ptr<TncSourceLine>> lines;
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    for (auto& entry : FLines) lines.push_back(entry.second);
  }
  // Called outside FLinesLock, so whatever Shutdown leads to can take that lock again.
  for (auto& line : lines) line->Shutdown();
  // The reader may be polling the listening socket: shutdown wakes it, and the
  // reader itself closes the descriptor at its next pass, so the number is never
  // reused under its poll.
  if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(FLinesLock);
    FClosing.push_back(fd);
  }
  Wake();
}

// Locked getter and setter pairs; unlike Port and BindAddress these may change while listening,
// and Accept reads them for each new connection.
#define NC_SERVER_PROPERTY(Type, Name, Field)                 \
  Type TncServerSource::Get##Name() const {                   \
    std::lock_guard<std::recursive_mutex> lock(PropertyLock); \
    return Field;                                             \
  }                                                           \
  void TncServerSource::Set##Name(Type aValue) {              \
    std::lock_guard<std::recursive_mutex> lock(PropertyLock); \
    Field = aValue;                                           \
  }
NC_SERVER_PROPERTY(bool, NoDelay, FNoDelay)
NC_SERVER_PROPERTY(bool, KeepAlive, FKeepAlive)
#undef NC_SERVER_PROPERTY

int TncServerSource::GetPort() const {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  return FPort;
}

void TncServerSource::SetPort(int aValue) {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  // The socket is already bound while active, so a new port could not take effect.
  if (GetActive()) throw Exception("Cannot set port whilst the connection is active");
  FPort = aValue;
}

std::string TncServerSource::GetBindAddress() const {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  return FBindAddress;
}

void TncServerSource::SetBindAddress(const std::string& aValue) {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  if (GetActive()) throw Exception("Cannot set host whilst the connection is active");
  FBindAddress = aValue;
}

int TncServerSource::BoundPort() const { return FBoundPort.load(); }

void TncServerSource::Wake() {
  const char c = 1;
  (void)!::write(FWakePipe[1], &c, 1);
}

std::shared_ptr<TncSourceLine> TncServerSource::FindLine(TncSourceLine* aLine) const {
  std::lock_guard<std::mutex> lock(FLinesLock);
  auto it = FLines.find(aLine);
  // Returning the owner keeps the line alive even if RemoveInactiveLines erases it meanwhile.
  return it == FLines.end() ? nullptr : it->second;
}

std::shared_ptr<void> TncServerSource::KeepLine(TncSourceLine* aLine) { return FindLine(aLine); }

std::vector<TncSourceLine*> TncServerSource::Lines() const {
  std::vector<TncSourceLine*> result;
  std::lock_guard<std::mutex> lock(FLinesLock);
  for (auto& entry : FLines)
    if (entry.second->GetActive()) result.push_back(entry.first);
  return result;
}

void TncServerSource::DisconnectLine(TncSourceLine* aLine) {
  if (auto line = FindLine(aLine)) {
    line->Shutdown();
    Wake();
  }
}

TBytes TncServerSource::ExecCommand(TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData, bool aRequiresResult,
                                    bool aAsyncExecute, const std::string& aPeerComponentHandler,
                                    const std::string& aSourceComponentHandler) {
  // Only a line of this server that is still there: a stale pointer never reaches
  // a connection that took its place.
  std::shared_ptr<TncSourceLine> keep = FindLine(aLine);
  // The silent abort, as for a lost line.
  if (!keep || !keep->GetActive()) throw EAbort();
  return TncSourceBase::ExecCommand(aLine, aCmd, aData, aRequiresResult, aAsyncExecute, aPeerComponentHandler,
                                    aSourceComponentHandler);
}

bool TncServerSource::WaiterReadsItself(TncSourceLine* aLine) const {
  // With cpReaderContextOnly commands run on the reader thread; a waiter there must read its own
  // answer, since no other thread reads.
  return GetCommandProcessorType() == cpReaderContextOnly && std::this_thread::get_id() == FReaderThread.load();
}

bool TncServerSource::ProcessLineEvents(TncSourceLine* aLine, int aWaitMs) {
  std::shared_ptr<TncSourceLine> line = FindLine(aLine);
  if (!line) throw EAbort();
  // If another thread is already reading this line, returns false at once instead of blocking; the
  // caller tries again.
  std::unique_lock<std::recursive_timed_mutex> lock(line->ReadLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  ProcessReadyMessages(aLine);
  ReadLine(line, aWaitMs);
  return true;
}

bool TncServerSource::ReadLine(const std::shared_ptr<TncSourceLine>& aLine, int aWaitMs) {
  std::lock_guard<std::recursive_timed_mutex> lock(aLine->ReadLock);
  if (!aLine->GetActive()) return false;
  // A negative wait skips polling; the reader passes -1 after its own poll found the line
  // readable.
  if (aWaitMs >= 0) {
    bool readable;
    try {
      readable = aLine->Readable(aWaitMs);
    } catch (const TncLineException&) {
      // A line that fails while polled counts as having nothing to read.
      readable = false;
    }
    if (!readable) return false;
  }
  // Polled readable already (the reader's pass) or just now: take what is there.
  const std::size_t count = aLine->RecvAvailable(FReadBuf.data(), FReadBuf.size());
  if (count == 0) return false;
  ReceiveData(aLine.get(), FReadBuf.data(), count);
  return true;
}

void TncServerSource::Accept() {
  const int listen = FListenHandle.load();
  if (listen < 0) return;
  // May fail if the peer has already gone; the connection is then simply skipped.
  const int fd = ::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  int one = 1;
  if (GetNoDelay()) (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (GetKeepAlive()) (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  auto line = std::make_shared<TncSourceLine>();
  line->AdoptHandle(fd);
  // The wake makes the reader remove the lost line on its next pass rather than up to 100 ms
  // later.
  line->SetOnDisconnected([this](TncLine* aLine) {
    SourceDisconnected(this, static_cast<TncSourceLine*>(aLine));
    Wake();
  });
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    // Stored before the connect handlers run, so those handlers already find it through FindLine
    // and Lines.
    FLines[line.get()] = line;
  }
  line->LineConnected();
  SourceConnected(this, line.get());
}

void TncServerSource::RemoveInactiveLines() {
  std::vector<std::shared_ptr<TncSourceLine>> gone;
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    for (auto it = FLines.begin(); it != FLines.end();) {
      if (!it->second->GetActive()) {
        gone.push_back(it->second);
        it = FLines.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Handles are closed outside the lock; each shared_ptr in gone keeps its line alive until here.
  for (auto& line : gone) line->CloseHandle();
}

void TncServerSource::CloseRetired() {
  std::vector<int> closing;
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    // The swap lets the closes happen without holding the lock.
    closing.swap(FClosing);
  }
  for (int fd : closing) ::close(fd);
}

void TncServerSource::ReaderPass() {
  // Closed before fds are built, so a retired descriptor never appears in this poll.
  CloseRetired();
  std::vector<std::shared_ptr<TncSourceLine>> lines;
  std::vector<pollfd> fds;
  // Layout: index 0 is the wake pipe, then the listening socket if any, then lines in the order of
  // lines; listening with 3 lines gives 5 entries, lines at 2 to 4.
  fds.push_back({FWakePipe[0], POLLIN, 0});
  const int listen = FListenHandle.load();
  if (listen >= 0) fds.push_back({listen, POLLIN, 0});
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    for (auto& entry : FLines) {
      if (!entry.second->GetActive() || entry.second->Handle() < 0) continue;
      lines.push_back(entry.second);
      fds.push_back({entry.second->Handle(), POLLIN, 0});
    }
  }
  // The 100 ms timeout bounds how long a missed wake can delay the next pass.
  int r = ::poll(fds.data(), fds.size(), 100);
  if (r < 0) return;  // EINTR included: simply the next pass
  if (fds[0].revents) {
    char drain[64];
    // Drained completely, otherwise the pipe stays readable and every poll returns at once.
    while (::read(FWakePipe[0], drain, sizeof drain) > 0) {
    }
  }
  std::size_t first = 1;
  if (listen >= 0) {
    // One accept per pass; further pending connections keep the socket readable, so the next poll
    // reports them straight away.
    if (fds[1].revents) Accept();
    first = 2;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!fds[first + i].revents) continue;
    try {
      ReadLine(lines[i], -1);  // the poll above found it readable
    } catch (...) {
      // a lost line has reported its disconnect; it is removed below
    }
  }
  // Runs every pass, so lines lost during this pass's reads leave FLines now.
  RemoveInactiveLines();
}
