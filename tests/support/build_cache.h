#pragma once
// What costs seconds to make and every test of a kind needs the same (the suite databases,
// the Debian package), made once per build of the test program and shared by its processes:
// each suite runs in a process of its own, so a per-process cache would make it for every suite.

#include <functional>
#include <string>
#include <vector>

namespace velkor::testing {

// The folder NAME made by MAKE (which fills the empty folder it is given and says whether it
// could), beside the test
// program in test-cache/ under a name that changes with the program's build and with
// INPUTS (anything else the content depends on). The first process makes it under a lock;
// the others wait and read it. Empty when the folder cannot be had: the caller then makes
// its own, or fails as it would have.
std::string SharedPerBuild(const std::string& name, const std::string& inputs,
                           const std::function<bool(const std::string& folder)>& make);

// A key for files the cached content depends on: their sizes and modification times.
std::string FilesKey(const std::vector<std::string>& paths);

}  // namespace velkor::testing
