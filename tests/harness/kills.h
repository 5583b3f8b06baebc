// Ends a program by signals while it holds a new file not yet in place: the
// program is started headless with the key script (which must leave it
// waiting, behind idle polls, with its new file made), and once the process
// holds that file (an open descriptor of an unnamed file, or of a name of its
// own starting ".~") it is sent the signal. Gives the exit statuses (128 +
// the signal) as a line of numbers, or the reason it could not.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/harness/harness.h"

namespace harness {

inline RunResult kill_while_writing(const ScratchFolder& folder, const std::string& program,
                                    const std::vector<std::string>& arguments, const std::string& keys,
                                    const std::vector<std::string>& signals,
                                    std::vector<std::pair<std::string, std::string>> environment = {}) {
  std::string command = "for signal in";
  for (const std::string& s : signals) command += " " + s;
  command += "; do \"$0\"";
  for (std::size_t i = 0; i < arguments.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
  command +=
      " & pid=$!; n=0;"
      " until ls -l /proc/$pid/fd 2>/dev/null | grep -q -e '(deleted)' -e '/\\.~'; do"
      "   n=$((n+1)); if [ $n -gt 2000 ]; then echo 'no new file' >&2; kill -KILL $pid; exit 1; fi; sleep 0.005;"
      " done;"
      " kill -$signal $pid; wait $pid; printf '%s ' $?;"
      " done";
  RunOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", command, (bin_dir() / program).string()};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.keys = keys;
  options.folder = folder.path();
  // A run killed while it writes a screen dump leaves half of it: the killed
  // runs keep no logs.
  options.environment = {{"KARTOS_SCREEN_LOG", "/dev/null"}, {"KARTOS_SOUND_LOG", "/dev/null"}};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  options.timeout_seconds = 60;
  return run(options);
}

}  // namespace harness
