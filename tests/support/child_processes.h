#pragma once
// Work run by several processes at once (forked from the test), for what must hold between
// processes and not only between threads: file locks, appends, renames.

#include <functional>

namespace velkor::testing {

// Forks count children; child i runs work(i) and exits, 0 unless work threw. Waits for
// all of them; true when every child ended with 0.
bool RunInChildren(int count, const std::function<void(int index)>& work);

}  // namespace velkor::testing
