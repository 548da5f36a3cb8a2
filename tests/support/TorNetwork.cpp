#include "TorNetwork.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "ChildProcess.h"
#include "TestPorts.h"
#include "TestWait.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kTor = "/usr/bin/tor";
constexpr const char* kTorGencert = "/usr/bin/tor-gencert";
constexpr int kAuthorities = 3;
constexpr int kRelays = 3;
constexpr int kNice = 10;  // the machine is shared: tor gives way to the tests' own work
constexpr auto kConsensusLimit = std::chrono::seconds(60);
constexpr auto kStopLimit = std::chrono::seconds(10);
// Between two looks at the logs.
constexpr auto kPoll = std::chrono::milliseconds(50);

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aText;
  if (!out.flush()) throw std::runtime_error("Tor network: cannot write " + aPath);
}

void MakePrivateDir(const std::string& aPath) {
  fs::create_directories(aPath);
  // tor refuses a DataDirectory or HiddenServiceDir that others may read.
  fs::permissions(aPath, fs::perms::owner_all, fs::perm_options::replace);
}

std::size_t Count(const std::string& aText, const std::string& aWhat) {
  std::size_t n = 0;
  for (std::size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + aWhat.size())) ++n;
  return n;
}

bool WaitFor(const std::function<bool()>& aCondition, std::chrono::milliseconds aTimeout) {
  return WaitUntil(aCondition, aTimeout, [] { std::this_thread::sleep_for(kPoll); });
}

// A fork of the calling thread that runs aArgv niced in aWorkDir, its output appended to aOutput;
// it gets SIGKILL when the calling thread ends (the process killed included). Everything it needs
// is prepared before the fork.
pid_t Spawn(const std::vector<std::string>& aArgv, const std::string& aWorkDir, const std::string& aOutput) {
  std::vector<std::string> args = aArgv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "TZ=UTC", "HOME=" + aWorkDir};
  std::vector<char*> env;
  for (auto& e : envs) env.push_back(e.data());
  env.push_back(nullptr);
  const int out = open(aOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) throw std::runtime_error("Tor network: cannot open " + aOutput + ": " + std::strerror(errno));
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(out);
    throw std::runtime_error(std::string("Tor network: fork failed: ") + std::strerror(errno));
  }
  if (pid > 0) {
    close(out);
    return pid;
  }
  // The child: only async-signal-safe calls from here on.
  setpriority(PRIO_PROCESS, 0, kNice);
  ExecChild(parent, SIGKILL, out, aWorkDir.c_str(), argv.data(), env.data());
}

// Runs a short program to its end; throws with its output when it fails.
void RunTool(const std::vector<std::string>& aArgv, const std::string& aWorkDir) {
  const std::string output = aWorkDir + "/tool.out";
  const int status = ReapChild(Spawn(aArgv, aWorkDir, output));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("Tor network: " + aArgv[0] + " failed:\n" + ReadFile(output));
}

// The folders of networks whose owner was killed: their tors went with it, only files are left.
void RemoveAbandonedNetworks() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
    if (entry.path().filename().string().rfind("shop-tor-", 0) != 0) continue;
    if (OwnerEnded(entry.path())) fs::remove_all(entry.path(), ec);
  }
}

std::string Tail(const std::string& aText, std::size_t aBytes) {
  return aText.size() > aBytes ? aText.substr(aText.size() - aBytes) : aText;
}
}  // namespace

// ---- TNode ----

TTorNetwork::TNode::TNode(std::string aName, std::string aDir) : FName(std::move(aName)), FDir(std::move(aDir)) {
  MakePrivateDir(FDir);
}

TTorNetwork::TNode::~TNode() { Stop(); }

