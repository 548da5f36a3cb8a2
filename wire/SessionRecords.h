#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"

// Session and start-up records: the token, the login, the login list and the
// client update.

struct TConnectionSecurity {
  std::string sSecurityToken;
};

struct TAccount {
  std::string sLogin;
  TBytes bPassword;  // SHA-256 of the password's UTF-8 bytes
};

struct TBaseResponse {
  std::int32_t iResponse = 0;
};

struct TAdminLoginInfo {
  std::string Login;
  std::string Name;
  std::int32_t lType = 0;  // 2 = manager
};

struct TAdminLoginInfos {
  std::vector<TAdminLoginInfo> Items;
};

struct TGameFileInfo {
  std::int32_t ID = 0;
  std::int32_t FileType = 0;
  std::string FileName;
  std::string Checksum;  // Base64 of the SHA-256 of the file
};

struct TGameFileInfos {
  std::vector<TGameFileInfo> Items;
};

struct TGameBLOBData {
  std::int32_t iID = 0;
  std::string UpdateServer;
  std::string Filename;
  std::int32_t Size = 0;
  std::string Checksum;
};

struct TBLOBRequest {
  TConnectionSecurity csConnection;
  TGameBLOBData blobData;
};
