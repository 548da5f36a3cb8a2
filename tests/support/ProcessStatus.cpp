#include "ProcessStatus.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

long ProcessStatusField(pid_t aPid, const std::string& aField) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(aField + ":", 0) == 0) return std::atol(line.c_str() + aField.size() + 1);
  return -1;
}

double ProcessCpuSeconds(pid_t aPid) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold spaces: utime and
  // stime are the 14th and 15th of the line.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::atol(field.c_str());
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
