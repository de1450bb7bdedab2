#pragma once
// The host's heartbeat: registers this process among the hosts of the database when it
// starts, then, a sixth of a lease apart, keeps its row and its claims current with the role
// decided anew (a changed Config.ini or network is seen), and reads the other hosts, so the
// services know whether they may do this machine's and the central's work (presenca.h). It
// runs on a thread of its own with a connection of its own, so a long tick never delays it.
// A beat that fails (the database away) is logged once and tried again at the next; the
// row is removed when the host stops.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace velkor {

class Connection;

class Batimento {
 public:
  Batimento();
  ~Batimento();  // Para()
  Batimento(const Batimento&) = delete;
  Batimento& operator=(const Batimento&) = delete;

  // The first beat now (its failure is only logged), then the thread.
  void Inicia();
  // Stops the thread and removes this host's row.
  void Para();
  // One beat on the caller's thread (the `tick` command registers for its tick).
  void UmaBatida();

 private:
  void Laco();

  std::mutex mutex_;
  std::condition_variable acorda_;
  bool parar_ = false;
  bool falhou_ = false;
  std::thread thread_;
};

}  // namespace velkor
