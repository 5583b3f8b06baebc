#include "platform/process.h"

#include <cstdlib>

namespace platform {

// Placeholder until process start lands.
int run_program(const std::string&, const std::vector<std::string>&) { return kProgramNotFound; }

const char* environment_variable(const char* name) { return std::getenv(name); }

}  // namespace platform
