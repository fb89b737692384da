#pragma once
// What the tool prints goes to a terminal, and most of it comes from files that someone else
// may have written: names and texts of a workbook, a patch, file and folder names. A control
// character among them would be obeyed by the terminal (erase the line above, move the cursor,
// set the window's title), so every one is shown escaped instead; so is every control of
// bidirectional text, which would show a name reordered (kernel::escapingBidiControls, the
// same rule the application's screens follow).
#include <string>
#include <string_view>

namespace sarvel::cli {

// The text with every C0 control and DEL as "\x1b", every C1 control (U+0080 to U+009F) and
// every bidirectional control (kernel::isBidiControl: embeddings, overrides, isolates and marks)
// as "\u009b", and every byte that is not part of well-formed UTF-8 as "\xNN"; all else unchanged.
// With `keepLineFeeds` a line feed stays, for messages of several lines.
std::string terminalSafe(std::string_view text, bool keepLineFeeds = false);

// The text with every byte that is not part of well-formed UTF-8 as "\xNN", as terminalSafe
// shows it, and all else unchanged: for a text that goes into a JSON document, which holds
// UTF-8 only (a file name in another encoding, say).
std::string wellFormedText(std::string_view text);

// JSON text as nlohmann writes it (every C0 control already escaped), with DEL, the C1
// controls and the bidirectional controls above, which JSON allows raw, escaped as "\u007f",
// "\u0080" to "\u009f" and "\u200f" (as the screen shows them). Every other byte is
// unchanged, so the document reads back the same.
std::string jsonTerminalSafe(std::string_view json);

}  // namespace sarvel::cli
