#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the suite with its benchmarks and prints one table of the
# figures that matter: staff redraw, start-up time and memory of each program, the latency of
# "Послушать", the metronome's latency, drift and CPU, the trainers' recording of an answer and
# their progress window over a year of answers, and both programs on real sound servers
# (a private PulseAudio and a private PipeWire, each with a null sink) beside gtick.
#
#   tools/bench.sh                  everything; 2 minutes a tempo on each server
#   tools/bench.sh --servers-only   only the sound-server figures
#   tools/bench.sh --servers-long   10 minutes a tempo
#   tools/bench.sh --no-servers     without the sound-server figures
# SERVERS_BENCH_SECONDS=10 (a tempo, also the metronome's bars, otherwise 5 minutes each) and
# SERVERS_BENCH_PRESSES=5 make a short trial run.
set -eu
cd "$(dirname "$0")/.."
servers=yes others=yes seconds=120
for arg in "$@"; do
  case $arg in
    --servers-only) others=no ;;
    --servers-long) seconds=600 ;;
    --no-servers) servers=no ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done
seconds=${SERVERS_BENCH_SECONDS:-$seconds}
# The metronome's bars (4/4 with four a beat) play five minutes a tempo.
bar_seconds=${SERVERS_BENCH_SECONDS:-300}
presses=${SERVERS_BENCH_PRESSES:-20}

bash tools/install-deps.sh
if [ $servers = yes ] && ! command -v gtick >/dev/null; then
  # gtick, Debian's GTK metronome, only to compare with: not a dependency of the suite.
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y -qq --no-install-recommends gtick >&2 ||
    { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends gtick >&2; }
fi
cmake --preset default >/dev/null
targets=()
[ $others = yes ] && targets+=(staff_bench playback_measure synth_headroom metronome_measure progress_measure startup_probe Triadora Stupelka metronome)
[ $servers = yes ] && targets+=(sound_server_bench e2e_screen_grab)
cmake --build --preset default -j "$(nproc)" --target "${targets[@]}" >/dev/null

b=build/default
runs=${BENCH_RUNS:-15}
rows=()
row() { rows+=("$(printf '| %-62s | %-52s | %-18s |' "$1" "$2" "$3")"); }

if [ $others = yes ]; then

# Staff redraw as the trainers do it on every mouse move, beside a plain copy (the floor).
csv=$($b/notation/bench/staff_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
      --benchmark_format=csv 2>/dev/null)
median() { echo "$csv" | awk -F, -v n="\"$1_median\"" '$1==n {printf "%.1f", $3/1000}'; }
row "staff redraw, median" "$(median FullRedraw) us (plain copy $(median CleanCopy) us)" "< 100 us"

# Start-up to the first painted window, and peak memory by then.
startup() {  # program dir, target ms, target MB, platform label
  local out
  out=$("$@" 2>/dev/null | grep 'shown after' || echo "failed")
  echo "$out" | sed -E 's/.*shown after ([0-9.]+) ms \(median of ([0-9]+).*peak RSS ([0-9.]+) MB.*/\1 ms, \3 MB/'
}
declare -A target=([Triadora]="< 200 ms, < 60 MB" [Stupelka]="< 120 ms, < 35 MB" [metronome]="< 70 ms, < 30 MB")
for p in chord-trainer/Triadora interval-trainer/Stupelka metronome/metronome; do
  name=${p#*/}
  row "$name start-up, offscreen (median of $runs)" \
      "$(QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy startup $b/tools/startup-probe/startup_probe --runs "$runs" $b/$p)" \
      "${target[$name]}"
  row "$name start-up, Xvfb (median of $runs)" \
      "$(xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
         $b/tools/startup-probe/startup_probe --runs "$runs" $b/$p 2>/dev/null | grep 'shown after' |
         sed -E 's/.*shown after ([0-9.]+) ms.*peak RSS ([0-9.]+) MB.*/\1 ms, \2 MB/')" \
      "${target[$name]}"
done

# Triadora's memory once the synth has loaded its soundfont in the background.
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy $b/chord-trainer/Triadora >/dev/null 2>&1 &
pid=$!
sleep 3
rss=$(awk '/VmRSS/ {printf "%.1f MB", $2/1024}' /proc/$pid/status)
kill $pid; wait $pid 2>/dev/null || true
row "Triadora memory with the synth loaded" "$rss" "< 60 MB"

