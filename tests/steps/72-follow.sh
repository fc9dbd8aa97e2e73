# Following a recording still being captured, sourced by scripts/test: a
# recorder writes a transport stream made by ffmpeg in pieces into rotating
# segments, appending each one's list line in two writes, and waits before
# each piece until `cat --follow` has written every byte so far (so the
# follower must follow; nothing depends on timing); the follower is then told
# the recording has ended (SIGUSR1) and its output must equal `cat` of the
# finished recording. A finished recording followed ends after its idle
# time (natively and under Wine, both bitnesses); an AVI recording is
# refused with the reason and the usage code.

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

# quillmark.exe under Wine, each bitness: a finished recording followed to its idle end.
qm_fo_wine() {
  local config=$1 d="$qm_fo_work/wine-$1"
  [ -x "$B/$config/bin/quillmark.exe" ] || { echo "$config: not built"; return 1; }
  rm -rf "$d"; mkdir -p "$d"
  python3 "$qm_fo_recorder" "$qm_fo_work/source.ts" "$d" --segment 100000 --piece 100000 >/dev/null || return 1
  "$root/scripts/wine-run" "$B/$config/bin/quillmark.exe" cat --follow --idle 1 "$d/rec.mzl" -o "$d/out.ts" \
    </dev/null >"$d/out" 2>"$d/err" || { cat "$d/err"; return 1; }
  cmp "$d/out.ts" "$qm_fo_work/source.ts" && echo "$config: ended after the idle time, complete"
}

qm_fo_wine_in() {
  local bits=$1; shift
  QM_BUILD_ROOT="$B/follow-wine$bits" WINEDEBUG=-all scripts/wine-run "$@" 2>/dev/null
}
qm_fo_win() { local p=$1; echo "Z:${p//\//\\}"; }

# qm_fo_pin BITS [as-set]: the registered filter's pin, read through
# IAsyncReader by qm_follow_pin as the recorder writes (lockstep on the
# client's copy), asked to follow by ISegmentFollowLoad or, with as-set, by
# the FollowRecording registry value alone; ended once the recorder is done.
qm_fo_pin() {
  local bits=$1 mode=${2:-} d="$qm_fo_work/pin-$1${2:+-$2}" pid rpid rc
  local program="$B/win$bits/bin/qm_follow_pin.exe"
  [ -x "$program" ] || { echo "win$bits: not built"; return 1; }
  rm -rf "$d"; mkdir -p "$d"
  qm_fo_wine_in "$bits" regsvr32 /s "$(qm_fo_win "$B/win$bits/bin/quillmark.ax")" || { echo "regsvr32 failed"; return 1; }
  qm_fo_wine_in "$bits" reg delete 'HKCU\Software\Quillmark' /v FollowRecording /f >/dev/null 2>&1
  if [ -n "$mode" ]; then
    qm_fo_wine_in "$bits" reg add 'HKCU\Software\Quillmark' /v FollowRecording /t REG_DWORD /d 1 /f >/dev/null ||
      { echo "reg add failed"; return 1; }
  fi
  python3 "$qm_fo_recorder" "$qm_fo_work/source.ts" "$d" --segment 65536 --piece 16384 --lockstep "$d/out.ts" \
    >"$d/recorder.out" 2>"$d/recorder.err" &
  rpid=$!
  for _ in $(seq 600); do grep -q 'rec000.ts;' "$d/rec.mzl" 2>/dev/null && break; sleep 0.05; done
  qm_fo_wine_in "$bits" "$program" "$(qm_fo_win "$d/rec.mzl")" "$(qm_fo_win "$d/out.ts")" "$(qm_fo_win "$d/stop")" \
    $mode >"$d/pin.out" 2>"$d/pin.err" &
  pid=$!
  wait "$rpid"; rc=$?
  touch "$d/stop"
  [ "$rc" -eq 0 ] || { cat "$d/recorder.err"; wait "$pid"; cat "$d/pin.err"; return 1; }
  wait "$pid"; rc=$?
  [ -n "$mode" ] && qm_fo_wine_in "$bits" reg delete 'HKCU\Software\Quillmark' /v FollowRecording /f >/dev/null 2>&1
  QM_BUILD_ROOT="$B/follow-wine$bits" scripts/wine-run --stop
  [ "$rc" -eq 0 ] || { echo "qm_follow_pin exit $rc"; cat "$d/pin.err" "$d/pin.out"; return 1; }
  tr -d '\r' <"$d/pin.out" >"$d/states"
  grep -qx "loaded: 'growing'" "$d/states" && grep -qx "before the end: 'growing'" "$d/states" &&
    grep -q "^ended: 'ended', " "$d/states" || { cat "$d/states"; return 1; }
  "$QM_TOOL_NATIVE" cat "$d/rec.mzl" -o "$d/finished.ts" || return 1
  cmp "$d/out.ts" "$d/finished.ts" || return 1
  echo "win$bits${mode:+ ($mode)}: $(ls "$d"/rec*.ts | wc -l) segments, $(cat "$d/recorder.out") bytes through the pin, equal to the finished recording"
}

