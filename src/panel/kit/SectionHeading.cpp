/*
 * Builds a secondary-coloured label, then widens its letter spacing on a copy of the font the
 * label already carries.
 */
#include "panel/kit/SectionHeading.h"

#include "panel/kit/TextLabel.h"

namespace tamblor {

TextLabel* sectionHeading(const QString& text)
{
    auto* heading = new TextLabel(text, 10, QFont::DemiBold, Design::Role::secondary);
    QFont font = heading->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    heading->setFont(font);
    return heading;
}

} // namespace tamblor
