#pragma once
// Signalling a process through a pidfd, a descriptor of that very process: once the process
// is collected its number may be given to another, but the descriptor never follows it.

#include <sys/types.h>

#include "common/unique_fd.h"

namespace velkor {

// A descriptor of the process with that id; empty when there is none (or it cannot be had).
UniqueFd OpenPidFd(pid_t pid);

// Sends the signal to the process of the descriptor; false when it has ended (or may not
// be signalled by us).
[[nodiscard]] bool SignalByPidFd(const UniqueFd& pidFd, int signal);

}  // namespace velkor
