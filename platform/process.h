// Starting a child program and waiting for it.
#pragma once

#include <string>
#include <vector>

namespace platform {

inline constexpr int kProgramStarted = 0;
inline constexpr int kProgramNotFound = 1;

// Looks the program up by its bare name in the current directory and then in
// each entry of PATH (":"-separated, empty entries skipped), case-insensitively,
// starts it without a shell with exactly these arguments, waits for it to end
// and takes the terminal back. Returns kProgramStarted when it ran (its exit
// status is not examined) or kProgramNotFound when no location could start it.
int run_program(const std::string& name, const std::vector<std::string>& arguments);

// The value of an environment variable, or nullptr.
const char* environment_variable(const char* name);

}  // namespace platform
