// norvik_server: the database server (server_program.h has its command line).
#include <string>
#include <vector>

#include "tools/server_program.h"

int main(int argc, char** argv) {
  return norvik::RunServerProgram(std::vector<std::string>(argv + 1, argv + argc));
}
