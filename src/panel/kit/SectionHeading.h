#pragma once

#include <QString>

namespace tamblor {

class TextLabel;

// A small heading over a group of rows or a day's entries ("TODAY", "LATEST NOTE"): 10 pt semibold
// in the secondary colour, its letters 0.5 pt apart. The text shows as given.
TextLabel* sectionHeading(const QString& text);

} // namespace tamblor
