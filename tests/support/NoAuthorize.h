#pragma once
#include <string>

#include "ConsoleWindow.h"

// An authorization window stand-in for console tests that never sign out or come back.
class TNoAuthorize : public IAuthorizeHost {
 public:
  void Deauthorize(const std::string&) override {}
  void ShowAgain(bool) override {}
  void CloseAuthorization() override {}
};
