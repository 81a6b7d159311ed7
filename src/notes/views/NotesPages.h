#pragma once

#include "panel/PanelPages.h"

class QWidget;

namespace tamblor {

// The Notes tab of the panel (on the shared inbox).
void installNotesPages(PanelPageMakers& makers);

// Home's "Recent" card for the newest note, on the shared inbox.
QWidget* makeLatestNoteCard(const PanelPageContext& context, QWidget* parent);

// The Settings page's card of notes settings.
QWidget* makeNotesSettingsCard(const PanelPageContext& context, QWidget* parent);

} // namespace tamblor
