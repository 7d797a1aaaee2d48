# shellcheck shell=bash disable=SC2034,SC2154
# Driving scrivlet in a private tmux server, for the timing and stress
# scripts (sourced, not run). Needs `build` (the build directory) and `work`
# (a scratch directory of the caller's) to be set first.
#
#   driver_start                  the private server (status line off, dead panes kept)
#   driver_window NAME DIR        a new 80x25 window running scrivlet in DIR; sets `pane`
#   wait_screen PANE TEXT [GONE]  until the screen holds TEXT (and no longer GONE)
#   answer_all_but_last PANE NAME NAME typed, Enter for the next two questions,
#                                 then waits at the last one
#   start_watch PANE TEXT         pipe-pane into pane-watch
#   read_report                   one line of pane-watch: report_what, report_value
#   stop_watch PANE               closes the pipe; sets watched_bytes
#   driver_stop                   kills the server

driver_socket=scrivlet-driver-$$
report_fd=

tm() { tmux -L "$driver_socket" "$@"; }

driver_start() {
  printf 'set -g status off\nset -g history-limit 0\nset -g remain-on-exit on\n' > "$work/tmux.conf"
  tm -f "$work/tmux.conf" new-session -d -s driver -n idle -x 80 -y 25 "exec cat"
  mkfifo "$work/watch.fifo"
  exec {report_fd}<>"$work/watch.fifo"
}

driver_stop() {
  tm kill-server 2>/dev/null || true
  if [[ -n $report_fd ]]; then exec {report_fd}>&-; fi
  report_fd=
}

driver_window() {  # NAME DIR
  pane=$(tm new-window -d -P -F '#{session_name}:#{window_index}.0' -t driver: -n "$1" -c "$2" \
    "exec '$build/scrivlet'")
}

screen_text() { tm capture-pane -p -t "$1"; }

wait_screen() {  # PANE TEXT [GONE]
  local deadline=$((SECONDS + ${WAIT_LIMIT:-120})) text
  while ((SECONDS < deadline)); do
    text=$(screen_text "$1")
    if [[ $text == *"$2"* && ( -z ${3:-} || $text != *"$3"* ) ]]; then return 0; fi
    sleep 0.01
  done
  echo "driver: timed out waiting for \"$2\"; the screen shows:" >&2
  screen_text "$1" >&2
  exit 1
}

answer_all_but_last() {  # PANE NAME
  wait_screen "$1" "Enter name of file to convert" "Another file?"
  tm send-keys -t "$1" -l "$2"
  tm send-keys -t "$1" Enter Enter Enter
  wait_screen "$1" "Enter the line to place after"
}

start_watch() {  # PANE TEXT
  tm pipe-pane -t "$1" "exec '$build/bench/pane-watch' '$work/watch.log' '$work/watch.fifo' '$2'"
}

read_report() {
  if ! read -r -t "${WAIT_LIMIT:-120}" -u "$report_fd" report_what report_value; then
    echo "driver: no report from pane-watch" >&2
    exit 1
  fi
}

# Reads reports up to the given kind; sets report_value.
read_report_until() {  # KIND
  read_report
  while [[ $report_what != "$1" ]]; do
    if [[ $report_what == end ]]; then
      echo "driver: the pane's output ended before \"$1\"" >&2
      exit 1
    fi
    read_report
  done
}

stop_watch() {  # PANE
  tm pipe-pane -t "$1"
  read_report_until end
  watched_bytes=$report_value
}
