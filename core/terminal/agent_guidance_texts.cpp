#include "core/terminal/agent_guidance_texts.h"

namespace sarvel::terminal {
namespace {

constexpr std::string_view kBlockHead =
    "<!-- BEGIN SARVEL AGENT GUIDANCE -->\n\n# Agents Guide For Sarvel Terminal\n\nManaged guidance version: ";

// Everything after the version number, from its full stop through the end marker's line feed.
constexpr std::string_view kBlockTail = R"sarvel(.

This workspace is being used from Sarvel's integrated macOS terminal.
Sarvel is a local-first clinical research workbook editor. Treat the
`.xlsx` file as the single source of truth.

## First Steps

- Read `.sarvel/skills/sarvel-workbook-agent/SKILL.md`.
- Read `.sarvel/agent.env` for non-sensitive local context.
- Run `./.sarvel/tools/sarvel agents status "$SARVEL_WORKBOOK_PATH"` and update with `./.sarvel/tools/sarvel agents update "$SARVEL_WORKBOOK_PATH"` if stale.
- Use `./.sarvel/tools/sarvel inspect "$SARVEL_WORKBOOK_PATH" --json` before workbook edits.
- For workbook edits, create a semantic JSON patch and run `./.sarvel/tools/sarvel schema patch validate "$SARVEL_WORKBOOK_PATH" patch.json --json`.
- Apply only validated patches with `./.sarvel/tools/sarvel schema patch apply "$SARVEL_WORKBOOK_PATH" patch.json --message "sarvel: ..."`.
- Pasted images from the terminal are saved as local PNG files in `.sarvel/attachments/`; treat those paths as user-provided local context.
- Inspect files locally before editing anything.
- Prefer read-only commands first.
- Use the user's chosen local agent tool, such as Codex CLI or Claude Code.

## Safety

- Do not upload, transmit, paste, or summarize patient-identifying data into remote services.
- Do not modify a workbook unless the user asked for a write operation.
- Do not edit workbook ZIP/XML directly; use `./.sarvel/tools/sarvel`.
- Before changing a workbook, create a validated Sarvel checkpoint.
- Keep `DICCIONARIO`, `CATALOGOS`, and patient sheets consistent.
- Sarvel Git is hidden at `.sarvel/git`; use `git --git-dir "$SARVEL_GIT_DIR" --work-tree "$SARVEL_WORKTREE"` only for inspection or explicit recovery work.
- Do not add network, analytics, telemetry, or backend storage.
- If the workbook appears to contain real clinical data, ask before creating derived files.

<!-- END SARVEL AGENT GUIDANCE -->
)sarvel";

constexpr std::string_view kSkill = R"sarvel(---
name: sarvel-workbook-agent
description: Work safely with a local Sarvel clinical research workbook from the integrated terminal.
---

# Sarvel Workbook Agent

Use this skill when a user asks you to inspect or modify the workbook
opened in Sarvel from the integrated terminal.

## Workflow

1. Read `.sarvel/agent.env` for `SARVEL_WORKBOOK_PATH`, `SARVEL_GIT_DIR`, `SARVEL_WORKTREE`, `SARVEL_CLI_PATH`, and `SARVEL_CLI_PACKAGE_PATH`.
2. Check guidance freshness with `./.sarvel/tools/sarvel agents status "$SARVEL_WORKBOOK_PATH"`; run `agents update` if stale.
3. If the user pasted an image into the terminal, inspect the generated PNG path under `.sarvel/attachments/` as local context.
4. Treat the workbook as the source of truth; never invent schema or patient state.
5. Prefer read-only inspection first: `./.sarvel/tools/sarvel inspect "$SARVEL_WORKBOOK_PATH" --json`.
6. Validate before and after changes: `./.sarvel/tools/sarvel validate "$SARVEL_WORKBOOK_PATH"`.
7. For edits, write a small semantic JSON patch and validate it with `./.sarvel/tools/sarvel schema patch validate "$SARVEL_WORKBOOK_PATH" patch.json --json`.
8. Apply validated patches with `./.sarvel/tools/sarvel schema patch apply "$SARVEL_WORKBOOK_PATH" patch.json --message "sarvel: ..."`.
9. Create manual checkpoints with `./.sarvel/tools/sarvel checkpoint "$SARVEL_WORKBOOK_PATH" --message "sarvel: ..."` before extra-risky work.
10. If validation fails, use `./.sarvel/tools/sarvel recover "$SARVEL_WORKBOOK_PATH" --dry-run` first, then recover only when the user approves.
11. Keep schema edits coherent across `DICCIONARIO`, `CATALOGOS`, and patient sheets.
12. Avoid printing patient-identifying data unless the user explicitly asks.

## Patch Operations

The patch file is JSON:

```json
{
  "operations": [
    {
      "op": "upsertCatalog",
      "catalog": { "name": "YES_NO", "values": ["Sí", "No"] }
    },
    {
      "op": "addVariable",
      "variable": {
        "variableName": "new_variable",
        "domain": "Demo",
        "fieldLabel": "New variable",
        "fieldType": "text",
        "isLongitudinal": false,
        "isBasalOnly": true
      }
    },
    {
      "op": "setObservation",
      "recordID": "DEMO-001",
      "variable": "new_variable",
      "value": { "kind": "text", "value": "example" }
    }
  ]
}
```

Supported operations: `addVariable`, `updateVariable`, `deprecateVariable`,
`upsertCatalog`, `removeCatalog`, and `setObservation`.

## Rules

- No backend, network sync, analytics, or telemetry.
- Do not send workbook contents to remote services.
- Do not edit workbook internals manually unless the user explicitly asks for forensic repair.
- The hidden Git command is `git --git-dir "$SARVEL_GIT_DIR" --work-tree "$SARVEL_WORKTREE"`.
- Preserve user files and unrelated local changes.
- If a command may overwrite or delete data, ask first.
)sarvel";

