# `quillmark mount` as root, sourced by scripts/test: DV AVI recordings of 3
# and 12 segments and an MPEG-2 program stream in three segments mounted with
# FUSE; the mounted file against `quillmark cat`, real parsers reading it in
# place, random reads from 8 threads (also under ThreadSanitizer), unmounting
# by SIGTERM and by fusermount3 -u, and every failure with its message and
# exit status, a segment that goes away or is rewritten in place while
# mounted among them.

qm_step_needs native || return 0
qm_step_fixtures 'mount-make-*'

qm_mt_work="$B/mount"
qm_mt_checker="$B/native/bin/qm_parallel_read_check"

# Unmounts whatever is still mounted below the work folder (after a failure).
qm_mt_unmount_all() {
  local at
  awk -v w="$qm_mt_work/" 'index($5, w) == 1 { print $5 }' /proc/self/mountinfo | while read -r at; do
    at=$(printf '%b' "$at")
    fusermount3 -u "$at" 2>/dev/null || umount -l "$at" 2>/dev/null
  done
}

# The mount table writes a space as \040.
qm_mt_mounted() { QM_AT="${1// /\\040}" awk '$5 == ENVIRON["QM_AT"] { found = 1 } END { exit !found }' /proc/self/mountinfo; }

# qm_mt_gone MOUNTPOINT: no mount there and no mount process left for it, within 5 s.
qm_mt_gone() {
  local i
  for ((i = 0; i < 50; ++i)); do
    if ! qm_mt_mounted "$1" && ! pgrep -f "quillmark mount .*$1\$" >/dev/null; then return 0; fi
    sleep 0.1
  done
  qm_mt_mounted "$1" && echo "still mounted: $1"
  pgrep -af "quillmark mount .*$1\$"
  return 1
}

# qm_mt_mount LIST MOUNTPOINT FILE: `mount -d` comes back once the mount is
# there and names the mounted file.
qm_mt_mount() {
  local list=$1 at=$2 file=$3 said
  mkdir -p "$at"
  said=$("$QM_TOOL_NATIVE" mount -d "$list" "$at") || { echo "mount -d failed"; return 1; }
  [ "$said" = "$at/$file" ] || { echo "mount said '$said', not '$at/$file'"; return 1; }
  qm_mt_mounted "$at" || { echo "nothing mounted at $at"; return 1; }
}

# qm_mt_make NAME: DV recordings (qm_make_dv_recording) or a program stream cut in three.
qm_mt_make() {
  local dir="$qm_mt_work/$1"
  rm -rf "$dir"
  case "$1" in
    dv3) "$B/native/bin/qm_make_dv_recording" "$dir" 3 6 2 --ntsc >/dev/null || return 1 ;;
    dv12) "$B/native/bin/qm_make_dv_recording" "$dir" 12 3 2 >/dev/null || return 1 ;;
    ps)
      mkdir -p "$dir"
      qm_make_program_stream "$dir/original.mpg" || return 1
      qm_cut_in_three "$dir/original.mpg" "$dir/take1.mpg" "$dir/take2.mpg" "$dir/take3.mpg"
      printf 'DZMP\r\ntake1.mpg;\r\ntake2.mpg;\r\ntake3.mpg;\r\n' >"$dir/recording.mzl"
      ;;
  esac
  local list
  list=$(ls "$dir"/recording.[dm]zl) || return 1
  "$QM_TOOL_NATIVE" cat "$list" -o "$dir/joined" 2>/dev/null || return 1
  echo "$(stat -c %s "$dir/joined") bytes joined by cat"
}

qm_mt_hashes() { ffmpeg -nostdin -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f5,6; }

