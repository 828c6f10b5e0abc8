# shellcheck shell=bash
# Sourced by the test scripts that play through a real sound server: a
# PulseAudio server of the test's own, in a private runtime folder, with a
# null sink named "card" as its sound card (its monitor, card.monitor, gives
# what is played on it). The caller has made its temporary folder $dir;
# sourcing makes $dir/run and $dir/home and points XDG_RUNTIME_DIR, HOME and
# SDL's sound at them (PULSE_SERVER unset, so nothing else is reached).
#   startServer [SINK_OPTIONS]  starts a server ("rate=48000 ..." for the
#                               sink) and waits up to 10 s until it answers;
#                               status 1 if it does not (its log is
#                               $dir/server.log). server holds its pid.
#   stopServer [SIGNAL]         kills it (SIGTERM unless told) and waits.
#   startRecording FILE         records the sink's monitor, 48 kHz 16-bit
#                               stereo, raw into FILE; rec holds its pid.
#   stopRecording               lets the last 0.3 s in, then ends it.
# The caller's exit trap calls stopRecording and stopServer (both do
# nothing when nothing runs).
# shellcheck disable=SC2154  # dir is the caller's
mkdir -m 700 "$dir/run" "$dir/home"
export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home SDL_AUDIODRIVER=pulseaudio
unset PULSE_SERVER
server=""
rec=""

startServer() {
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        -L "module-null-sink sink_name=card${1:+ $1}" -L module-native-protocol-unix \
        >"$dir/server.log" 2>&1 &
    server=$!
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    stopServer -KILL
    return 1
}
stopServer() {
    [ -n "$server" ] || return 0
    kill "${1:--TERM}" $server 2>/dev/null
    wait $server 2>/dev/null
    server=""
}
# The monitor read in small blocks also keeps the null sink waking often, as
# a real card's interrupts do (alone it sleeps up to 2 s between).
startRecording() {
    parec --device=card.monitor --format=s16le --rate=48000 --channels=2 --latency-msec=10 >"$1" &
    rec=$!
    sleep 0.5
}
stopRecording() {
    [ -n "$rec" ] || return 0
    sleep 0.3
    kill $rec 2>/dev/null
    wait $rec 2>/dev/null
    rec=""
}
