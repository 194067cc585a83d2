// The quit signals of the process (SIGTERM, SIGHUP) turned into bytes on a pipe that Idle
// polls. The pipe is the one process-wide object: signals belong to the process, not to a
// Machine. Nothing else happens in the signal handler.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "pc/devices.h"

namespace pc {

namespace {

int quit_pipe_write_fd = -1;  // written only by the signal handler once set up

void OnQuitSignal(int) {
  const int saved_errno = errno;
  const char byte = 'q';
  (void)!write(quit_pipe_write_fd, &byte, 1);  // a full pipe already says "quit"
  errno = saved_errno;
}

void SetHandler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

int SetUpQuitPipe() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return -1;
  quit_pipe_write_fd = fds[1];
  SetHandler(SIGTERM, OnQuitSignal);
  SetHandler(SIGHUP, OnQuitSignal);
  SetHandler(SIGINT, SIG_IGN);
  SetHandler(SIGQUIT, SIG_IGN);
  SetHandler(SIGPIPE, SIG_IGN);
  return fds[0];
}

}  // namespace

int SignalDescriptor() {
  static const int read_fd = SetUpQuitPipe();  // once per process, whatever the Machines
  return read_fd;
}

}  // namespace pc