# qm_fo_cpu PID: the process's user and system time so far, in clock ticks.
qm_fo_cpu() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }

# Nothing lost under load: the recorder writes 100 MB at about 20 MB/s in
# segments of 8 MB while cat --follow, a reader of the mount's file and the
# pin under Wine (win64) follow it; once it is done each is ended and its
# copy must equal the finished recording, byte for byte. The followers' CPU
# time over 2 s with the recorder idle is reported.
qm_fo_load() {
  local d="$qm_fo_work/load" m rpid cpid mpid fpid ppid rc i
  m="$d/mnt"
  rm -rf "$d"; mkdir -p "$m"
  for i in $(seq 240); do cat "$qm_fo_work/source.ts"; done >"$d/source.ts"
  python3 "$qm_fo_recorder" "$d/source.ts" "$d" --segment 8388608 --piece 1048576 --pause 0.05 \
    >"$d/recorder.out" 2>"$d/recorder.err" &
  rpid=$!
  for _ in $(seq 600); do grep -q 'rec000.ts;' "$d/rec.mzl" 2>/dev/null && break; sleep 0.01; done
  "$QM_TOOL_NATIVE" cat --follow --idle 3600 "$d/rec.mzl" -o "$d/cat.ts" 2>"$d/cat.err" &
  cpid=$!
  "$QM_TOOL_NATIVE" mount --follow --idle 3600 "$d/rec.mzl" "$m" >"$d/mount.out" 2>"$d/mount.err" &
  mpid=$!
  for _ in $(seq 200); do [ -e "$m/rec.ts" ] && break; sleep 0.01; done
  python3 "$root/tests/steps/follow-reader.py" "$m/rec.ts" "$d/mount.ts" "$d/stop" 2>"$d/reader.err" &
  fpid=$!
  qm_fo_wine_in 64 regsvr32 /s "$(qm_fo_win "$B/win64/bin/quillmark.ax")" &&
    qm_fo_wine_in 64 reg delete 'HKCU\Software\Quillmark' /v FollowRecording /f >/dev/null 2>&1
  qm_fo_wine_in 64 "$B/win64/bin/qm_follow_pin.exe" "$(qm_fo_win "$d/rec.mzl")" "$(qm_fo_win "$d/pin.ts")" \
    "$(qm_fo_win "$d/stop")" >"$d/pin.out" 2>"$d/pin.err" &
  ppid=$!
  wait "$rpid"; rc=$?
  # Idle: what the followers spend waiting for the next byte.
  local c0 m0 c1 m1
  c0=$(qm_fo_cpu "$cpid"); m0=$(qm_fo_cpu "$mpid")
  sleep 2
  c1=$(qm_fo_cpu "$cpid"); m1=$(qm_fo_cpu "$mpid")
  touch "$d/stop"
  kill -USR1 "$cpid"
  wait "$cpid"; local crc=$?
  wait "$fpid"; local frc=$?
  kill -USR1 "$mpid"
  qm_fo_unmount "$m"; wait "$mpid"
  wait "$ppid"; local prc=$?
  QM_BUILD_ROOT="$B/follow-wine64" scripts/wine-run --stop
  [ "$rc" -eq 0 ] || { cat "$d/recorder.err"; return 1; }
  [ "$crc$frc$prc" = 000 ] || { echo "exits: cat $crc, mount reader $frc, pin $prc"; cat "$d/cat.err" "$d/reader.err" "$d/pin.err"; return 1; }
  "$QM_TOOL_NATIVE" cat "$d/rec.mzl" -o "$d/finished.ts" || return 1
  cmp "$d/finished.ts" "$d/source.ts" || return 1
  local who
  for who in cat mount pin; do cmp "$d/$who.ts" "$d/finished.ts" || { echo "$who differs"; return 1; }; done
  local tick; tick=$(getconf CLK_TCK)
  echo "$(ls "$d"/rec*.ts | wc -l) segments, $(cat "$d/recorder.out") bytes: cat --follow, the mount and the pin (win64) each equal the finished recording"
  echo "CPU while idle for 2 s: cat --follow $(( (c1 - c0) * 1000 / tick )) ms, mount $(( (m1 - m0) * 1000 / tick )) ms"
  rm -f "$d"/rec*.ts "$d"/*.ts
}

# qm_fo_once_each COUNTS SEGMENTS...: each segment was opened once.
qm_fo_once_each() {
  local counts=$1 f n
  shift
  for f in "$@"; do
    n=$(awk -v n="${f##*/}" '$1 == n { print $2 }' "$counts")
    [ "${n:-0}" = 1 ] || { echo "${f##*/} opened ${n:-0} times"; return 1; }
  done
}

