/*
 * Works out the public address this server gives to consoles, builds a console installation's
 * settings from what serve recorded, and writes those settings to a file. ServePublicAddress
 * stores the host, port and proxy as settings. InstallationSettings reads them later, so serve
 * must have run once unless options supply the values. A value an operator gave is stored with a
 * flag and is kept over this instance's own guess on later starts. WriteSettingsFile serializes
 * the settings and writes them with the requested owner and mode.
 */
#include "server/app/InstallationFile.h"

#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "server/common/ServerOptions.h"
#include "server/store/ServerStore.h"
#include "wire/Serializer.h"

const char* const cSettingPublicHost = "public_host";
const char* const cSettingPublicPort = "public_port";
const char* const cSettingPublicProxy = "public_proxy";
const char* const cSettingKey = "link_key";

namespace {
// Set to "1" beside public_host / public_port when an operator gave them.
const char* const cSettingPublicHostGiven = "public_host_given";
const char* const cSettingPublicPortGiven = "public_port_given";
const char* const cSettingPublicProxyGiven = "public_proxy_given";

// HOST:PORT as recorded (ServeOptions checked it); false when empty or not of that form.
bool SplitProxy(const std::string& aText, std::string& aHost, std::int32_t& aPort) {
  // rfind keeps every colon but the last in the host: "proxy.local:3128" gives host "proxy.local"
  // and port 3128. A port atoi cannot read becomes 0 and fails the check.
  const auto colon = aText.rfind(':');
  if (aText.empty() || colon == std::string::npos || colon == 0) return false;
  aHost = aText.substr(0, colon);
  aPort = std::atoi(aText.c_str() + colon + 1);
  return aPort > 0;
}

// One half of the public address: given, else recorded as given, else this instance's own.
std::string PublicPart(TServerStore& aStore, const char* aName, const char* aGivenName, const std::string& aGiven,
                       const std::string& aOwn) {
  // A given value is stored together with its flag, so a later start without the option still uses
  // it.
  if (!aGiven.empty()) {
    aStore.SetSetting(aName, aGiven);
    aStore.SetSetting(aGivenName, "1");
    return aGiven;
  }
  auto recorded = aStore.GetSetting(aName);
  // A recorded value without the "1" flag was only this instance's own guess. It is replaced by
  // the current one, for example when the bound port has changed.
  if (recorded && aStore.GetSetting(aGivenName).value_or("") == "1") return *recorded;
  aStore.SetSetting(aName, aOwn);
  return aOwn;
}
}  // namespace

bool IsWildcardHost(const std::string& aListenHost) {
  return aListenHost == "0.0.0.0" || aListenHost == "::" || aListenHost == "[::]";
}

std::string WildcardPublicHost() {
  char host[256] = {};
  // The zeroed buffer, one byte bigger than the size passed, keeps the name terminated even if it
  // is cut short.
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string name = host;
  if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
    // The canonical name is used only when it has a dot and does not start with "localhost".
    // Otherwise the short host name stands.
    if (found && found->ai_canonname && std::strchr(found->ai_canonname, '.') &&
        std::strncmp(found->ai_canonname, "localhost", 9) != 0)
      name = found->ai_canonname;
    freeaddrinfo(found);
  }
  return name;
}

TPublicAddress ServePublicAddress(TServerStore& aStore, const TServeOptions& aOptions, std::int32_t aBoundPort) {
  TPublicAddress a;
  // A wildcard listen address names no reachable host, so the machine's own name is used instead.
  const std::string ownHost = IsWildcardHost(aOptions.ListenHost) ? WildcardPublicHost() : aOptions.ListenHost;
  a.Host = PublicPart(aStore, cSettingPublicHost, cSettingPublicHostGiven, aOptions.PublicHost, ownHost);
  const std::string port =
      PublicPart(aStore, cSettingPublicPort, cSettingPublicPortGiven,
                 aOptions.PublicPort ? std::to_string(aOptions.PublicPort) : std::string(), std::to_string(aBoundPort));
  a.Port = std::atoi(port.c_str());
  const std::string proxy = PublicPart(
      aStore, cSettingPublicProxy, cSettingPublicProxyGiven,
      aOptions.ProxyHost.empty() ? std::string() : aOptions.ProxyHost + ":" + std::to_string(aOptions.ProxyPort),
      std::string());
  // An empty or unreadable proxy setting clears the host, which means no proxy.
  if (!SplitProxy(proxy, a.ProxyHost, a.ProxyPort)) a.ProxyHost.clear();
  return a;
}

