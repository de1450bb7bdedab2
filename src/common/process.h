#pragma once
// Starting and finding programs, and asking a running service host to stop a service.

#include <string>
#include <vector>

namespace velkor {

// Starts the program with the parameters (split like a command line: blanks separate,
// double quotes group; no shell is involved) in the program's own folder and waits for it
// to end, through RunProgram (run_program.h), which new callers use directly. A relative
// path, a bare name too, is taken from the current folder: PATH is never searched. False
// when it could not be started; the exit code is not read.
bool ExecAndWait(const std::string& program, const std::string& parameters);

// Whether a process runs whose executable has that file name (case-insensitive; a name
// ending in ".exe" also matches the same name without it). Processes whose executable
// link cannot be read (other users') are matched by their command name, which the kernel
// cuts to 15 characters. A process that ended but was not collected yet does not count.
bool ExecutavelEstaAberto(const std::string& name);

// The processes of that user (their real user id) running an executable of that name
// (matched as ExecutavelEstaAberto does), leaving out this process and every process of the
// file this process runs: the host is never asked to end by a name that looks like its own.
std::vector<int> ProcessosDoExecutavel(const std::string& name, unsigned owner);

// Sends SIGTERM to each of ProcessosDoExecutavel through a pidfd, after checking again the
// process the pidfd holds; the number of processes signalled.
int EncerraExecutavel(const std::string& name, unsigned owner);

// What every run of the executable does first: files it makes are not written by the
// group nor seen by others (umask 027: a tick, init or danfe run by hand leaves no 0644
// backup or PDF), and it leaves no core dump and cannot be traced by other processes of
// its user (not dumpable; its /proc files then belong to root, except to itself). Throws
// when the kernel refuses.
void HardenProcess();

void Wait(int milliseconds);

// Gives the calling thread, and the programs it starts from now on, the lowest CPU and I/O
// priority (nice 19, the idle I/O class): work that must not slow the shop's own, such as
// the proof of a backup. It cannot be undone, so it is meant for a thread of its own; what
// the kernel refuses is left as it is.
void PrioridadeMinimaNestaThread();

}  // namespace velkor