# "Послушать": note-on to the first audible sample handed to the device.
play=$($b/chord-trainer/playback/bench/playback_measure 10 2>/dev/null)
row "Triadora listen button, note-on to device" \
    "$(echo "$play" | awk '/^  time/ {print "median " $5 " ms, max " $7 " ms"}') (2048-frame buffer; the stream opened for the note)" "-"
row "soundfont load (background)" "$(echo "$play" | awk '/soundfont ready/ {print $4 " ms"}')" "off the UI thread"

# The synth's loudest, with each Debian soundfont found: what it makes, what leaves its limiter,
# and how much of the 3 s the limiter turned down (0 for "Послушать" and ordinary playing).
while IFS=$'\t' read -r font what synth out limited; do
  row "synth peak, ${font%.sf2}: $what" "$synth, $out, $limited" "<= -1 dBFS out"
done < <($b/chord-trainer/playback/bench/synth_headroom $(ls /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2 2>/dev/null))

# The metronome: request latency, drift over ten minutes of every loop, CPU.
lat=$($b/metronome/bench/metronome_measure latency 2>/dev/null | grep 'request to first frame')
row "metronome request to device" "$(echo "$lat" | sed -E 's/.*median ([0-9]+),.*max ([0-9]+) frames.*/median \1, max \2 frames at 48 kHz/')" "- (key to sound: servers)"
drift=$($b/metronome/bench/metronome_measure drift 2>/dev/null | grep '48000 Hz')
row "metronome drift, 10 min of each of 39 loops" "$(echo "$drift" | sed -E 's/.*largest distance from the ideal grid ([0-9.]+) frames.*/\1 frames off the grid/')" "0 frames"
cpu=$($b/metronome/bench/metronome_measure cpu 2>/dev/null)
row "metronome CPU playing / stopped" \
    "$(echo "$cpu" | awk -F: '/playing "100/ {split($2,a," "); p=a[1]} /device closed/ {split($2,b," "); s=b[1]} END {print p " % / " s " % of a core"}')" \
    "< 1 % / ~0"

# The trainers' store: the window's thread recording an answer, and "Успехи" over a year.
while IFS=$'\t' read -r tag measure figure target; do
  [ "$tag" = ROW ] && row "$measure" "$figure" "$target"
done <<<"$($b/training/bench/progress_measure 2>/dev/null)"

fi

# Real sound servers: each run starts its own private server. The programs speak its PulseAudio
# protocol by default on both, as on a desktop; gtick is measured through the same server.
if [ $servers = yes ]; then
  mkdir -p $b/bench
  # The last two runs: SDL's own PipeWire driver, which a user chooses with SDL_AUDIODRIVER.
  # "lamp": the metronome's lamp and gtick's visual tick against the click, in one run.
  for run in "metronome pulseaudio pulseaudio" "triadora pulseaudio pulseaudio" "gtick pulseaudio pulseaudio" \
             "lamp pulseaudio pulseaudio" \
             "metronome pipewire pulseaudio" "triadora pipewire pulseaudio" "gtick pipewire pulseaudio" \
             "lamp pipewire pulseaudio" \
             "metronome pipewire pipewire" "triadora pipewire pipewire"; do
    read -r program server driver <<<"$run"
    log=$b/bench/$program-$server-$driver.log
    out=$($b/e2e/servers/sound_server_bench $program --server $server --driver $driver \
            --seconds "$seconds" --bar-seconds "$bar_seconds" --presses "$presses" --grab $b/e2e/e2e_screen_grab 2>"$log") ||
      { row "$server ($driver): $program" "failed, see $log" ""; continue; }
    while IFS=$'\t' read -r tag measure figure target; do
      [ "$tag" = ROW ] && row "$measure" "$figure" "$target"
    done <<<"$out"
  done
fi

printf '| %-62s | %-52s | %-18s |\n' "measure" "figure" "target"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..64})" "$(printf -- '-%.0s' {1..54})" "$(printf -- '-%.0s' {1..20})"
printf '%s\n' "${rows[@]}"