TSettings InstallationSettings(TServerStore& aStore, const TInstallationOptions& aOptions) {
  std::lock_guard<std::mutex> lock(aStore.Mutex());
  if (!aStore.InstallationExists(aOptions.UserName))
    throw Exception("Unknown installation \"" + aOptions.UserName + "\"");
  TSettings s;
  auto host = aOptions.Host ? aOptions.Host : aStore.GetSetting(cSettingPublicHost);
  auto port = aStore.GetSetting(cSettingPublicPort);
  auto key = aOptions.Key ? aOptions.Key : aStore.GetSetting(cSettingKey);
  // Each option overrides its recorded value. A port from the options is enough even when no port
  // was recorded.
  if (!host || (!aOptions.Port && !port) || !key)
    throw Exception("No connection settings recorded: run serve once, or give --host, --port and --key");
  s.ConnectionSettings.fHostName = *host;
  s.ConnectionSettings.fPort = aOptions.Port ? *aOptions.Port : std::atoi(port->c_str());
  s.ConnectionSettings.fConEncKey = *key;
  // A proxy given on the command line wins; otherwise a recorded proxy is used when it parses.
  if (aOptions.ProxyHost) {
    s.ConnectionSettings.fNeedProxy = true;
    s.ConnectionSettings.fProxyHost = *aOptions.ProxyHost;
    s.ConnectionSettings.fProxyPort = aOptions.ProxyPort;
  } else if (SplitProxy(aStore.GetSetting(cSettingPublicProxy).value_or(""), s.ConnectionSettings.fProxyHost,
                        s.ConnectionSettings.fProxyPort)) {
    s.ConnectionSettings.fNeedProxy = true;
  }
  s.LoginSettings.UserName = aOptions.UserName;
  return s;
}

namespace {
// USER or USER:GROUP as ids; raises an error naming what is unknown.
void OwnerIDs(const std::string& aOwner, uid_t& aUid, gid_t& aGid) {
  const auto colon = aOwner.find(':');
  const std::string user = aOwner.substr(0, colon);
  passwd* pw = getpwnam(user.c_str());
  if (!pw) throw Exception("--owner: no user \"" + user + "\"");
  aUid = pw->pw_uid;
  aGid = pw->pw_gid;
  if (colon == std::string::npos) return;
  const std::string groupName = aOwner.substr(colon + 1);
  struct group* gr = getgrnam(groupName.c_str());
  if (!gr) throw Exception("--owner: no group \"" + groupName + "\"");
  aGid = gr->gr_gid;
}
}  // namespace

std::string WriteSettingsFile(const TSettings& aSettings, const std::string& aOutDir, unsigned aMode,
                              const std::string& aOwner) {
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  if (!aOwner.empty()) OwnerIDs(aOwner, uid, gid);
  // An existing directory is accepted as it is, and its mode is left unchanged.
  if (mkdir(aOutDir.c_str(), 0755) != 0 && errno != EEXIST)
    throw Exception("Cannot create " + aOutDir + ": " + std::strerror(errno));
  std::string path = aOutDir + "/Settings.bin";
  TBytes bytes = TSerializer::ToBytes(aSettings);
  // The file holds the link key: readable by its owner only.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw Exception("Cannot write " + path + ": " + std::strerror(errno));
  // A file that was there keeps its old owner and mode through O_TRUNC: both are set anew,
  // before the key is in it.
  if ((!aOwner.empty() && fchown(fd, uid, gid) != 0) || fchmod(fd, static_cast<mode_t>(aMode)) != 0) {
    std::string err = std::strerror(errno);
    close(fd);
    throw Exception("Cannot give " + path + " its owner and mode: " + err);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. A short write continues from the byte reached.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string err = std::strerror(errno);
      close(fd);
      throw Exception("Cannot write " + path + ": " + err);
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync runs before the path is returned, so the written settings are on disk when the caller
  // uses the file.
  if (fsync(fd) != 0 || close(fd) != 0) throw Exception("Cannot write " + path + ": " + std::strerror(errno));
  return path;
}
