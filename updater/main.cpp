// ClientUpdater PID NAME CHECKSUM: installs the console update "Update<NAME>" beside it once the
// console (process PID) has ended, and starts the new console. Exit codes: TUpdaterResult.
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "ClientUpdater.h"
#include "ProgramVersion.h"

namespace {

// The folder of this program: the installation it updates.
std::string OwnFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, std::size_t(n));
  const auto slash = path.find_last_of('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << ProgramVersionLine("ClientUpdater") << std::endl;
    return 0;
  }
  TUpdateRequest request;
  try {
    request = ParseUpdaterArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUpdaterUsage& e) {
    std::cerr << "ClientUpdater: " << e.what() << "\nUsage: ClientUpdater PID NAME CHECKSUM\n";
    return urUsage;
  }
  return TClientUpdater(OwnFolder(), request).Run();
}
