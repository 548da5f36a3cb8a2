#pragma once
#include <string>

#include "Settings.h"

class TServerStore;
struct TInstallationOptions;

// Names under which serve records the connection settings consoles get.
extern const char* const cSettingPublicHost;
extern const char* const cSettingPublicPort;
extern const char* const cSettingKey;

// The settings of installation aOptions.UserName: the recorded connection
// settings, each replaced by an option given. Raises an error when serve never
// recorded them and no option gives them, or when the installation is unknown.
TSettings InstallationSettings(TServerStore& aStore, const TInstallationOptions& aOptions);

// Writes aSettings as DIR/Settings.bin (created or replaced, flushed); returns the path.
std::string WriteSettingsFile(const TSettings& aSettings, const std::string& aOutDir);
