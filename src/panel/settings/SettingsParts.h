#pragma once

#include "panel/Design.h"

#include <QString>

class QWidget;

namespace tamblor {

class PlainButton;
class TextLabel;

// Small pieces the Settings tab's cards share.
namespace SettingsParts {

// A link-style button: 11 pt text in the accent colour, no chrome. The title is plain text.
PlainButton* link(const QString& title, const QString& name);
// A note placed under a row by itself: 10 pt, tertiary, wrapping over as many lines as it needs.
TextLabel* note(const QString& text, const QString& name = {});
// A block: a column with 12 pt side margins and `vertical` above and below, items `spacing` apart.
QWidget* block(double vertical, double spacing, const QString& name);

} // namespace SettingsParts
} // namespace tamblor
