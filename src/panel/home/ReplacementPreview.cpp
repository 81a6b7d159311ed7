/*
 * Lays out a spoken phrase, an arrow and its replacement text in one row of secondary-coloured
 * labels; the trailing stretch takes the spare width, so the three stay packed at the leading
 * edge.
 */
#include "panel/home/ReplacementPreview.h"

#include "panel/home/HomeViewSupport.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/TextLabel.h"

namespace tamblor {

ReplacementPreview::ReplacementPreview(const std::string& say, const std::string& write, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("replacementPreview"));
    auto* layout = HomeView::row(8, this);
    layout->addWidget(new TextLabel(qs(say), 12, QFont::Medium, Design::Role::secondary));
    layout->addWidget(new SymbolView("arrow.right", 9, QFont::Bold, Design::Role::secondary));
    layout->addWidget(new TextLabel(qs(write), 12, QFont::Normal, Design::Role::secondary));
    layout->addStretch(1);
}

} // namespace tamblor
