#pragma once
#include "ConsoleWindow.h"

// Test stand-in for the consoles: a small window per account type that records the link and the
// session it is given and hands the session back when closed, so the authorization window can be
// tested without the real consoles.
class TfrmStandInConsole : public TConsoleWindow {
 public:
  TfrmStandInConsole(bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent = nullptr);
  ~TfrmStandInConsole() override;

  void SetncClient(TncClientSource* aClient) override;
  void SetSecurityToken(const std::string& sSecurityToken) override;

  bool Manager() const { return FManager; }
  TncClientSource* ncClient() const { return FncClient; }
  bool Attached() const { return FAttached; }
  const std::string& SecurityToken() const { return FSecurityToken; }

 protected:
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  bool FManager;
  TncClientSource* FncClient = nullptr;
  bool FAttached = false;
  std::string FSecurityToken;
};

TConsoleWindow* CreateStandInConsole(bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent);