constexpr std::string_view kShim = R"sarvel(#!/bin/sh
set -eu
# Starts the Sarvel command-line tool. Only tools that the user or Sarvel named are run:
# nothing is looked for in the folders of the workbook, and this script never runs itself.
sarvel_unavailable() {
  echo "Sarvel CLI is not available. Install it, set SARVEL_CLI_PATH, or set SARVEL_CLI_PACKAGE_PATH to a Sarvel source folder." >&2
  exit 127
}
if [ -n "${SARVEL_SHIM_ACTIVE:-}" ]; then
  sarvel_unavailable
fi
SARVEL_SHIM_ACTIVE=1
export SARVEL_SHIM_ACTIVE
sarvel_shim="$0"
sarvel_is_shim() {
  [ "$1" -ef "$sarvel_shim" ]
}
# A name is looked for in the absolute folders of the search path only: an empty or relative
# entry names a folder below wherever this runs, which is the workbook's folder.
sarvel_search() {
  sarvel_found=
  sarvel_ifs=$IFS
  IFS=:
  set -f
  for sarvel_dir in ${PATH:-}; do
    case $sarvel_dir in
      /*) ;;
      *) continue ;;
    esac
    if [ -f "$sarvel_dir/$1" ] && [ -x "$sarvel_dir/$1" ] && ! sarvel_is_shim "$sarvel_dir/$1"; then
      sarvel_found="$sarvel_dir/$1"
      break
    fi
  done
  set +f
  IFS=$sarvel_ifs
}
# SARVEL_CLI_PATH names the tool by its absolute path, or by a name to look for; a relative
# path would be found from the workbook's folder and is passed over.
sarvel_name=sarvel
case ${SARVEL_CLI_PATH:-} in
  /*)
    if [ -f "$SARVEL_CLI_PATH" ] && [ -x "$SARVEL_CLI_PATH" ] && ! sarvel_is_shim "$SARVEL_CLI_PATH"; then
      exec "$SARVEL_CLI_PATH" "$@"
    fi
    ;;
  */*) ;;
  ?*) sarvel_name=$SARVEL_CLI_PATH ;;
esac
sarvel_search "$sarvel_name"
if [ -z "$sarvel_found" ] && [ "$sarvel_name" != sarvel ]; then
  sarvel_search sarvel
fi
if [ -n "$sarvel_found" ]; then
  exec "$sarvel_found" "$@"
fi
case ${SARVEL_CLI_PACKAGE_PATH:-} in
  /*)
    if [ -f "$SARVEL_CLI_PACKAGE_PATH/CMakeLists.txt" ]; then
      cmake -S "$SARVEL_CLI_PACKAGE_PATH" -B "$SARVEL_CLI_PACKAGE_PATH/build" -G Ninja >&2
      cmake --build "$SARVEL_CLI_PACKAGE_PATH/build" --target sarvel >&2
      exec "$SARVEL_CLI_PACKAGE_PATH/build/cli/sarvel" "$@"
    fi
    ;;
esac
sarvel_unavailable
exit 127)sarvel";

}  // namespace

std::string managedGuidanceBlock(int version) {
  std::string block(kBlockHead);
  block += std::to_string(version);
  block += kBlockTail;
  return block;
}

std::string_view guidanceSkillText() { return kSkill; }

std::string_view guidanceShimText() { return kShim; }

}  // namespace sarvel::terminal
