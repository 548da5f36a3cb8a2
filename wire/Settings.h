#pragma once
#include <cstdint>
#include <string>

#include "Bytes.h"

// The installation's settings; the settings file is the serializer image of one TSettings.

struct TConfiguration {
  std::string ResourceFolder;  // the login of the last successful sign-in
  std::string TempFolder;
};

struct TConnectionSettings {
  bool fNeedProxy = false;
  std::string fProxyHost;
  std::int32_t fProxyPort = 0;
  std::string fHostName;
  std::int32_t fPort = 0;
  std::string fConEncKey;
};

struct TLoginSettings {
  std::string UserName;
  TBytes Password;
};

struct TSettings {
  TConfiguration Configuration;
  TConnectionSettings ConnectionSettings;
  TLoginSettings LoginSettings;
};