void TTorNetwork::TNode::Start() {
  Stop();
  // A missing tor fails the test that needs it, with the reason, rather than leaving nothing to run.
  if (access(kTor, X_OK) != 0)
    throw std::runtime_error(std::string(kTor) + " is missing: the Debian package tor (scripts/deps.sh installs it)");
  std::error_code ec;
  fs::remove(FDir + "/notice.log", ec);
  fs::remove(FDir + "/rend.log", ec);
  const std::vector<std::string> argv = {kTor, "-f", Torrc(), "--defaults-torrc", FDir + "/../defaults-torrc"};
  // The keeper thread is the tor's parent: the death signal comes when it ends.
  FKeeper = StartKeeper([this, argv] { return Spawn(argv, FDir, FDir + "/tor.out"); }, FPid, FRunning);
}

void TTorNetwork::TNode::Stop() {
  if (!FKeeper.joinable()) return;
  if (FRunning) {
    kill(FPid, SIGTERM);
    if (!WaitUntil([this] { return !FRunning.load(); }, kStopLimit)) kill(FPid, SIGKILL);
  }
  FKeeper.join();
  FPid = 0;
}

std::string TTorNetwork::TNode::Log() const { return ReadFile(FDir + "/notice.log"); }

std::string TTorNetwork::TNode::LogTail(std::size_t aBytes) const {
  return "--- " + FName + (Running() ? "" : " (ended)") + " ---\n" + Tail(ReadFile(FDir + "/tor.out"), 500) +
         Tail(Log(), aBytes);
}

bool TTorNetwork::TNode::Bootstrapped() const { return Log().find("Bootstrapped 100%") != std::string::npos; }

// ---- TTorNetwork ----

TTorNetwork::TTorNetwork() : FOwner(getpid()) {
  RemoveAbandonedNetworks();
  std::string pattern = "/tmp/shop-tor-XXXXXX";
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error(std::string("Tor network: mkdtemp failed: ") + strerror(errno));
  FDir = pattern;
  WriteFile(FDir + "/owner", ProcessIdentity(FOwner) + "\n");
  WriteFile(FDir + "/defaults-torrc", "");
}

TTorNetwork::~TTorNetwork() {
  if (getpid() != FOwner) return;
  FJoined.clear();
  StopAll();
  std::error_code ec;
  fs::remove_all(FDir, ec);
}

void TTorNetwork::StopAll() {
  // All at once, then wait for each: tor takes a moment to end.
  for (auto& node : FNetwork)
    if (node->Running()) kill(node->Pid(), SIGTERM);
  FNetwork.clear();
  FAuthorityLines.clear();
}

std::vector<TTorNetwork::TNode*> TTorNetwork::Nodes() const {
  std::vector<TNode*> nodes;
  for (auto& n : FNetwork) nodes.push_back(n.get());
  for (auto& n : FJoined) nodes.push_back(n.get());
  return nodes;
}

std::string TTorNetwork::LogTails() const {
  std::string text;
  for (TNode* node : Nodes()) text += node->LogTail(1500) + "\n";
  return text;
}

std::string TTorNetwork::JoinLines() const { return "TestingTorNetwork 1\n" + FAuthorityLines; }

std::string TTorNetwork::CommonLines(const std::string& aNodeDir) const {
  return JoinLines() + "DataDirectory " + aNodeDir + "\nPidFile " + aNodeDir + "/pid\nLog notice file " + aNodeDir +
         "/notice.log\n__OwningControllerProcess " + std::to_string(FOwner) + "\nShutdownWaitLength 0\n";
}

TTorNetwork::TNode& TTorNetwork::AddNode(const std::string& aName) {
  auto node = std::make_unique<TNode>(aName, FDir + "/" + aName);
  TNode& n = *node;
  FNetwork.push_back(std::move(node));
  return n;
}

