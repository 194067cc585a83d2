# Sourced after lib/tmux.bash by the scripts that call through the built-in modem
# (--com1 modem): the start directory made as scripts/setup.sh makes build/home, a port nobody
# listens on, the modem's driver installed through the Settings menu as a new user does it, and
# a dialing-directory entry called.
#
#   modem_home                 copies the drivers and the help file the build made into $work
#   free_port                  prints a local port that nothing listens on
#   install_netmodem           Settings, "Modem installation", the built-in modem's driver
#   call_entry ROW NAME        F1, the entry NAME on the directory's ROW (7 the first), Enter
#   modem_set_up_again         after a call: waits out the modem's set-up, for the desktop

modem_home() {
  local f
  for f in "$home_dir"/*.MDM "$home_dir"/KVW.hlp; do if [ -f "$f" ]; then cp "$f" "$work/"; fi; done
  ls "$work"/NETMODEM.MDM >/dev/null 2>&1 || fail "no NETMODEM.MDM in $home_dir: the build makes it"
}

port_closed() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
  local candidate
  for candidate in $((20000 + RANDOM % 20000)) $((41000 + RANDOM % 20000)) $((30500 + RANDOM % 9000)); do
    if port_closed "$candidate"; then echo "$candidate"; return 0; fi
  done
  fail "no free local port"
}

colours_match() { local s; s=$(colours "$1") && grep -qE -- "$2" <<<"$s"; }
highlighted() { colours_match "$1" $'\e\\[30m\e\\[47m'"$2"; }

# The driver list is in name order; the highlight is moved down to the built-in modem's row.
install_netmodem() {
  wait_for "F10 to Exit"
  wait_for "Call            F1"
  keys M-s
  wait_for "Modem installation"
  keys m
  wait_for "Modem Installation"
  wait_for "KVW Built-in Modem"
  local row tries
  row=$(screen | grep -n "KVW Built-in Modem" | head -1 | cut -d: -f1)
  row=$((row - 1))
  for tries in 1 2 3 4 5 6 7 8; do
    highlighted "$row" " ?KVW Built-in Modem" && break
    keys Down
    poll_until 1 highlighted "$row" " ?KVW Built-in Modem" || true
  done
  highlighted "$row" " ?KVW Built-in Modem" || fail "the built-in modem's driver cannot be chosen"
  keys Enter
  wait_for "Modem Name:   KVW Built-in Modem (TCP and telnet)"
  keys Enter
  # The driver's setup goes to the modem, which confirms it.
  wait_for "Configuration Completed" 20
  wait_gone "Configuring modem" 20
  shows "Modem Not Responding" && fail "the built-in modem did not confirm its setup"
  wait_for "F10 to Exit"
}

call_entry() {
  local row=$1 name=$2
  wait_for "F10 to Exit"
  keys F1  # the hotkey works under any pull-down off line
  wait_for "Dialing Directory"
  wait_until "no $name entry on row $row" row_has "$row" "$name"
  # The directory keeps its selection from the last time: down, or else up, to the entry.
  local key tries selected=$'\e\\[30m\e\\[47m [TR]  '"$name"
  for key in Down Up; do
    for tries in 1 2 3; do
      colours_match "$row" "$selected" && break 2
      keys "$key"
      poll_until 1 colours_match "$row" "$selected" || true
    done
  done
  colours_match "$row" "$selected" || fail "the $name entry cannot be selected"
  keys Enter
}

# After a call ends the modem is set up again (keys typed meanwhile are the modem layer's):
# waits until that is over and the desktop is back.
modem_set_up_again() {
  wait_for "Configuration Completed" 30
  wait_gone "Configuring modem" 20
  wait_for "Off Line" 30
  wait_for "F10 to Exit"
}
