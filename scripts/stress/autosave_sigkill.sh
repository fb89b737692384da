#!/usr/bin/env bash
# Kills a program that keeps editing and saving a workbook through the study window's
# lifecycle with SIGKILL at random moments, and checks after every kill that the workbook is
# whole and valid: the old one or a newly saved one, never a torn file. Bounded (ROUNDS
# rounds, each at most 3 s); not part of the test suite.
#
# usage: scripts/stress/autosave_sigkill.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-30}
driver="$build/bench/autosave_stress_driver"
cli="$build/cli/sarvel"
[[ -x $driver && -x $cli ]] || { echo "build $driver and $cli first" >&2; exit 2; }

work=$(mktemp -d /tmp/sarvel-sigkill.XXXXXX)
trap 'rm -rf "$work"' EXIT
workbook="$work/estudio.xlsx"
"$driver" --create "$workbook"

valid=0 invalid=0 changed=0 leftovers=0
previous=$(sha256sum "$workbook" | cut -d' ' -f1)
for ((round = 1; round <= rounds; round++)); do
  QT_QPA_PLATFORM=offscreen "$driver" "$workbook" >/dev/null 2>"$work/driver.err" &
  pid=$!
  # Between 0.2 and 3 seconds: before, during and after saves and checkpoints.
  sleep "$(awk -v r=$RANDOM 'BEGIN { printf "%.3f", 0.2 + (r / 32767) * 2.8 }')"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if "$cli" validate "$workbook" >"$work/validate.json" 2>&1; then
    valid=$((valid + 1))
  else
    invalid=$((invalid + 1))
    echo "round $round: the workbook does not validate:" >&2
    cat "$work/validate.json" >&2
    cp "$workbook" "$work/../sarvel-sigkill-broken-$round.xlsx"
  fi
  current=$(sha256sum "$workbook" | cut -d' ' -f1)
  [[ $current != "$previous" ]] && changed=$((changed + 1))
  previous=$current
  # Scratch packages of an interrupted save left beside the workbook.
  n=$(find "$work" -maxdepth 1 -name '.*' -type f | wc -l)
  leftovers=$((leftovers + n))
  find "$work" -maxdepth 1 -name '.*' -type f -delete
done
backups=$(find "$work" -maxdepth 1 -name '*.bak.*.xlsx' | wc -l)
commits=$(git --git-dir="$work/.sarvel/git" log --oneline 2>/dev/null | wc -l || echo 0)
echo "rounds=$rounds valid=$valid invalid=$invalid changed=$changed backups=$backups commits=$commits hidden_leftovers=$leftovers"
[[ $invalid -eq 0 ]]
