# Sourced by the jalv checks: a JACK server of the check's own (dummy backend, a private server
# name: no sound device, nobody else's JACK), a scratch folder, and processes that are ended
# however the check ends. Sets `work`; `start_jackd RATE PERIOD` starts the server.

work="$(mktemp -d)"
export JACK_DEFAULT_SERVER="rq5-test-$$"
export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1
jackd_pid=""
jalv_pid=""

# Ends one of our processes: politely, then for sure.
stop() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  kill "$pid" 2> /dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2> /dev/null || { wait "$pid" 2> /dev/null || true; return 0; }
    sleep 0.1
  done
  kill -9 "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
}
cleanup() {
  stop "$jalv_pid"
  stop "$jackd_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Starts the server and waits (at most 10 s) until it takes clients.
start_jackd() {
  timeout 280 jackd --no-realtime -d dummy -r "$1" -p "$2" > "$work/jackd.log" 2>&1 &
  jackd_pid=$!
  for _ in $(seq 100); do
    jack_lsp > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  cat "$work/jackd.log"
  return 1
}
