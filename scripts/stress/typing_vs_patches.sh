#!/usr/bin/env bash
# Types values into a subject's form in the real application under Xvfb (xdotool), leaving
# the cursor in the next field, while `sarvel schema patch apply` changes other subjects from
# the shell; an alert, when one comes, is answered with its default (Return). At the end
# every typed value and every patch that exited 0 must be in the workbook (checked with
# openpyxl). Rounds 1-15 type into P001's fields v01..v15, rounds 16-30 into P002's. An alert
# that comes up while the keys are being sent takes them (the field stays empty, as a user
# would see): the round then answers it and types the value again, and says so.
# SARVEL_STRESS_SHOTS=1 keeps a screenshot before and after each round's typing.
# Not part of the test suite; prints the figures.
#
# usage: scripts/stress/typing_vs_patches.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
rounds=${2:-30}
if [[ -z ${SARVEL_STRESS_INNER:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" env SARVEL_STRESS_INNER=1 SARVEL_STRESS_SHOTS="${SARVEL_STRESS_SHOTS:-}" "$0" "$build" "$rounds"
fi
app="$build/app/sarvel-app"
cli="$build/cli/sarvel"
work=$(mktemp -d /tmp/sarvel-typing.XXXXXX)
workbook="$work/estudio.xlsx"
expected="$work/expected.tsv"
mkdir -p "$work/home/.config/Sarvel" "$work/runtime"
chmod 700 "$work/runtime"
printf '[General]\nacceptedDisclaimerVersion=2\n' >"$work/home/.config/Sarvel/Sarvel.conf"
/usr/bin/python3 "$here/make_form_workbook.py" "$workbook" 40 40
: >"$expected"

HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
  "$app" "$workbook" >"$work/app.log" 2>&1 &
app_pid=$!
trap 'kill $app_pid 2>/dev/null || true' EXIT
sleep 5

alerts=0
# The application's alerts: its visible windows other than the document window (which is
# titled after the workbook).
alert_window() {
  local w
  for w in $(xdotool search --onlyvisible --classname sarvel-app 2>/dev/null); do
    [[ $(xdotool getwindowname "$w" 2>/dev/null) == estudio.xlsx* ]] || { echo "$w"; return 0; }
  done
}
# Answers every alert over the window with Return.
answer_alerts() {
  for _ in 1 2 3 4 5 6; do
    local alert
    alert=$(alert_window)
    [[ -z $alert ]] && return 0
    alerts=$((alerts + 1))
    echo "alert $alerts at $(date +%T.%N)" >>"$work/alerts.log"
    xdotool key Return
    sleep 0.8
  done
}
field_y() { echo $((231 + ($1 - 1) * 36)); }
open_subject() {  # row index 1..
  xdotool mousemove 303 $((131 + ($1 - 1) * 28)) click 1
  sleep 1.5
}

open_subject 1

patches_ok=0 patches_failed=0 suspect=0
for ((round = 1; round <= rounds; round++)); do
  if ((round == 16)); then
    answer_alerts
    xdotool mousemove 328 85 click 1  # back to the subject list
    sleep 1.5
    open_subject 2
  fi
  subject=$([[ $round -le 15 ]] && echo P001 || echo P002)
  k=$(((round - 1) % 15 + 1))
  variable=$(printf 'v%02d' "$k")
  value="$((100 + round)).5"
  # An alert that comes up while the keys are sent takes them, as it would from a user, who
  # then sees the field empty: answer it and type the value again (counted as retyped).
  for attempt in 1 2 3; do
    answer_alerts
    [[ -n ${SARVEL_STRESS_SHOTS:-} ]] && import -window root "$work/before-$round.png"
    xdotool mousemove 1108 "$(field_y "$k")" click 1
    sleep 0.2
    before=$(alert_window)
    xdotool key ctrl+a
    xdotool type --delay 40 "$value"
    xdotool key Tab  # the cursor stays in the next field
    after=$(alert_window)
    [[ -z $before && -z $after ]] && break
    suspect=$((suspect + 1))
    echo "round $round: an alert took the keyboard while typing (attempt $attempt)" >>"$work/alerts.log"
  done
  printf 'typed\t%s\t%s\t%s\n' "$subject" "$variable" "$value" >>"$expected"
  [[ -n ${SARVEL_STRESS_SHOTS:-} ]] && import -window root "$work/typed-$round.png"

  # Another subject's value, from the shell, somewhere in the next 6 seconds: while the typed
  # value waits for its save, or after it.
  target=$(printf 'P%03d' $((3 + round % 38)))
  patch="$work/patch-$round.json"
  printf '{"operations":[{"op":"setObservation","recordID":"%s","variable":"%s","value":{"kind":"numeric","number":%d}}]}\n' \
    "$target" "$variable" $((500 + round)) >"$patch"
  (
    sleep "$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", (r / 32767) * 6 }')"
    if "$cli" schema patch apply "$workbook" "$patch" --message "sarvel: stress $round" >"$work/patch-$round.log" 2>&1; then
      printf 'patch\t%s\t%s\t%s\n' "$target" "$variable" $((500 + round)) >"$work/patch-$round.ok"
    fi
  ) &
  # Typing goes on after a short, varying pause; the alert is answered as it comes.
  pause=$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", 1 + (r / 32767) * 6 }')
  end=$(awk -v p="$pause" -v now="$(date +%s.%N)" 'BEGIN { printf "%.2f", now + p }')
  while awk -v e="$end" -v now="$(date +%s.%N)" 'BEGIN { exit !(now < e) }'; do
    answer_alerts
    sleep 0.3
  done
done
wait_end=$((SECONDS + 15))
while ((SECONDS < wait_end)); do
  answer_alerts
  sleep 0.5
done
wait $(jobs -p | grep -v "^$app_pid$") 2>/dev/null || true
for f in "$work"/patch-*.ok; do
  [[ -e $f ]] && cat "$f" >>"$expected"
done
patches_ok=$(ls "$work"/patch-*.ok 2>/dev/null | wc -l)
patches_failed=$((rounds - patches_ok))
answer_alerts
sleep 6
answer_alerts
echo "rounds=$rounds alerts_answered=$alerts retyped_because_an_alert_took_the_keys=$suspect patches_exit0=$patches_ok patches_failed=$patches_failed"
"$cli" validate "$workbook"
status=0
/usr/bin/python3 "$here/check_values.py" "$workbook" "$expected" || status=$?
echo "work folder: $work"
exit $status
