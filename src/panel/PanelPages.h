#pragma once

#include <functional>
#include <map>

class QWidget;

namespace tamblor {

class PanelModel;
class Scheduler;

// The pages the panel can show: its four tabs, and the full pages that cover them (PanelModel's
// State::page() picks one of those over the tab).
enum class PanelPage { home, notes, words, settings, modelPicker, appStyles, editGuide, history };

// What a page is made from: the one panel model (its actions() carry out every request; null makes
// the page inert, as in previews) and the scheduler behind every timer the page runs.
struct PanelPageContext {
    PanelModel& model;
    Scheduler& scheduler;
};

// Makes a page as a child of parent. Pages update themselves in place on the model's notices of the
// slices they read (PanelModel::follow).
using PanelPageMaker = std::function<QWidget*(const PanelPageContext& context, QWidget* parent)>;

// The page makers the panel is built with. Each part of the program that brings pages adds its own
// (for example installHomePages(makers)); a page with no maker shows a plain placeholder.
using PanelPageMakers = std::map<PanelPage, PanelPageMaker>;

} // namespace tamblor
