#pragma once
#include "ConsoleWindow.h"

// Stand-in consoles for builds without the cashier or manager console: a small window per
// account type that holds the session and gives it back when closed. Replaced by the real
// consoles as soon as their libraries are part of the build.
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
