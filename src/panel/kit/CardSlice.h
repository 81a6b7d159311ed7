#pragma once

class QWidget;

namespace tamblor {

// Paints `row` as one slice of a card made of several rows (a day's dictations, the app styles):
// Design's card colour, rounded (corner radius 12) only where the card begins (`first`) and ends
// (`last`), and a hairline under every row but the last from `dividerInset` to the right edge.
// Call it from the row's paintEvent.
void paintCardSlice(QWidget& row, bool first, bool last, double dividerInset);

} // namespace tamblor