void TTorNetwork::MakeAuthority(int aIndex) {
  const std::string name = "auth" + std::to_string(aIndex);
  TNode& node = AddNode(name);
  const std::string keys = node.Dir() + "/keys";
  MakePrivateDir(keys);
  const int orPort = FreePort(), dirPort = FreePort();
  // The authority's long-term identity (kept beside it: this network lives for one test) and the
  // signing key and certificate it votes with; an empty passphrase comes from /dev/null.
  RunTool({kTorGencert, "--create-identity-key", "-m", "12", "-a", "127.0.0.1:" + std::to_string(dirPort),
           "--passphrase-fd", "0"},
          keys);
  std::string v3ident;
  {
    std::istringstream cert(ReadFile(keys + "/authority_certificate"));
    std::string line;
    while (std::getline(cert, line))
      if (line.rfind("fingerprint ", 0) == 0) v3ident = line.substr(12);
  }
  // Its identity as a relay: tor makes the keys and writes "<nickname> <fingerprint>".
  RunTool(
      {kTor, "--list-fingerprint", "--defaults-torrc", FDir + "/defaults-torrc", "-f", FDir + "/defaults-torrc",
       "--DataDirectory", node.Dir(), "--ORPort", "127.0.0.1:" + std::to_string(orPort), "--Nickname", name, "--quiet"},
      node.Dir());
  std::istringstream fp(ReadFile(node.Dir() + "/fingerprint"));
  std::string nickname, fingerprint;
  fp >> nickname >> fingerprint;
  if (v3ident.empty() || fingerprint.empty())
    throw std::runtime_error("Tor network: no fingerprints for " + name + " in " + node.Dir());
  FAuthorityLines += "DirAuthority " + name + " orport=" + std::to_string(orPort) + " no-v2 v3ident=" + v3ident +
                     " 127.0.0.1:" + std::to_string(dirPort) + " " + fingerprint + "\n";
  // The rest of its torrc follows once every authority is known.
  WriteFile(node.Dir() + "/ports", std::to_string(orPort) + " " + std::to_string(dirPort));
}

bool TTorNetwork::StartOnce() {
  ++FStarts;
  const std::string round = "round" + std::to_string(FStarts);
  for (int i = 0; i < kAuthorities; ++i) MakeAuthority(i);
  // Votes every 10 s instead of the testing default's 150 s before the first consensus; every
  // relay is a guard and an onion service directory at once, whatever its uptime.
  const std::string network =
      "AssumeReachable 1\nTestingDirAuthVoteGuard *\nTestingDirAuthVoteHSDir *\n"
      "V3AuthVotingInterval 10\nV3AuthVoteDelay 2\nV3AuthDistDelay 2\n"
      "TestingV3AuthInitialVotingInterval 10\nTestingV3AuthInitialVoteDelay 2\nTestingV3AuthInitialDistDelay 2\n"
      "SocksPort 0\nAddress 127.0.0.1\nExitPolicy reject *:*\n";
  for (auto& node : FNetwork) {
    int orPort = 0, dirPort = 0;
    std::istringstream(ReadFile(node->Dir() + "/ports")) >> orPort >> dirPort;
    WriteFile(node->Torrc(), CommonLines(node->Dir()) + network + "Nickname " + node->Name() +
                                 "\nORPort 127.0.0.1:" + std::to_string(orPort) +
                                 "\nDirPort 127.0.0.1:" + std::to_string(dirPort) + "\nContactInfo " + node->Name() +
                                 "@shop.test\nAuthoritativeDirectory 1\nV3AuthoritativeDirectory 1\n");
  }
  for (int i = 0; i < kRelays; ++i) {
    TNode& node = AddNode("relay" + std::to_string(i));
    WriteFile(node.Torrc(), CommonLines(node.Dir()) + network + "Nickname " + node.Name() + "\nORPort 127.0.0.1:" +
                                std::to_string(FreePort()) + "\nDirPort 127.0.0.1:" + std::to_string(FreePort()) +
                                "\nContactInfo " + node.Name() + "@shop.test\n");
  }
  for (auto& node : FNetwork) node->Start();
  return WaitFor(
             [this] {
               bool all = true;
               for (auto& node : FNetwork) {
                 if (!node->Running()) return true;  // a port was taken, or worse: no use waiting
                 all = all && node->Bootstrapped();
               }
               return all;
             },
             kConsensusLimit) &&
         [this] {
           for (auto& node : FNetwork)
             if (!node->Running() || !node->Bootstrapped()) return false;
           return true;
         }();
}