# qm_mt_parsers NAME FILE FRAMES: the mounted file equals cat's and real
# parsers read it in place; unmounted by fusermount3 -u at the end.
qm_mt_parsers() {
  local dir="$qm_mt_work/$1" file=$2 frames=$3 at="$qm_mt_work/$1-mnt"
  local list; list=$(ls "$dir"/recording.[dm]zl)
  qm_mt_mount "$list" "$at" "$file" || return 1
  local mounted="$at/$file"
  cmp "$mounted" "$dir/joined" || { fusermount3 -u "$at"; return 1; }
  local want_time got_time
  want_time=$(stat -c %Y "$dir"/recording[0-9]*.avi "$dir"/take*.mpg 2>/dev/null | sort -n | tail -1)
  got_time=$(stat -c %Y "$mounted")
  [ "$got_time" = "$want_time" ] || { echo "mtime $got_time, newest segment $want_time"; fusermount3 -u "$at"; return 1; }
  [ "$(stat -c %a "$mounted")" = 444 ] || { echo "mode $(stat -c %a "$mounted")"; fusermount3 -u "$at"; return 1; }
  local ok=1 counted
  counted=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=noprint_wrappers=1:nokey=1 "$mounted")
  [ "$counted" = "$frames" ] || { echo "ffprobe counts '$counted' frames, not $frames"; ok=0; }
  # What the frames must decode to: the raw DV frames, or the stream before it was cut.
  local raw="$dir/frames.dv"; [ -f "$raw" ] || raw="$dir/original.mpg"
  qm_mt_hashes "$raw" >"$dir/raw.md5"
  qm_mt_hashes "$mounted" >"$dir/mounted.md5"
  [ "$(wc -l <"$dir/raw.md5")" = "$frames" ] && cmp -s "$dir/raw.md5" "$dir/mounted.md5" ||
    { echo "ffmpeg decodes other frames from the mounted file"; ok=0; }
  if [ "$file" != "${file%.avi}" ]; then
    gst-launch-1.0 -q filesrc location="$mounted" ! avidemux ! filesink location="$dir/gst.dv" &&
      cmp -s "$dir/gst.dv" "$dir/frames.dv" || { echo "GStreamer's avidemux gives other bytes"; ok=0; }
  fi
  gst-launch-1.0 playbin uri="file://$mounted" video-sink="fakesink sync=false" audio-sink="fakesink sync=false" \
    >"$dir/playbin.log" 2>&1 && grep -q 'Got EOS' "$dir/playbin.log" ||
    { echo "playbin did not play to the end"; tail -5 "$dir/playbin.log"; ok=0; }
  fusermount3 -u "$at" || { echo "fusermount3 -u failed"; return 1; }
  qm_mt_gone "$at" || return 1
  [ "$ok" = 1 ] || return 1
  echo "$file: equal to cat, $frames frames counted and decoded alike, played to the end; gone after fusermount3 -u"
}

# qm_mt_threads NAME TOOL: random reads from 8 threads equal cat's bytes;
# TOOL runs in the foreground and stops at SIGTERM with status 0.
qm_mt_threads() {
  local dir="$qm_mt_work/$1" tool=$2 at="$qm_mt_work/$1-threads"
  local list; list=$(ls "$dir"/recording.[dm]zl)
  mkdir -p "$at"
  local log="$dir/threads-mount.log"
  "$tool" mount "$list" "$at" >"$log.out" 2>"$log" &
  local pid=$! i
  for ((i = 0; i < 100; ++i)); do qm_mt_mounted "$at" && [ -s "$log.out" ] && break; sleep 0.1; done
  local ok=1
  "$qm_mt_checker" "$(cat "$log.out")" "$dir/joined" 8 300 || ok=0
  # The checker itself sees a difference: against a reference with one byte changed.
  local middle=$(( $(stat -c %s "$dir/joined") / 2 )) byte
  byte=$(od -An -tu1 -j "$middle" -N1 "$dir/joined")
  cp "$dir/joined" "$dir/altered"
  printf "\\$(printf %03o $(( (byte + 1) % 256 )))" | dd of="$dir/altered" bs=1 seek="$middle" conv=notrunc status=none
  if "$qm_mt_checker" "$(cat "$log.out")" "$dir/altered" 8 300 2>/dev/null; then
    echo "the checker missed a changed byte"; ok=0
  fi
  kill -TERM "$pid"
  local rc=0
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || { echo "mount exited with $rc after SIGTERM"; ok=0; }
  qm_mt_gone "$at" || ok=0
  if grep -q 'ThreadSanitizer' "$log"; then grep -A20 'WARNING: ThreadSanitizer' "$log" | head -30; ok=0; fi
  [ "$ok" = 1 ] && echo "8 threads of random reads equal cat's bytes; SIGTERM unmounted, status 0"
}

# qm_mt_expect WANT_STATUS WANT_TEXT COMMAND...: fails unless the command
# exits with that status and says that on standard error.
qm_mt_expect() {
  local want=$1 text=$2; shift 2
  local err rc=0
  err=$("$@" 2>&1 >/dev/null) || rc=$?
  [ "$rc" = "$want" ] && [[ "$err" == *"$text"* ]] ||
    { echo "status $rc (not $want), said: $err (wanted: $text)"; return 1; }
  echo "   $rc: $err"
}

