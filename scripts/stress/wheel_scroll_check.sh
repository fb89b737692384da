#!/usr/bin/env bash
# Scrolls a long subject form with the mouse wheel over the editor column, from the top to
# the bottom and back, in the real application under a virtual X server, then checks with
# openpyxl that not one cell of the workbook changed. The workbook is written by openpyxl:
# 60 variables of every field type (menus and radio fields among them), one subject with
# answers stored in some of them.
#
# usage: scripts/stress/wheel_scroll_check.sh [BUILD_DIR] [NOTCHES]
# Needs xvfb, xdotool, imagemagick and python3-openpyxl. Screenshots of the form before and
# after the scrolling are left in $OUT (default /tmp/sarvel-wheel).
set -euo pipefail
build=${1:-build}
notches=${2:-60}
app="$build/app/sarvel-app"
[[ -x $app ]] || { echo "build $app first" >&2; exit 2; }
out=${OUT:-/tmp/sarvel-wheel}
py=${PYTHON:-/usr/bin/python3}  # Debian's python3-openpyxl
mkdir -p "$out"
work=$(mktemp -d /tmp/sarvel-wheel.XXXXXX)
trap 'rm -rf "$work"' EXIT
workbook="$work/estudio.xlsx"

"$py" - "$workbook" <<'PY'
import sys
import openpyxl

wb = openpyxl.Workbook()
d = wb.active
d.title = "DICCIONARIO"
d.append(["variable_name", "dominio", "field_label", "field_type", "choices_catalog", "text_min",
          "text_max", "longitudinal", "basal_only", "identifier"])
types = ["dropdown", "radio", "numeric", "date", "text", "checkbox"]
stored = {}
for i in range(60):
    kind = types[i % len(types)]
    name = f"v{i:02d}_{kind}"
    catalog = "RESPUESTA" if kind in ("dropdown", "radio") else None
    d.append([name, "Clínica" if i < 30 else "Seguimiento", f"Pregunta {i} ({kind})", kind, catalog,
              0 if kind == "numeric" else None, 200 if kind == "numeric" else None, "No", "Sí", "No"])
    # Every third menu and radio field holds an answer; some numbers and texts too.
    if kind in ("dropdown", "radio") and i % 3 == 0:
        stored[name] = "Sí"
    elif kind in ("dropdown", "radio") and i % 3 == 1:
        stored[name] = "No"
    elif kind == "numeric" and i % 4 == 2:
        stored[name] = 70 + i
c = wb.create_sheet("CATALOGOS")
c.append(["RESPUESTA"])
for answer in ["Sí", "No", "No sabe"]:
    c.append([answer])
p = wb.create_sheet("PACIENTES_WIDE")
names = [row[0].value for row in d.iter_rows(min_row=2)]
p.append(["record_id"] + names)
p.append(["P001"] + [stored.get(n) for n in names])
p.append(["P002"] + [None for _ in names])
wb.save(sys.argv[1])
PY
cp "$workbook" "$work/before.xlsx"

# Throw-away settings with the medical notice already accepted.
mkdir -p "$work/config/Sarvel"
printf '[General]\nacceptedDisclaimerVersion=2\n' >"$work/config/Sarvel/Sarvel.conf"

cat >"$work/session.sh" <<SH
set -e
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" HOME="$work"
mkdir -p "$work/runtime"; chmod 700 "$work/runtime"
"$app" "$workbook" >"$work/app.log" 2>&1 &
app_pid=\$!
sleep 4
win=\$(xdotool search --sync --onlyvisible --name "estudio" | head -1)
xdotool windowsize --sync "\$win" 1400 900 windowmove --sync "\$win" 0 0 windowfocus "\$win" || true
sleep 1
# The first subject row of the list (P001, the one with answers) opens its form.
eval \$(xdotool getwindowgeometry --shell "\$win")
import -window root "$out/0-list.png"
xdotool mousemove \$((X + 420)) \$((Y + 133)) click 1
sleep 2
# The pointer over the editor column (the right half of the form), then the wheel.
xdotool mousemove \$((X + WIDTH - 330)) \$((Y + HEIGHT / 2))
import -window root "$out/1-top.png"
for i in \$(seq $notches); do xdotool click 5; sleep 0.03; done
sleep 0.5
import -window root "$out/2-bottom.png"
for i in \$(seq $notches); do xdotool click 4; sleep 0.03; done
sleep 0.5
import -window root "$out/3-top-again.png"
# Longer than the autosave delay: any stored change would be saved by now.
sleep 6
kill \$app_pid; wait \$app_pid 2>/dev/null || true
SH
xvfb-run -a -s "-screen 0 1400x900x24" sh "$work/session.sh"

"$py" - "$work/before.xlsx" "$workbook" <<'PY'
import sys
import openpyxl

before = openpyxl.load_workbook(sys.argv[1])
after = openpyxl.load_workbook(sys.argv[2])
changed = 0
cells = 0
for name in before.sheetnames:
    a, b = before[name], after[name]
    rows = max(a.max_row, b.max_row)
    cols = max(a.max_column, b.max_column)
    in_sheet = 0
    for r in range(1, rows + 1):
        for c in range(1, cols + 1):
            cells += 1
            if a.cell(r, c).value != b.cell(r, c).value:
                in_sheet += 1
                if in_sheet <= 10:
                    print(f"changed: {name}!{a.cell(r, c).coordinate}: {a.cell(r, c).value!r} -> {b.cell(r, c).value!r}")
    print(f"{name}: {in_sheet} cells changed")
    changed += in_sheet
print(f"sheets={len(before.sheetnames)} cells_compared={cells} cells_changed={changed}")
sys.exit(1 if changed else 0)
PY
