// rtscache-inspect: checks and prints a scan cache file, snapshot or table dump.
#include <iostream>
#include <string>
#include <vector>

#include "cachefile_check/check_session.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return rtsinspect::RunInspector(args, std::cout, std::cerr);
}