qm_mt_errors() {
  local dir="$qm_mt_work/dv3" list="$qm_mt_work/dv3/recording.dzl" at="$qm_mt_work/errors mnt" ok=1
  mkdir -p "$at"
  : >"$qm_mt_work/plain-file"
  qm_mt_expect 2 "missing LIST_OR_FILE... MOUNTPOINT" "$QM_TOOL_NATIVE" mount "$list" || ok=0
  qm_mt_expect 4 "'$qm_mt_work/no-such' does not exist" "$QM_TOOL_NATIVE" mount "$list" "$qm_mt_work/no-such" || ok=0
  qm_mt_expect 4 "is not a folder" "$QM_TOOL_NATIVE" mount "$list" "$qm_mt_work/plain-file" || ok=0
  # The same causes, in the same words, as `info` gives.
  local why
  printf 'NOPE\r\nrecording01.avi\r\n' >"$dir/bad-magic.dzl"
  for bad in "$dir/no-such.dzl" "$dir/bad-magic.dzl"; do
    why=$("$QM_TOOL_NATIVE" info "$bad" 2>&1 >/dev/null)
    qm_mt_expect 1 "$why" "$QM_TOOL_NATIVE" mount "$bad" "$at" || ok=0
  done
  # Already a mount: the first mount stays and serves.
  qm_mt_mount "$list" "$at" recording.avi || return 1
  qm_mt_expect 4 "is already a mount" "$QM_TOOL_NATIVE" mount "$list" "$at" || ok=0
  cmp -s "$at/recording.avi" "$dir/joined" || { echo "the first mount stopped serving"; ok=0; }
  fusermount3 -u "$at"
  qm_mt_gone "$at" || ok=0
  # No FUSE device: a mount namespace whose /dev is empty.
  qm_mt_expect 5 "FUSE is not available: /dev/fuse does not exist" \
    unshare -m sh -c 'mount -t tmpfs none /dev && exec "$0" "$@"' "$QM_TOOL_NATIVE" mount "$list" "$at" || ok=0
  # No permission: a user other than root on root's folder, with a copy of
  # the tool where that user may run it.
  local tmp; tmp=$(mktemp -d /tmp/qm-mount-XXXXXX)
  chmod 755 "$tmp"; cp "$QM_TOOL_NATIVE" "$tmp/quillmark"; mkdir "$tmp/mnt"
  qm_mt_expect 5 "no permission to mount on '$tmp/mnt'" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$tmp/quillmark" mount "$list" "$tmp/mnt" || ok=0
  qm_mt_mounted "$tmp/mnt" && { echo "a failed mount left a mount"; ok=0; }
  rm -rf "$tmp"
  if [ -f "$B/win64/bin/quillmark.exe" ]; then
    qm_mt_expect 5 "mount is unavailable" scripts/wine-run "$B/win64/bin/quillmark.exe" mount "$(qm_mt_winpath "$list")" 'C:\' ||
      ok=0
  fi
  [ "$ok" = 1 ] && echo "every failure with its message and status"
}

qm_mt_winpath() { printf 'Z:%s' "${1//\//\\}"; }

