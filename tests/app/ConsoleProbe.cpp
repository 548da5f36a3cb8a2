// The console program as the single-instance tests start it: the same start-up as shop-console,
// with every message box written to stdout ("BOX|caption|text") instead of shown.
// Arguments: the executable path the program takes as its own (its folder is the installation),
// and "--hold" to leave every box unanswered, as a user away from the screen would.
#include <QApplication>
#include <QThread>
#include <cstdio>
#include <cstring>

#include "AppUtils.h"
#include "ConsoleProgram.h"
#include "Platform.h"
#include "StandInConsoles.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc > 1) SetAppExeNameOverride(QString::fromLocal8Bit(argv[1]));
  const bool hold = argc > 2 && std::strcmp(argv[2], "--hold") == 0;
  TMessageBoxRecorder boxes;
  boxes.OnBox = [hold](const TRecordedBox& aBox) {
    std::printf("BOX|%s|%s\n", aBox.Caption.toUtf8().constData(), aBox.Text.toUtf8().constData());
    std::fflush(stdout);
    while (hold) QThread::sleep(1);
    return int(idOk);
  };
  return RunConsoleProgram(&CreateStandInConsole);
}
