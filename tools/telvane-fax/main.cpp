/*
 * Dispatches the first argument to one of the commands collected through RegisterCommand.
 * PrintUsage walks that list for the usage text, and main searches it by exact name. The remaining
 * arguments go to the matching command, and its result becomes the exit status.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "telvane_version.h"
#include "tools/telvane-fax/commands.h"

namespace tv::tool {

namespace {
std::vector<FaxCommand>& Commands() {
  // A function-local static is built on first use, so RegisterCommand works even when called while
  // other files' static objects are being initialised.
  static std::vector<FaxCommand> commands;
  return commands;
}

void PrintUsage(FILE* out) {
  std::fprintf(out, "Usage:\n");
  for (const auto& c : Commands()) std::fprintf(out, "%s\n", c.usage);
  std::fprintf(out, "telvane-fax --help | --version\n"
                    "Exit status: 0 done, 1 the command failed, 2 wrong arguments.\n"
                    "See telvane-fax(1).\n");
}
}  // namespace

void RegisterCommand(const FaxCommand& command) { Commands().push_back(command); }

}  // namespace tv::tool

int main(int argc, char** argv) {
  using namespace tv::tool;
  if (tv::PrintVersionOption(argc, argv, "telvane-fax")) return 0;
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(argc < 2 ? stderr : stdout);
    // Running without arguments is a usage error, so usage goes to stderr with status 2. Asking
    // for help prints to stdout and succeeds.
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : Commands()) {
    if (std::strcmp(argv[1], c.name) == 0) {
      return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "telvane-fax: unknown command '%s'\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