# qm_mt_vanish: segments of a copy of dv3 go away while mounted: reads of
# them fail with EIO, the rest still reads, the mount stays up, and its
# standard error names each failing segment and what became of it, once.
qm_mt_vanish() {
  local dir="$qm_mt_work/vanish" at="$qm_mt_work/vanish-mnt" ok=1
  rm -rf "$dir"; cp -r "$qm_mt_work/dv3" "$dir"
  mkdir -p "$at"
  # In the foreground, so that what it tells stays readable.
  local log="$dir/vanish-mount.log" pid i
  "$QM_TOOL_NATIVE" mount "$dir/recording.dzl" "$at" >"$log.out" 2>"$log" &
  pid=$!
  for ((i = 0; i < 100; ++i)); do qm_mt_mounted "$at" && [ -s "$log.out" ] && break; sleep 0.1; done
  qm_mt_mounted "$at" || { echo "nothing mounted at $at"; kill "$pid"; wait "$pid"; return 1; }
  local info s2 z2 s3 z3
  info=$("$QM_TOOL_NATIVE" info "$dir/recording.dzl")
  s2=$(echo "$info" | sed -n 's/^segment-2-start: //p'); z2=$(echo "$info" | sed -n 's/^segment-2-size: //p')
  s3=$(echo "$info" | sed -n 's/^segment-3-start: //p'); z3=$(echo "$info" | sed -n 's/^segment-3-size: //p')
  # read_range START LENGTH: the mounted bytes there, or the error.
  read_range() { dd if="$at/recording.avi" bs=4096 iflag=skip_bytes,count_bytes skip="$1" count="$2" status=none; }
  cmp -s "$at/recording.avi" "$dir/joined" || { echo "not equal before"; ok=0; }
  rm "$dir/recording02.avi"
  sleep 0.2
  local err
  err=$(read_range $((s2 + 1000)) 4096 2>&1 >/dev/null) && { echo "a read of the removed segment succeeded"; ok=0; }
  [[ "$err" == *"Input/output error"* ]] || { echo "removed segment: '$err', not EIO"; ok=0; }
  read_range 0 65536 | cmp -s - <(head -c 65536 "$dir/joined") || { echo "the header no longer reads"; ok=0; }
  # From the first whole page of the third segment: the kernel reads whole
  # pages, and the one that holds the end of the second fails with it.
  local page3=$(( (s3 + 4095) / 4096 * 4096 ))
  read_range "$page3" 8192 | cmp -s - <(tail -c +$((page3 + 1)) "$dir/joined" | head -c 8192) ||
    { echo "the third segment no longer reads"; ok=0; }
  # Cut short: the bytes past the cut are lost.
  truncate -s $((z3 / 2)) "$dir/recording03.avi"
  sleep 0.2
  err=$(read_range $((s3 + z3 - 8192)) 4096 2>&1 >/dev/null) && { echo "a read past the cut succeeded"; ok=0; }
  [[ "$err" == *"Input/output error"* ]] || { echo "truncated segment: '$err', not EIO"; ok=0; }
  [ "$(ls "$at")" = recording.avi ] || { echo "the mount is gone"; ok=0; }
  fusermount3 -u "$at"
  wait "$pid" || { echo "the mount exited with $?"; ok=0; }
  qm_mt_gone "$at" || ok=0
  local told
  for told in "segment 2 '[^']*recording02.avi' is no longer there under its name" \
              "segment 3 '[^']*recording03.avi' changed since the mount"; do
    [ "$(grep -c "reading 'recording.avi' failed: $told" "$log")" = 1 ] ||
      { echo "not told once: '$told'; the mount said:"; cat "$log"; ok=0; }
  done
  [ "$ok" = 1 ] && echo "removed and truncated segments read as EIO, each told once with its cause, the rest reads, the mount stayed"
  unset -f read_range
}

# qm_mt_skipped: a list whose middle segment is missing mounts with the
# warning cat gives; under --strict it is refused and nothing is mounted.
qm_mt_skipped() {
  local dir="$qm_mt_work/skipped" at="$qm_mt_work/skipped-mnt" err rc=0 want
  rm -rf "$dir"; cp -r "$qm_mt_work/dv3" "$dir"; mkdir -p "$at"
  printf 'DZDV\r\nrecording01.avi;\r\nmissing.avi;\r\nrecording03.avi;\r\n' >"$dir/gap.dzl"
  want=$("$QM_TOOL_NATIVE" cat "$dir/gap.dzl" -o /dev/null 2>&1 | grep warning)
  [ -n "$want" ] || { echo "cat gives no warning"; return 1; }
  err=$("$QM_TOOL_NATIVE" mount -d "$dir/gap.dzl" "$at" 2>&1 >/dev/null) || { echo "mount failed: $err"; return 1; }
  qm_mt_mounted "$at" || { echo "nothing mounted"; return 1; }
  fusermount3 -u "$at"
  qm_mt_gone "$at" || return 1
  [ "$err" = "$want" ] || { echo "mount said '$err', cat '$want'"; return 1; }
  err=$("$QM_TOOL_NATIVE" mount --strict -d "$dir/gap.dzl" "$at" 2>&1 >/dev/null) || rc=$?
  [ "$rc" = 3 ] && [[ "$err" == *"--strict: segments or parts of them were left out"* ]] || { echo "--strict: $rc, $err"; return 1; }
  ! qm_mt_mounted "$at" || { echo "--strict mounted it"; fusermount3 -u "$at"; return 1; }
  # The same files given directly: the same warning, the same bytes as cat
  # writes, the file named after the first.
  local files=("$dir/recording01.avi" "$dir/missing.avi" "$dir/recording03.avi")
  err=$("$QM_TOOL_NATIVE" mount -d "${files[@]}" "$at" 2>&1 >/dev/null) || { echo "mount of files failed: $err"; return 1; }
  qm_mt_mounted "$at" || { echo "nothing mounted for the files"; return 1; }
  "$QM_TOOL_NATIVE" cat -q "$dir/gap.dzl" -o - 2>/dev/null | cmp -s - "$at/recording01.avi" ||
    { echo "the files mounted read otherwise than the list: $(ls "$at")"; fusermount3 -u "$at"; return 1; }
  fusermount3 -u "$at"
  qm_mt_gone "$at" || return 1
  [ "$err" = "$want" ] || { echo "mount of the files said '$err', cat '$want'"; return 1; }
  rc=0; "$QM_TOOL_NATIVE" mount --strict -d "${files[@]}" "$at" >/dev/null 2>&1 || rc=$?
  [ "$rc" = 3 ] && ! qm_mt_mounted "$at" || { echo "--strict on the files: status $rc"; return 1; }
  echo "a skipped segment warned as cat does; --strict refused it (status 3), nothing mounted; the files given directly alike"
}

