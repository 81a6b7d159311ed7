#pragma once

class QWidget;

namespace tamblor::WidgetPlaces {

// A hook for the desktop tests, which can't find the program's controls through AT-SPI (Qt leaves
// the pop-up out of the application's tree, and the custom views tell it little): with
// TAMBLOR_DEBUG_WIDGET_PLACES naming a file, every repaint of a followed window rewrites that file
// with one line per named widget that the program's visible windows show (in or out of a scrolling
// area's view): "name x y width height checked text focus", tab-separated, in global coordinates;
// checked is 0/1, or - when the widget can't be checked; focus is 1 for the widget with the
// keyboard focus. The text is a button's or label's, a field's contents (never a password
// field's), or a note's text. Without the variable it does nothing.
void follow(QWidget& window);

} // namespace tamblor::WidgetPlaces
