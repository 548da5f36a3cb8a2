#pragma once
#include <string>

#include "wire/Settings.h"

class TServerStore;
struct TInstallationOptions;
struct TServeOptions;

// Names under which serve records the connection settings consoles get.
extern const char* const cSettingPublicHost;
extern const char* const cSettingPublicPort;
extern const char* const cSettingPublicProxy;  // HOST:PORT of the consoles' SOCKS5 proxy; empty: none
extern const char* const cSettingKey;

// The address consoles connect to: the service's, which may be a load balancer in
// front of several instances, never by itself one instance's own listen address.
struct TPublicAddress {
  std::string Host;
  std::int32_t Port = 0;
  std::string ProxyHost;  // the consoles' SOCKS5 proxy; empty: they connect directly
  std::int32_t ProxyPort = 0;
};

// What serve tells consoles and records for `installation`, under the store's mutex:
// --public-host / --public-port when given (recorded as given); else what an instance
// given them recorded; else this instance's listen host (a wildcard one, 0.0.0.0 or
// ::, the host's name: WildcardPublicHost) and aBoundPort. The consoles' proxy likewise: --proxy,
// else what an instance given it recorded, else none. A listen address is recorded only where no
// given one is, so an instance started without the options never replaces the service's address in
// a shared store.
TPublicAddress ServePublicAddress(TServerStore& aStore, const TServeOptions& aOptions, std::int32_t aBoundPort);

// Whether aListenHost listens on every address (0.0.0.0, ::, [::]).
bool IsWildcardHost(const std::string& aListenHost);
// The name consoles on other machines reach this host by when it listens on every address:
// its fully qualified name when the resolver knows one, else its host name. Never a
// loopback address, which would make every console dial itself.
std::string WildcardPublicHost();

// The settings of installation aOptions.UserName: the recorded connection
// settings, each replaced by an option given. Raises an error when serve never
// recorded them and no option gives them, or when the installation is unknown.
TSettings InstallationSettings(TServerStore& aStore, const TInstallationOptions& aOptions);

// Writes aSettings as DIR/Settings.bin (created or replaced, flushed) with mode aMode and,
// when aOwner is given (USER or USER:GROUP; the group defaults to the user's), that owner;
// returns the path. The mode and owner are set before the key is written.
std::string WriteSettingsFile(const TSettings& aSettings, const std::string& aOutDir, unsigned aMode = 0600,
                              const std::string& aOwner = std::string());
