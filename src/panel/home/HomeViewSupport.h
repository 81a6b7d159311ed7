#pragma once

#include "panel/Design.h"
#include "panel/kit/QtStrings.h"
#include "panel/kit/SmallButton.h"

#include <QBoxLayout>
#include <QString>

#include <string>
#include <string_view>

class QLineEdit;

namespace tamblor {

class PlainButton;

// Small helpers shared by the Home and Words pages' views.
namespace HomeView {

// The text without spaces and tabs at both ends (line breaks stay).
std::string trimSpacesAndTabs(std::string_view text);
// The text without white space and line breaks at both ends.
std::string trimWhitespace(std::string_view text);

// A box layout without margins, `spacing` points apart, set on `owner` when given.
QVBoxLayout* column(double spacing, QWidget* owner = nullptr);
QHBoxLayout* row(double spacing, QWidget* owner = nullptr);

// A link-style button: accent-coloured text at a size.
PlainButton* linkButton(const QString& title, double pixelSize, const char* objectName);
// A borderless symbol button with a tooltip.
PlainButton* iconButton(std::string symbol,
    double pixelSize,
    QFont::Weight weight,
    Design::Role role,
    const QString& toolTip,
    const char* objectName);
// A single-line field with a rounded border and a placeholder.
QLineEdit* field(const QString& placeholder, const char* objectName);

// A notice card's title line: a symbol and a 12-pt semibold title in the tint.
QWidget* noticeTitle(const char* symbol, const QString& title, Design::Role tint);

// Empties a layout: its widgets leave at once and are deleted when control returns to the event
// loop (one of them may be the button whose click led here); nested layouts go too.
void clearLayout(QLayout* layout);

} // namespace HomeView
} // namespace tamblor
