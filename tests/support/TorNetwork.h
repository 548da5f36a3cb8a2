#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A private Tor network on 127.0.0.1 for tests and benchmarks: 3 directory authorities (keys made
// with tor-gencert) and 3 relays from Debian's tor, TestingTorNetwork with votes every 10 s,
// AssumeReachable, and Guard and HSDir voted for every relay. Everything (torrc files, keys, state,
// logs) lives in a fresh temporary folder. Every tor runs niced, as a child of a keeper thread of
// this process: it gets SIGKILL when the process ends, even on SIGKILL, and its torrc names this
// process as its __OwningControllerProcess as well. A later network removes the folder of one
// whose owner was killed.
//
// Ports: tor cannot bind port 0 and report the port, so every node gets a port that was free a
// moment ago; a node that finds it taken ends, and the network starts once more (see Start).
class TTorNetwork {
 public:
  // One tor of the network, or a client or onion service joined to it.
  class TNode {
   public:
    TNode(std::string aName, std::string aDir);
    ~TNode();
    TNode(const TNode&) = delete;
    TNode& operator=(const TNode&) = delete;

    void Start();  // runs tor -f <Dir>/torrc (its log starts afresh)
    void Stop();   // SIGTERM, SIGKILL after 10 s; waits for it
    bool Running() const { return FRunning.load(); }
    pid_t Pid() const { return FPid.load(); }
    const std::string& Name() const { return FName; }
    const std::string& Dir() const { return FDir; }
    std::string Torrc() const { return FDir + "/torrc"; }
    std::string Log() const;  // its notice log
    std::string LogTail(std::size_t aBytes = 3000) const;
    bool Bootstrapped() const;  // "Bootstrapped 100%" in its log
    int SocksPort = 0;          // clients: where they take SOCKS5
    std::string OnionAddress;   // onion services: <56 letters>.onion

   private:
    std::string FName;
    std::string FDir;
    std::atomic<pid_t> FPid{0};
    std::atomic<bool> FRunning{false};
    std::thread FKeeper;  // the tor's parent: it dies when this thread ends
  };

  TTorNetwork();
  ~TTorNetwork();  // stops every tor it started and removes the folder
  TTorNetwork(const TTorNetwork&) = delete;
  TTorNetwork& operator=(const TTorNetwork&) = delete;

  // Makes the keys and torrc files, starts the authorities and relays and waits until each has a
  // consensus and built a circuit. When that has not happened within 60 s (or a node ended), it
  // starts the whole network once more with new keys and ports; throws with the logs' tails when
  // the second start fails too.
  void Start();
  // Seconds from the first start to a usable network (both starts, when it took two).
  double BootstrapSeconds() const { return FBootstrapSeconds; }
  int Starts() const { return FStarts; }

  // What a torrc needs to join this network: TestingTorNetwork, the authorities and the timings.
  std::string JoinLines() const;

  // A client tor with a SOCKS5 port on 127.0.0.1 (and aExtraTorrc), started and waited for until
  // it has bootstrapped (60 s).
  TNode& StartClient(const std::string& aName, const std::string& aExtraTorrc = {});

  // An onion service: a tor whose HiddenServiceDir is <its folder>/onion and that passes
  // aVirtualPort of the onion address to 127.0.0.1:aTargetPort. Started, and waited for until the
  // onion address exists; WaitPublished then waits for the descriptor.
  TNode& StartOnionService(const std::string& aName, int aVirtualPort, int aTargetPort);
  static std::string OnionServiceDir(const TNode& aService) { return aService.Dir() + "/onion"; }
  // Waits (60 s) until aService has stored its descriptor with every HSDir since its last start:
  // from then on a client finds it wherever it looks.
  bool WaitPublished(const TNode& aService, std::chrono::seconds aTimeout = std::chrono::seconds(60)) const;

  // The folder of this network; a node's folder is <Dir>/<name>.
  const std::string& Dir() const { return FDir; }
  std::vector<TNode*> Nodes() const;
  // The last lines of every node's log, for a failure message.
  std::string LogTails() const;

 private:
  bool StartOnce();
  void MakeAuthority(int aIndex);
  void StopAll();
  std::string CommonLines(const std::string& aNodeDir) const;
  TNode& AddNode(const std::string& aName);

  std::string FDir;
  pid_t FOwner = 0;
  std::string FAuthorityLines;
  std::vector<std::unique_ptr<TNode>> FNetwork;  // authorities and relays
  std::vector<std::unique_ptr<TNode>> FJoined;   // clients and services
  double FBootstrapSeconds = 0;
  int FStarts = 0;
};