void TTorNetwork::Start() {
  if (!FNetwork.empty()) return;
  const auto began = std::chrono::steady_clock::now();
  bool ready = StartOnce();
  if (!ready) {
    const std::string first = LogTails();
    // Why, in one line per node that failed, for whoever wonders at the longer run.
    std::string why;
    for (auto& node : FNetwork) {
      if (node->Running() && node->Bootstrapped()) continue;
      const std::string log = node->Log();
      const auto lastLine = log.rfind('\n', log.size() > 1 ? log.size() - 2 : 0);
      why += "  " + node->Name() + (node->Running() ? " not bootstrapped: " : " ended: ") +
             (lastLine == std::string::npos ? log : log.substr(lastLine + 1));
      if (!why.empty() && why.back() != '\n') why += '\n';
    }
    std::fprintf(stderr, "Tor network: no consensus within 60 s, starting once more:\n%s", why.c_str());
    StopAll();
    // A fresh network: new keys, ports and state.
    for (const char* prefix : {"auth", "relay"})
      for (int i = 0; i < 3; ++i) fs::remove_all(FDir + "/" + prefix + std::to_string(i));
    ready = StartOnce();
    if (!ready)
      throw std::runtime_error("Tor network: no consensus within 60 s, twice. First start:\n" + first +
                               "\nSecond start:\n" + LogTails());
  }
  FBootstrapSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

TTorNetwork::TNode& TTorNetwork::StartClient(const std::string& aName, const std::string& aExtraTorrc) {
  auto owned = std::make_unique<TNode>(aName, FDir + "/" + aName);
  TNode& node = *owned;
  FJoined.push_back(std::move(owned));
  for (int attempt = 0; attempt < 3; ++attempt) {
    node.SocksPort = FreePort();
    WriteFile(node.Torrc(),
              CommonLines(node.Dir()) + "SocksPort 127.0.0.1:" + std::to_string(node.SocksPort) + "\n" + aExtraTorrc);
    node.Start();
    if (WaitFor([&] { return node.Bootstrapped() || !node.Running(); }, kConsensusLimit) && node.Running()) return node;
    if (node.Log().find("Address already in use") == std::string::npos) break;
  }
  throw std::runtime_error("Tor network: client " + aName + " did not bootstrap:\n" + LogTails());
}

TTorNetwork::TNode& TTorNetwork::StartOnionService(const std::string& aName, int aVirtualPort, int aTargetPort) {
  auto owned = std::make_unique<TNode>(aName, FDir + "/" + aName);
  TNode& node = *owned;
  FJoined.push_back(std::move(owned));
  const std::string onion = OnionServiceDir(node);
  MakePrivateDir(onion);
  // The uploads of its descriptor are logged at info level of the rendezvous domain only.
  WriteFile(node.Torrc(), CommonLines(node.Dir()) + "SocksPort 0\nLog [rend]info file " + node.Dir() +
                              "/rend.log\nHiddenServiceDir " + onion + "\nHiddenServicePort " +
                              std::to_string(aVirtualPort) + " 127.0.0.1:" + std::to_string(aTargetPort) + "\n");
  node.Start();
  if (!WaitFor([&] { return fs::exists(onion + "/hostname") || !node.Running(); }, kConsensusLimit) || !node.Running())
    throw std::runtime_error("Tor network: onion service " + aName + " made no address:\n" + node.LogTail());
  std::istringstream(ReadFile(onion + "/hostname")) >> node.OnionAddress;
  return node;
}

bool TTorNetwork::WaitPublished(const TNode& aService, std::chrono::seconds aTimeout) const {
  // The current and the next descriptor, each to every onion service directory: all six nodes.
  const std::size_t uploads = 2 * (kAuthorities + kRelays);
  return WaitFor(
             [&] {
               return !aService.Running() || Count(ReadFile(aService.Dir() + "/rend.log"),
                                                   "Uploaded hidden service descriptor (status 200") >= uploads;
             },
             aTimeout) &&
         aService.Running();
}
