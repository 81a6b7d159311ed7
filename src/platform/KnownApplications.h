#pragma once

#include "platform/Workspace.h"

#include <string_view>

namespace tamblor {

// The Linux applications and clipboard types the text layer treats specially, in one place:
// file managers, Chromium-based browsers (whose focus answers are not trusted) and terminals
// (which paste with Ctrl+Shift+V and must never get Ctrl+C).
namespace KnownApplications {

bool isFileManager(const RunningApplication& application);
bool isChromiumBrowser(const RunningApplication& application);
bool isTerminal(const RunningApplication& application);
// Whether the application may be a terminal: one of the list, another terminal named here, or a
// name shaped like a terminal's ("…term", "…terminal…", "…rxvt…"), its program file's name
// included. For Ctrl+C, which a terminal takes as SIGINT for the program running in it: a
// terminal taken for something else costs that program its work.
bool mayBeTerminal(const RunningApplication& application);
// Whether nothing names the application: no window class, instance, desktop-file id or program
// file is known.
bool isNameless(const RunningApplication& application);
// Terminals of the xterm and rxvt families bind no key to pasting the clipboard (Ctrl+Shift+V
// reaches their shell as ^V, and Shift+Insert pastes the primary selection): text for them is
// typed instead.
bool hasNoClipboardPasteKey(const RunningApplication& application);
// KDE's text editors (KWrite, Kate, KDevelop and others built on its editor part) drop typed
// characters beyond the Basic Multilingual Plane, emoji among them: the key arrives, its text is
// a surrogate pair, and the editor keeps only printable UTF-16 units. Pasted, they arrive.
bool dropsTypedSupplementaryCharacters(const RunningApplication& application);

// Marks clipboard content that is only passing through, so clipboard managers skip it.
inline constexpr std::string_view transientClipboardType = "org.nspasteboard.TransientType";
// The code editor's clipboard type; its JSON says whether a whole line was copied for lack of a selection.
inline constexpr std::string_view codeEditorClipboardType = "vscode-editor-data";

} // namespace KnownApplications
} // namespace tamblor