# qm_mt_rewrite: segments of a copy of ps rewritten in place (same inode) while
# mounted, at their size or longer, also with the daemon stopped across the
# write, with the change events lost, and on a file system that sends none:
# their reads fail with EIO, never serve the new bytes; a segment appended to
# still reads as loaded. Nothing of the file is read before, so no page the
# kernel kept can answer for the daemon.
qm_mt_rewrite() {
  local dir="$qm_mt_work/rewrite" at="$qm_mt_work/rewrite-mnt" ok=1 trial
  local delayFs="$B/native/bin/qm_delay_fs" fs=
  # name|how the segment is changed|whether the daemon is stopped across it
  local -a trials=(
    "cp|cp over it with another file of its size|no"
    "cp-stopped|cp over it while the daemon is stopped|yes"
    "regrow|truncate -s 0, then write it back to its size|no"
    "regrow-stopped|truncate -s 0 and regrow while the daemon is stopped|yes"
    "dd-stopped|overwrite 4 KiB in its middle while the daemon is stopped|yes"
    "longer|open(O_TRUNC) and one write 73 bytes longer than it was|no"
    "longer-stopped|open(O_TRUNC) and one longer write while the daemon is stopped|yes"
    "dd-longer|dd conv=notrunc from its middle on past its end|no"
    "overflow-stopped|20000 appends to segments 1 and 3 overflow the events, then cp over it and its time set back|yes"
    "no-events|through a file system that sends no events: cp over it and its time set back|no"
  )
  for trial in "${trials[@]}"; do
    local name=${trial%%|*} rest=${trial#*|}
    local how=${rest%%|*} stopped=${rest#*|}
    rm -rf "$dir" "$dir-fs"; cp -r "$qm_mt_work/ps" "$dir"
    local size=$(stat -c %s "$dir/take2.mpg") start=$(stat -c %s "$dir/take1.mpg")
    head -c "$((size + 73))" /dev/urandom >"$dir/longer"
    head -c "$size" "$dir/longer" >"$dir/other"
    touch -r "$dir/take2.mpg" "$dir/stamp"
    local list="$dir/recording.mzl"
    if [ "$name" = no-events ]; then
      [ -x "$delayFs" ] || { echo "no-events: $delayFs is not built"; ok=0; continue; }
      mkdir -p "$dir-fs"
      # Attributes kept for no time: each look at the file asks the source.
      "$delayFs" "$dir" "$dir-fs" --lookup-ms 0 --open-ms 0 --attr-ms 0 &
      fs=$!
      local w
      for ((w = 0; w < 100; ++w)); do mountpoint -q "$dir-fs" && break; sleep 0.05; done
      mountpoint -q "$dir-fs" || { echo "no-events: the pass-through file system did not mount"; return 1; }
      list="$dir-fs/recording.mzl"
    fi
    qm_mt_mount "$list" "$at" recording.mpg || return 1
    local pid
    pid=$(pgrep -f "quillmark mount -d $list $at\$")
    [ "$stopped" = yes ] && kill -STOP "$pid"
    case "$name" in
      cp*) cp "$dir/other" "$dir/take2.mpg" ;;
      regrow*) truncate -s 0 "$dir/take2.mpg"; cat "$dir/other" >>"$dir/take2.mpg" ;;
      dd-stopped) dd if="$dir/other" of="$dir/take2.mpg" bs=4096 seek=2 count=1 conv=notrunc status=none ;;
      longer*) cat "$dir/longer" >"$dir/take2.mpg" ;;
      dd-longer) dd if="$dir/longer" of="$dir/take2.mpg" bs=$((size / 2)) seek=1 conv=notrunc status=none ;;
      overflow-stopped | no-events)
        if [ "$name" = overflow-stopped ]; then
          local n
          # Alternating between two files: the kernel merges an event
          # that repeats the one before it.
          for ((n = 0; n < 10000; ++n)); do printf x >>"$dir/take3.mpg"; printf x >>"$dir/take1.mpg"; done
        fi
        cp "$dir/other" "$dir/take2.mpg"
        touch -r "$dir/stamp" "$dir/take2.mpg"
        ;;
    esac
    [ "$stopped" = yes ] && kill -CONT "$pid"
    echo more >>"$dir/take1.mpg"
    local err
    err=$(dd if="$at/recording.mpg" bs=4096 iflag=skip_bytes,count_bytes skip="$start" count="$size" status=none \
      2>&1 >"$dir/served") && { echo "$name: the rewritten segment read without an error ($how)"; ok=0; }
    [[ "$err" == *"Input/output error"* ]] || { echo "$name: '$err', not EIO ($how)"; ok=0; }
    # What arrived before the error is the loaded bytes.
    cmp -s "$dir/served" <(tail -c +$((start + 1)) "$dir/joined" | head -c "$(stat -c %s "$dir/served")") ||
      { echo "$name: bytes served that are not the loaded ones"; ok=0; }
    head -c 4096 "$at/recording.mpg" | cmp -s - <(head -c 4096 "$dir/joined") ||
      { echo "$name: the segment appended to no longer reads"; ok=0; }
    fusermount3 -u "$at"
    qm_mt_gone "$at" || ok=0
    if [ "$name" = no-events ]; then
      fusermount3 -u "$dir-fs" || fusermount3 -uz "$dir-fs"
      wait "$fs"
    fi
  done
  [ "$ok" = 1 ] || return 1
  echo "${#trials[@]} rewrites in place (at their size and longer) read as EIO, wrong bytes served: 0; appending stays allowed"
  mkdir -p "$B/robustness-rows"
  echo "rewrite in place under mount|${#trials[@]} trials (cp, truncate and regrow, dd, longer rewrites, events lost or never sent; daemon stopped or not)|wrong bytes served: 0" \
    >"$B/robustness-rows/mount-rewrite.rows"
}

