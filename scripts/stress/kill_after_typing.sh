#!/usr/bin/env bash
# Types a value into a subject's form in the real application under Xvfb (xdotool), leaves
# the cursor in that field, and kills the application with SIGKILL 8 seconds after the last
# keystroke; then checks with openpyxl that every value typed so far is on disk. Rounds 1-15
# type into P001's fields v01..v15, rounds 16-30 into P002's. Not part of the test suite;
# prints the figures.
#
# usage: scripts/stress/kill_after_typing.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
rounds=${2:-30}
if [[ -z ${SARVEL_STRESS_INNER:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" env SARVEL_STRESS_INNER=1 "$0" "$build" "$rounds"
fi
app="$build/app/sarvel-app"
cli="$build/cli/sarvel"
work=$(mktemp -d /tmp/sarvel-kill.XXXXXX)
workbook="$work/estudio.xlsx"
expected="$work/expected.tsv"
mkdir -p "$work/home/.config/Sarvel"
printf '[General]\nacceptedDisclaimerVersion=2\n' >"$work/home/.config/Sarvel/Sarvel.conf"
/usr/bin/python3 "$here/make_form_workbook.py" "$workbook" 40 40
: >"$expected"

on_disk=0 lost=0
for ((round = 1; round <= rounds; round++)); do
  runtime="$work/runtime-$round"
  mkdir -m 700 "$runtime"
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$runtime" \
    "$app" "$workbook" >"$work/app-$round.log" 2>&1 &
  app_pid=$!
  sleep 5
  row=$([[ $round -le 15 ]] && echo 1 || echo 2)
  subject=$([[ $round -le 15 ]] && echo P001 || echo P002)
  k=$(((round - 1) % 15 + 1))
  xdotool mousemove 303 $((131 + (row - 1) * 28)) click 1
  sleep 1.5
  xdotool mousemove 1108 $((231 + (k - 1) * 36)) click 1
  sleep 0.3
  value="$((200 + round)).25"
  xdotool type --delay 40 "$value"  # the cursor stays in this field
  sleep 8
  kill -9 "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  printf 'typed\t%s\t%s\t%s\n' "$subject" "$(printf 'v%02d' "$k")" "$value" >>"$expected"
  printf 'typed\t%s\t%s\t%s\n' "$subject" "$(printf 'v%02d' "$k")" "$value" >"$work/this.tsv"
  if /usr/bin/python3 "$here/check_values.py" "$workbook" "$work/this.tsv" >/dev/null; then
    on_disk=$((on_disk + 1))
  else
    lost=$((lost + 1))
    echo "round $round: $subject $k = $value is not on disk" >&2
  fi
done
echo "rounds=$rounds typed_value_on_disk_after_the_kill=$on_disk lost=$lost"
"$cli" validate "$workbook"
status=0
/usr/bin/python3 "$here/check_values.py" "$workbook" "$expected" || status=$?
echo "work folder: $work"
exit $status
