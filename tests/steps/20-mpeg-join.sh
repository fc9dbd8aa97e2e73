# Real MPEG streams joined by concatenation, sourced by scripts/test: an
# MPEG-2 program stream and a transport stream made with ffmpeg, cut into
# three segments at offsets that fall inside packets, joined back through a
# .mzl list by `quillmark cat` (native and, under Wine, Windows) and read
# across every boundary through the joiner by qm_mpeg_join_check.

qm_step_needs native || return 0
qm_step_fixtures 'mpeg-join-make-*'

qm_mj_work="$B/mpeg-join"

# qm_mj_make NAME FORMAT: NAME/original and NAME/list.mzl over three segments.
qm_mj_make() {
  local dir="$qm_mj_work/$1" format=$2
  rm -rf "$dir"; mkdir -p "$dir"
  ffmpeg -hide_banner -loglevel error -nostdin \
    -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 6 -c:v mpeg2video -b:v 300k -c:a mp2 -b:a 64k -f "$format" "$dir/original" || return 1
  qm_cut_in_three "$dir/original" "$dir/seg1.mpg" "$dir/seg2.mpg" "$dir/seg3.mpg"
  printf 'DZMP\r\nseg1.mpg;first\r\nseg2.mpg;\r\nseg3.mpg;\r\n' >"$dir/list.mzl"
}

# qm_mj_cat NAME: the joined bytes equal the original, to a file and to stdout.
qm_mj_cat() {
  local dir="$qm_mj_work/$1"
  "$QM_TOOL_NATIVE" cat "$dir/list.mzl" -o "$dir/joined" || return 1
  cmp "$dir/original" "$dir/joined" || return 1
  "$QM_TOOL_NATIVE" cat "$dir/list.mzl" -o - | cmp "$dir/original" - || return 1
  local total
  total=$("$QM_TOOL_NATIVE" info "$dir/list.mzl" | sed -n 's/^total-length: //p')
  [ "$total" = "$(stat -c %s "$dir/original")" ] || { echo "total-length $total"; return 1; }
  echo "$1: $total bytes, joined output identical"
}

# qm_mj_skips: a missing, an empty and an unopenable segment between the
# three are skipped and the rest joined in order.
qm_mj_skips() {
  local dir="$qm_mj_work/ps"
  : >"$dir/empty.mpg"
  mkdir -p "$dir/folder.mpg"
  # The last line has no line break, so no ";" is needed to keep CR LF out.
  printf 'DZMP\r\nseg1.mpg;\r\nmissing.mpg;\r\nseg2.mpg;\r\nempty.mpg;\r\nfolder.mpg;\r\nseg3.mpg' \
    >"$dir/gaps.mzl"
  "$QM_TOOL_NATIVE" cat "$dir/gaps.mzl" -o "$dir/gaps-joined" || { echo "cat: status $?"; return 1; }
  cmp "$dir/original" "$dir/gaps-joined" || return 1
  local info line
  info=$("$QM_TOOL_NATIVE" info "$dir/gaps.mzl") || { echo "info: status $?"; return 1; }
  for line in 'segment-2-state: skipped' 'segment-5-state: skipped' 'segment-4-size: 0' 'segments-accepted: 4'; do
    grep -qx "$line" <<<"$info" || { echo "info lacks '$line':"; echo "$info"; return 1; }
  done
  echo "missing, empty and unopenable segments skipped; joined output identical"
}

# qm_mj_errors: failures exit nonzero with one line naming the cause and the
# system's error,
# and cat never writes over a segment.
qm_mj_errors() {
  local dir="$qm_mj_work/ps" err rc
  err=$("$QM_TOOL_NATIVE" info "$dir/no-such.mzl" 2>&1 >/dev/null); rc=$?
  [ "$rc" -ne 0 ] && [[ "$err" == *"cannot be opened (not found): ENOENT (No such file or directory)" ]] ||
    { echo "missing list: rc $rc: $err"; return 1; }
  printf 'DZMP\r\nmissing-1.mpg;\r\nmissing-2.mpg;\r\n' >"$dir/none.mzl"
  err=$("$QM_TOOL_NATIVE" cat "$dir/none.mzl" -o "$dir/none-out" 2>&1); rc=$?
  [ "$rc" -ne 0 ] && [[ "$err" == *"was skipped (missing: ENOENT (No such file or directory))"* ]] && [ ! -e "$dir/none-out" ] ||
    { echo "no usable segment: rc $rc: $err"; return 1; }
  cp "$dir/seg2.mpg" "$dir/seg2.keep"
  err=$("$QM_TOOL_NATIVE" cat "$dir/list.mzl" -o "$dir/seg2.mpg" 2>&1); rc=$?
  [ "$rc" -ne 0 ] && cmp -s "$dir/seg2.mpg" "$dir/seg2.keep" || { echo "overwrote a segment: $err"; return 1; }
  echo "load failures and overwriting a segment refused with clear messages"
}

# qm_mj_wine BITS: under Wine, the Windows tool joins the same list and the
# Windows joiner passes the boundary reads.
qm_mj_wine() {
  local bin="$B/win$1/bin" dir="$qm_mj_work/ps"
  local windir="Z:${dir//\//\\}"
  scripts/wine-run "$bin/quillmark.exe" cat "$windir\\list.mzl" -o "$windir\\joined-win$1" || return 1
  cmp "$dir/original" "$dir/joined-win$1" || return 1
  scripts/wine-run "$bin/qm_mpeg_join_check.exe" "$windir\\original" "$windir\\list.mzl" || return 1
  echo "win$1 quillmark.exe: joined output identical"
}

qm_mj_main() {
  rm -rf "$qm_mj_work"; mkdir -p "$qm_mj_work"
  run_check mpeg-join-make-ps qm_mj_make ps vob
  run_check mpeg-join-make-ts qm_mj_make ts mpegts
  local s
  for s in ps ts; do
    run_check "mpeg-join-cat-$s" qm_mj_cat "$s"
    run_check "mpeg-join-reads-$s" "$B/native/bin/qm_mpeg_join_check" \
      "$qm_mj_work/$s/original" "$qm_mj_work/$s/list.mzl"
  done
  run_check mpeg-join-skips qm_mj_skips
  run_check mpeg-join-errors qm_mj_errors
  local bits
  for bits in 64 32; do
    [ -f "$B/win$bits/bin/quillmark.exe" ] && run_check "mpeg-join-win$bits" qm_mj_wine "$bits"
  done
}

qm_mj_main
unset -f qm_mj_make qm_mj_cat qm_mj_skips qm_mj_errors qm_mj_wine qm_mj_main
