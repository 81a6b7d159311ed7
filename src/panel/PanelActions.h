#pragma once

#include "panel/BackupPanelActions.h"
#include "panel/HistoryPanelActions.h"
#include "panel/KeyCapturePanelActions.h"
#include "panel/LastDictationPanelActions.h"
#include "panel/LinkPanelActions.h"
#include "panel/NotePanelActions.h"
#include "panel/OpenRouterPanelActions.h"
#include "panel/ProgramPanelActions.h"
#include "panel/SettingsPanelActions.h"
#include "panel/SpeechModelPanelActions.h"
#include "panel/UpdatePanelActions.h"
#include "panel/WordPanelActions.h"

namespace tamblor {

// Everything the panel, the Notes window and the history page may ask of the application, one
// small interface per area that owns the operations: a view calls, say, actions.notes.generate().
// The views never change application state themselves: they call these through
// PanelModel::actions (and do nothing while it is null). Every operation runs on the main thread,
// returns at once (long work is started as a job) and never fails back to the view: problems are
// logged and, where a user must know, shown in an alert or on the pill. A settings change is
// always a patch of config.json through settings.patch, followed by a settings reload that
// reaches the panel. The application object assembles it from its areas; it holds no state.
struct PanelActions {
    SettingsPanelActions& settings;
    KeyCapturePanelActions& keyCapture;
    SpeechModelPanelActions& speechModels;
    OpenRouterPanelActions& openRouter;
    LinkPanelActions& links;
    WordPanelActions& words;
    BackupPanelActions& backups;
    NotePanelActions& notes;
    HistoryPanelActions& history;
    LastDictationPanelActions& lastDictation;
    UpdatePanelActions& updates;
    ProgramPanelActions& program;
};

} // namespace tamblor
