// DOS function 4Bh (load and execute) and 4Dh (return code of the child): the program a DOS
// path names runs as a Linux child process while the console is suspended, and the PC waits
// for it. Nothing of the PC runs meanwhile: bytes from the wires wait in the kernel, and the
// timer's catch-up after the wait is bounded by the tick delivery.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "pc/dos_host.h"

extern char** environ;

namespace pc {

namespace {

// The DOS command interpreter by its name, whatever its drive and directory.
bool NamesCommandCom(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : name) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return name == "COMMAND.COM" || name == "COMMAND";
}

std::string StandInShell(const Machine& m) {
  if (!m.options.dos_shell.empty()) return m.options.dos_shell;
  const char* shell = std::getenv("SHELL");
  return shell != nullptr && shell[0] == '/' ? shell : "/bin/sh";
}

// The Linux program to run for `dos_path`, or empty when there is none. Looked for before the
// console is suspended, so that a missing program leaves the screen alone.
std::string ProgramOf(Machine& m, const char* dos_path) {
  const std::string path = dos_path;
  std::string program;
  if (path.empty()) return {};
  if (path[0] == '/') {
    program = path;
  } else if (NamesCommandCom(path)) {
    program = StandInShell(m);
  } else {
    program = HostPathOf(m, dos_path);
  }
  return !program.empty() && access(program.c_str(), X_OK) == 0 ? program : std::string();
}

// The Linux directory of the current directory of the current drive; empty when unmapped.
std::string CurrentHostDirectory(const Machine& m) {
  const DosDrive& drive = m.dos.drives[m.dos.current_drive % kDosDriveCount];
  return drive.mapped ? HostPathBelow(drive, drive.current) : std::string();
}

// In the child after fork: the signals this process ignores are the child's own again, the
// descriptors are set up, and the program replaces the child. On failure the errno goes back
// through `report` and the child ends.
[[noreturn]] void RunChild(const std::string& program, const std::string& directory,
                           bool own_terminal, int report) {
  for (const int signal_number : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGTTOU}) {
    std::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!own_terminal) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
      if (null_fd > 2) close(null_fd);
    }
  }
  if (!directory.empty()) (void)!chdir(directory.c_str());
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  execve(program.c_str(), argv, environ);
  const int error_number = errno;
  (void)!write(report, &error_number, sizeof error_number);
  _exit(127);
}

}  // namespace

uint16_t DosExec(Machine& m, const char* dos_path) {
  DeliverInterrupts(m);
  PassOnGatheredFor(m, nullptr);  // the child sees every file as written
  const std::string program = ProgramOf(m, dos_path);
  if (program.empty()) return dos_error::kFileNotFound;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return dos_error::kInsufficientMemory;
  const bool own_terminal = m.console != nullptr && m.console->InputDescriptor() >= 0;
  const std::string directory = CurrentHostDirectory(m);
  if (m.console) m.console->Suspend(m);
  const pid_t child = fork();
  if (child == 0) RunChild(program, directory, own_terminal, report[1]);
  close(report[1]);
  uint16_t error = 0;
  if (child < 0) {
    error = dos_error::kInsufficientMemory;
  } else {
    int error_number = 0;
    ssize_t got = 0;
    do {
      got = read(report[0], &error_number, sizeof error_number);
    } while (got < 0 && errno == EINTR);
    int status = 0;
    pid_t waited = 0;
    do {
      waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (got == ssize_t(sizeof error_number)) {
      error = DosErrorOf(error_number);
    } else if (waited == child && WIFSIGNALED(status)) {
      m.dos.child_return = uint16_t(0x0100 | (WTERMSIG(status) & 0xFF));
    } else if (waited == child) {
      m.dos.child_return = uint16_t(WEXITSTATUS(status) & 0xFF);
    }
  }
  close(report[0]);
  if (m.console) m.console->Resume(m);
  return error;
}

uint16_t DosGetReturnCode(Machine& m) {
  DeliverInterrupts(m);
  return m.dos.child_return;
}

}  // namespace pc
