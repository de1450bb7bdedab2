/*
 * Forks every child first and only then waits for each one, so all of them run at once.
 */
#include "support/child_processes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace velkor::testing {

bool RunInChildren(int count, const std::function<void(int index)>& work) {
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int status = 0;
      try {
        work(i);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);  // no exit handlers of the test process in the child
    }
    if (pid > 0) children.push_back(pid);
  }
  // A failed fork leaves fewer children than asked for, which alone makes the result false; the
  // children that did start are still waited for.
  bool allWell = int(children.size()) == count;
  for (pid_t child : children) {
    int status = 0;
    allWell = ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0 && allWell;
  }
  return allWell;
}

}  // namespace velkor::testing