qm_mt_main() {
  qm_mt_unmount_all
  rm -rf "$qm_mt_work"; mkdir -p "$qm_mt_work"
  if [ ! -e /dev/fuse ] || [ "$(id -u)" != 0 ]; then
    run_check mount-needs-root-and-fuse false
    return
  fi
  run_check mount-make-dv3 qm_mt_make dv3
  run_check mount-make-dv12 qm_mt_make dv12
  run_check mount-make-ps qm_mt_make ps
  run_check mount-parsers-dv3 qm_mt_parsers dv3 recording.avi 18
  run_check mount-parsers-dv12 qm_mt_parsers dv12 recording.avi 36
  run_check mount-parsers-ps qm_mt_parsers ps recording.mpg 50
  run_check mount-threads-dv12 qm_mt_threads dv12 "$QM_TOOL_NATIVE"
  run_check mount-threads-ps qm_mt_threads ps "$QM_TOOL_NATIVE"
  [ -x "$B/native-tsan/bin/quillmark" ] &&
    TSAN_OPTIONS=halt_on_error=1 run_check mount-threads-tsan qm_mt_threads dv12 "$B/native-tsan/bin/quillmark"
  QM_SHOW_LINES=12 run_check mount-errors qm_mt_errors
  run_check mount-vanish qm_mt_vanish
  run_check mount-skipped qm_mt_skipped
  run_check mount-rewrite qm_mt_rewrite
  qm_mt_unmount_all
}

qm_mt_main
unset -f qm_mt_unmount_all qm_mt_mounted qm_mt_gone qm_mt_mount qm_mt_make qm_mt_hashes qm_mt_parsers \
  qm_mt_threads qm_mt_expect qm_mt_errors qm_mt_vanish qm_mt_skipped qm_mt_rewrite qm_mt_main qm_mt_winpath
