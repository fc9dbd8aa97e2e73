# Following a recording still being captured, sourced by scripts/test: a
# recorder writes a transport stream made by ffmpeg in pieces into rotating
# segments, appending each one's list line in two writes, and waits before
# each piece until `cat --follow` has written every byte so far (so the
# follower must follow; nothing depends on timing); the follower is then told
# the recording has ended (SIGUSR1) and its output must equal `cat` of the
# finished recording. A finished recording followed ends after its idle
# time; an AVI recording is refused with the reason and the usage code.

qm_fo_work="$B/follow"
qm_fo_recorder="$root/tests/steps/follow-recorder.py"

qm_fo_make() {
  rm -rf "$qm_fo_work"; mkdir -p "$qm_fo_work"
  ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 8 -c:v mpeg2video -b:v 600k \
    -f mpegts "$qm_fo_work/source.ts" &&
    ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mjpeg "$qm_fo_work/take.avi" || return 1
  echo "source.ts: $(stat -c %s "$qm_fo_work/source.ts") bytes"
}

# qm_fo_live SEGMENT PIECE: follows a recording as it is written.
qm_fo_live() {
  local d="$qm_fo_work/live-$1-$2" pid rpid rc
  rm -rf "$d"; mkdir -p "$d"
  python3 "$qm_fo_recorder" "$qm_fo_work/source.ts" "$d" --segment "$1" --piece "$2" --lockstep "$d/out.ts" \
    >"$d/recorder.out" 2>"$d/recorder.err" &
  rpid=$!
  # The follower starts once the list names the first segment.
  for _ in $(seq 600); do grep -q 'rec000.ts;' "$d/rec.mzl" 2>/dev/null && break; sleep 0.05; done
  "$QM_TOOL_NATIVE" cat --follow --idle 3600 "$d/rec.mzl" -o - >"$d/out.ts" 2>"$d/err" &
  pid=$!
  wait "$rpid"; rc=$?
  [ "$rc" -eq 0 ] || { cat "$d/recorder.err"; kill "$pid"; return 1; }
  kill -USR1 "$pid"
  wait "$pid"; rc=$?
  [ "$rc" -eq 0 ] || { echo "cat --follow exit $rc"; cat "$d/err"; return 1; }
  "$QM_TOOL_NATIVE" cat "$d/rec.mzl" -o "$d/finished.ts" || return 1
  cmp "$d/out.ts" "$d/finished.ts" || return 1
  cmp "$d/out.ts" "$qm_fo_work/source.ts" || return 1
  echo "$(ls "$d"/rec*.ts | wc -l) segments, $(cat "$d/recorder.out") bytes followed, equal to cat of the finished recording"
}

# A finished recording: --idle ends the follow, with everything written.
qm_fo_idle() {
  local d="$qm_fo_work/idle"
  rm -rf "$d"; mkdir -p "$d"
  python3 "$qm_fo_recorder" "$qm_fo_work/source.ts" "$d" --segment 100000 --piece 100000 >/dev/null || return 1
  "$QM_TOOL_NATIVE" cat --follow --idle 1 "$d/rec.mzl" -o "$d/out.ts" || return 1
  cmp "$d/out.ts" "$qm_fo_work/source.ts" && echo "ended after the idle time, complete"
}

qm_fo_avi() {
  local d="$qm_fo_work" rc
  "$QM_TOOL_NATIVE" cat --follow "$d/take.avi" -o "$d/avi-out" 2>"$d/avi.err"; rc=$?
  [ "$rc" -eq 2 ] || { echo "exit $rc"; cat "$d/avi.err"; return 1; }
  grep -q "cannot follow '.*take.avi': it is an AVI recording" "$d/avi.err" || { cat "$d/avi.err"; return 1; }
  [ ! -e "$d/avi-out" ] || { echo "wrote an output"; return 1; }
  head -1 "$d/avi.err"
}

run_check follow-make qm_fo_make
run_check follow-live-rotating qm_fo_live 65536 8192
run_check follow-live-unaligned qm_fo_live 50000 7777
run_check follow-idle-ends qm_fo_idle
run_check follow-avi-refused qm_fo_avi