# Following takes over the load's open segments: cat --follow and (as root
# with FUSE) mount --follow open each segment of a finished recording once,
# counted by the kernel's change notification (no tracer).
qm_fo_opens_once() {
  local d="$qm_fo_work/opens" m="$qm_fo_work/opens/mnt" mounted=""
  rm -rf "$d"; mkdir -p "$m"
  python3 "$qm_fo_recorder" "$qm_fo_work/source.ts" "$d" --segment 65536 --piece 65536 >/dev/null || return 1
  python3 "$root/tests/steps/open-count.py" "$d" "$d/cat.counts" -- \
    "$QM_TOOL_NATIVE" cat --follow --idle 1 "$d/rec.mzl" -o "$d/out.ts" || return 1
  cmp "$d/out.ts" "$qm_fo_work/source.ts" && qm_fo_once_each "$d/cat.counts" "$d"/rec*.ts || return 1
  if [ -e /dev/fuse ] && [ "$(id -u)" = 0 ]; then
    python3 "$root/tests/steps/open-count.py" "$d" "$d/mount.counts" -- \
      "$QM_TOOL_NATIVE" mount --follow -d --idle 3600 "$d/rec.mzl" "$m" >/dev/null || return 1
    cmp "$m/rec.ts" "$qm_fo_work/source.ts"; local same=$?
    qm_fo_unmount "$m"
    [ "$same" = 0 ] && qm_fo_once_each "$d/mount.counts" "$d"/rec*.ts || return 1
    mounted=" and by mount --follow"
  fi
  echo "$(ls "$d"/rec*.ts | wc -l) segments, each opened once by cat --follow$mounted"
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
run_check follow-wine-win64 qm_fo_wine win64
run_check follow-wine-win32 qm_fo_wine win32
run_check follow-pin-win64 qm_fo_pin 64
run_check follow-pin-win64-setting qm_fo_pin 64 as-set
run_check follow-pin-win32 qm_fo_pin 32
run_check follow-pin-win32-setting qm_fo_pin 32 as-set

qm_fo_unmount() { fusermount3 -u "$1" 2>/dev/null; for _ in $(seq 100); do mountpoint -q "$1" || return 0; sleep 0.05; done; }

run_check follow-opens-once qm_fo_opens_once

# qm_fo_frames FILE: the decoded video frames' hashes, one a line.
qm_fo_frames() { ffmpeg -nostdin -v error -i "$1" -map 0:v -f framemd5 - 2>/dev/null | grep -v '^#' | cut -d, -f5,6; }

# The mount's file read by ffmpeg's file protocol with follow=1 as it grows:
# the recorder writes each piece once ffmpeg has read everything so far, so
# ffmpeg must see the size grow through the mount; then the recording is
# ended (SIGUSR1) and ffmpeg stops after 10 s without new bytes.
qm_fo_mount_ffmpeg() {
  local d="$qm_fo_work/mount-ffmpeg" m mpid fpid rpid rc
  m="$d/mnt"
  rm -rf "$d"; mkdir -p "$m"
  python3 "$qm_fo_recorder" "$qm_fo_work/source.ts" "$d" --piece 16384 \
    --lockstep-reader "$d/ffmpeg.pid" "$m/rec.ts" >"$d/recorder.out" 2>"$d/recorder.err" &
  rpid=$!
  for _ in $(seq 600); do grep -q 'rec000.ts;' "$d/rec.mzl" 2>/dev/null && break; sleep 0.05; done
  "$QM_TOOL_NATIVE" mount --follow --idle 3600 "$d/rec.mzl" "$m" >"$d/mount.out" 2>"$d/mount.err" &
  mpid=$!
  for _ in $(seq 200); do [ -e "$m/rec.ts" ] && break; sleep 0.05; done
  ffmpeg -nostdin -v error -follow 1 -rw_timeout 10000000 -i "file:$m/rec.ts" -map 0:v -f framemd5 - \
    >"$d/follow.md5" 2>"$d/ffmpeg.err" &
  fpid=$!
  echo "$fpid" >"$d/ffmpeg.pid"
  wait "$rpid"; rc=$?
  kill -USR1 "$mpid"
  wait "$fpid"
  [ "$rc" -eq 0 ] || { cat "$d/recorder.err" "$d/mount.err"; qm_fo_unmount "$m"; return 1; }
  [ "$(stat -c %s "$m/rec.ts")" = "$(stat -c %s "$qm_fo_work/source.ts")" ] ||
    { echo "mounted size $(stat -c %s "$m/rec.ts")"; qm_fo_unmount "$m"; return 1; }
  cmp "$m/rec.ts" "$qm_fo_work/source.ts" || { qm_fo_unmount "$m"; return 1; }
  qm_fo_unmount "$m"; wait "$mpid"
  qm_fo_frames "$qm_fo_work/source.ts" >"$d/finished.md5"
  grep -v '^#' "$d/follow.md5" | cut -d, -f5,6 >"$d/followed.md5"
  [ -s "$d/finished.md5" ] && cmp "$d/followed.md5" "$d/finished.md5" ||
    { echo "frames: $(wc -l <"$d/followed.md5") of $(wc -l <"$d/finished.md5")"; return 1; }
  echo "ffmpeg -follow 1 through the mount decoded all $(wc -l <"$d/finished.md5") frames of the finished recording"
}

# A segment deleted or written over while the mount follows fails the reads of its bytes.
qm_fo_mount_changed() {
  local d="$qm_fo_work/mount-changed" m mpid
  m="$d/mnt"
  rm -rf "$d"; mkdir -p "$m"
  python3 "$qm_fo_recorder" "$qm_fo_work/source.ts" "$d" --segment 65536 --piece 65536 >/dev/null || return 1
  "$QM_TOOL_NATIVE" mount --follow --idle 3600 "$d/rec.mzl" "$m" >"$d/mount.out" 2>"$d/mount.err" &
  mpid=$!
  for _ in $(seq 200); do [ -e "$m/rec.ts" ] && break; sleep 0.05; done
  rm "$d/rec000.ts"
  printf 'XXXX' | dd of="$d/rec001.ts" conv=notrunc status=none
  local deleted=0 rewritten=0 sound=0
  dd if="$m/rec.ts" of=/dev/null bs=4096 count=1 status=none 2>/dev/null || deleted=1
  dd if="$m/rec.ts" of=/dev/null bs=4096 skip=16 count=1 status=none 2>/dev/null || rewritten=1
  dd if="$m/rec.ts" of="$d/third" bs=4096 skip=32 count=16 status=none && cmp "$d/third" "$d/rec002.ts" && sound=1
  qm_fo_unmount "$m"; wait "$mpid"
  [ "$deleted$rewritten$sound" = 111 ] || { echo "deleted $deleted rewritten $rewritten sound $sound"; cat "$d/mount.err"; return 1; }
  grep -q "rec000.ts.*deleted while the recording was followed" "$d/mount.err" &&
    grep -q "rec001.ts.*rewritten while the recording was followed" "$d/mount.err" || { cat "$d/mount.err"; return 1; }
  echo "deleted and rewritten segments fail with EIO and the reason; the next still reads"
}

# A read that meets a segment deleted while followed fails as a whole, also
# where it began in a sound one: a short reply would be the end of the file
# to the kernel, and a copy would end at the deleted segment as if complete.
qm_fo_mount_cut_copy() {
  local d="$qm_fo_work/mount-cut-copy" m size rc
  m="$d/mnt"
  rm -rf "$d"; mkdir -p "$m"
  python3 "$qm_fo_recorder" "$qm_fo_work/source.ts" "$d" --segment 65536 --piece 65536 >/dev/null || return 1
  "$QM_TOOL_NATIVE" mount --follow -d --idle 3600 "$d/rec.mzl" "$m" >/dev/null 2>"$d/mount.err" || return 1
  size=$(stat -c %s "$m/rec.ts")
  rm "$d/rec002.ts"
  cat "$m/rec.ts" >"$d/copy" 2>"$d/cat.err"; rc=$?
  local after; after=$(stat -c %s "$m/rec.ts")
  qm_fo_unmount "$m"
  [ "$rc" != 0 ] && grep -q "Input/output error" "$d/cat.err" ||
    { echo "cat of the mounted file: exit $rc, $(stat -c %s "$d/copy") of $size bytes"; return 1; }
  [ "$after" = "$size" ] || { echo "the mounted size went from $size to $after"; return 1; }
  echo "a copy across a deleted segment fails with EIO after $(stat -c %s "$d/copy") of $size bytes; the size stays"
}

if [ -e /dev/fuse ] && [ "$(id -u)" = 0 ]; then
  run_check follow-mount-ffmpeg qm_fo_mount_ffmpeg
  run_check follow-mount-changed qm_fo_mount_changed
  run_check follow-mount-cut-copy qm_fo_mount_cut_copy
  run_check follow-under-load qm_fo_load
else
  run_check follow-mount-needs-root-and-fuse false
fi
