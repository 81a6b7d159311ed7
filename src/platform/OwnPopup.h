#pragma once

#include <optional>

namespace tamblor {

// The program's own pop-up (the panel under the tray icon) while it is open: it holds the
// keyboard (on X11 an active keyboard grab, which no other program can take meanwhile), and the
// keys the program posts go to its focused widget, not to the application in front. Menus and
// lists of the program's own (the tray menu, a drop-down list) are not it: keys would choose in
// them. Any thread.
class OwnPopup {
public:
    struct Field {
        bool takesText = false; // an editable text field has the focus (not a password field)
        bool singleLine = false;
        bool operator==(const Field&) const = default;
    };

    virtual ~OwnPopup() = default;

    // The pop-up's focused widget while it is open; none otherwise.
    virtual std::optional<Field> focusedField() const = 0;
};

} // namespace tamblor
