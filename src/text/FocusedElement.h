#pragma once

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

namespace tamblor {

struct TextDesktop;

// The element with the keyboard focus in the frontmost application. Every question blocks on
// other applications (at most Accessibility::messagingTimeout each): never on the main thread.
namespace FocusedElement {

// The focused element as the desktop reports it, else as the frontmost application reports it
// (never through this program itself).
ElementRef current(const TextDesktop& desktop);
// The focused element when it is an editable text field.
ElementRef currentTextField(const TextDesktop& desktop);
// The focused text field unless it is a password field: the one whose text may be read.
ElementRef currentReadableTextField(const TextDesktop& desktop);
bool isPasswordField(Accessibility& accessibility, const ElementRef& element);
// Whether the focus is in a menu or a pop-up of the application in front, where typed keys would
// choose an item: a GTK 3 popover (gedit's main menu) has no window of its own. False when it
// can't be told.
bool isInMenu(const TextDesktop& desktop);

// A field with its selection (a caret is an empty selection), in UTF-16 units.
struct FieldSelection {
    ElementRef element;
    TextRange selection;
};
// The selection of a field found above; none without a field or when it can't be read.
std::optional<FieldSelection> withSelection(const TextDesktop& desktop, ElementRef field);
// The focused element of one application, with the status of the last question asked.
Accessibility::Answer inApp(const TextDesktop& desktop, const RunningApplication& application);
// Electron applications ship their code in resources/app.asar beside the program file.
bool isElectron(const RunningApplication& application);
// Applications that answer with nothing focused until they are switched on: Electron
// applications and Chromium-based browsers started without a screen reader.
bool needsSwitchingOn(const RunningApplication& application);

// Asks one application element for its focused element.
Accessibility::Answer ask(const TextDesktop& desktop, const ElementRef& element);
// Asks an application to switch on its accessibility, at most once per process id and run.
bool switchOnAccessibility(const TextDesktop& desktop, const RunningApplication& application);

// The process ids already asked, guarded by `lock`.
std::set<std::int32_t>& asked();
std::mutex& lock();

} // namespace FocusedElement
} // namespace tamblor
