#!/usr/bin/env bash
# The built-in modem against real telnet implementations, in a real terminal (tmux at 80x25,
# LANG unset). Out: the Debian telnet server (inetutils-telnetd, behind socat on a local port,
# as inetd would run it) called from the dialing directory through --com1 modem shows its
# login prompt, which it sends only once its option negotiation with us has ended; F1 and 'y'
# hang up. In: kvw --com1 modem:listen=PORT with auto-answer switched on in the Settings menu,
# and the Debian telnet client calling that port: the modem rings, the program answers
# through its driver (ATA) and the call is up; a second telnet caller meanwhile hears the busy
# text and is hung up; F1 and 'y' end the first call, and its client says the far end closed.
# telnetd runs /bin/login, so it needs root; without root or the programs the script skips.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/tmux.bash
source "$here/lib/tmux.bash"
# shellcheck source=lib/modem.bash
source "$here/lib/modem.bash"
kvw=$(realpath "$1")
home_dir="$(dirname "$kvw")/home"
telnetd=/usr/sbin/telnetd
for program in socat telnet "$telnetd"; do
  command -v "$program" >/dev/null ||
    { echo "SKIP: $program is needed (socat, inetutils-telnet, inetutils-telnetd)"; exit 0; }
done
[ "$(id -u)" = 0 ] || { echo "SKIP: telnetd's login needs root"; exit 0; }
e2e_begin peers
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  e2e_cleanup
}
trap stop_server EXIT
modem_home
cd "$work"

# telnetd on the TCP connection itself (nofork: socat execs it on the accepted socket), one
# per caller, as inetd runs it.
server_port=$(free_port)
env --default-signal socat TCP-LISTEN:"$server_port",bind=127.0.0.1,reuseaddr,fork EXEC:"$telnetd",nofork 2>socat.err &
server_pid=$!
wait_until "socat does not listen on $server_port" not port_closed "$server_port"
printf '555-0187   127.0.0.1:%s\n' "$server_port" >Modem.Pbk
login_prompt="$(hostname -s) login:"

session_start kvw \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color '$record_pid' '$kvw' --com1 modem; echo \"EXIT STATUS \$?\"; $keep_pane"
install_netmodem
call_entry 7 "Brindlewickson Support"
wait_until -t 30 "the call never connected" shows "│C│"
# The program empties its line as the call connects, and telnetd's banner and prompt may come
# before that: a user looking at an empty screen presses Enter, which login takes as an empty
# name ("Password:"), and once more, which brings "Login incorrect" and the prompt again.
for attempt in 1 2 3 4 5 6; do
  poll_until 5 shows "$login_prompt" && break
  keys Enter
done
wait_for "$login_prompt" 20
keys F1
wait_for "Disconnect?"
keys y
modem_set_up_again
keys F10
wait_for "EXIT STATUS 0"
tmux -L "$sock" kill-session -t kvw

# Calls in: the modem listens, auto-answer is switched on from the Settings menu.
listen_port=$(free_port)
session_start answer \
  "env -u LANG -u LC_ALL -u LC_CTYPE TERM=xterm-256color '$record_pid' '$kvw' --com1 modem:listen=$listen_port; echo \"EXIT STATUS \$?\"; $keep_pane"
modem_set_up_again
wait_until "the modem does not listen on $listen_port" not port_closed "$listen_port"
keys M-s
wait_for "Auto-answer (off)"
keys a
wait_for "Auto-answer (on "
keys Escape
session_start caller "telnet 127.0.0.1 $listen_port; echo \"TELNET ENDED\"; $keep_pane"
wait_for "Connected to 127.0.0.1"
use_session answer
# RING every 6 s until the program's answer command; then the call is up.
wait_until -t 30 "the call was not answered" shows "│C│"
wait_for "ET 00"

# A second caller while the line is taken: the busy text, then the modem hangs up on it.
session_start second "telnet 127.0.0.1 $listen_port; echo \"TELNET ENDED\"; $keep_pane"
wait_for "The line is busy"
wait_for "TELNET ENDED"

# The first call ends from kvw; its telnet client sees the far end go.
use_session answer
keys F1
wait_for "Disconnect?"
keys y
use_session caller
wait_for "Connection closed by foreign host" 20
wait_for "TELNET ENDED"
use_session answer
modem_set_up_again
keys F10
wait_for "EXIT STATUS 0"
echo "PASS"
