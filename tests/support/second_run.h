// A second run of the program beside the test's own, in a process of its own as a second
// installer is: this test program started again, running only the current test, with a role
// in its environment. The test reads the role first (second_run_role) and plays that part
// instead of its own. The engine keeps its state per process, so only another process can show
// what two runs on one installation do to each other.
//
// Two pipes join the runs, as gates: the started run says through one that it has reached its
// gate and waits there until the other tells it to go on. A pipe ends with the process that holds
// its other end, so neither run waits for one that has gone.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_tree.h"

class second_run {
 public:
  // Starts this program again for the current test, with role and the extra environment
  // ("NAME=value").
  explicit second_run(const std::string& role, const std::vector<std::string>& env = {});
  // Kills the run when it still runs, so a failed test leaves nothing behind.
  ~second_run();
  second_run(const second_run&) = delete;
  second_run& operator=(const second_run&) = delete;

  // Waits until the run has reached its gate (true), or has ended without reaching it (false).
  bool wait_until_at_gate();
  // Lets the run go on from its gate.
  void let_go();
  // Lets the run go on from its gate, if it waits there, and waits for its end: its exit status,
  // or 128 + the signal's number when killed.
  int wait();
  // What the run wrote on standard output and standard error (its test's report).
  std::string output() const;

 private:
  temp_tree dir_;
  pid_t pid_ = -1;
  int at_gate_ = -1;  // read end: a byte when the run reached its gate, end of file when it ended
  int go_ = -1;       // write end: closed to let the run go on
  int status_ = -1;
};

// In a started run: its role; "" in the test's own run.
std::string second_run_role();
// In a started run: tells the starter that the run has reached its gate, then waits there until
// the starter lets it go on (or has ended). Any thread may call it, once.
void second_run_gate();
