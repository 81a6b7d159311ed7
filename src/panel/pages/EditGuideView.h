#pragma once

#include "panel/pages/CoalescedRefresh.h"

#include "panel/Design.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;

namespace tamblor {

class PanelModel;
class Scheduler;
class TextLabel;

// A spoken phrase shown as a chip: the phrase between curly quotes on a light capsule.
class PhraseChip final : public QWidget {
    Q_OBJECT

public:
    explicit PhraseChip(const std::string& text, QWidget* parent = nullptr);
    // "“" + text + "”".
    static std::string shown(const std::string& text);
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The edit-by-voice guide: the gestures, drafting by voice, what to say and what to expect. Four
// settings shape it (the hotkey's name, polish on tap, draft by voice, which model edits); it is
// rebuilt when one of them (or the note key, which names the edit key) changes, keeping its
// scroll position.
class EditGuideView final : public QWidget {
    Q_OBJECT

public:
    struct Situation {
        std::string title;
        std::string icon;
        Design::Role tint;
        std::optional<std::string> note;
        std::vector<std::string> phrases;
    };

    // The six example groups of "Things to say".
    static const std::vector<Situation>& situations();
    // The three example requests of drafting by voice.
    static const std::vector<std::string>& draftExamples();

    EditGuideView(PanelModel& model, Scheduler& scheduler, int height = 560, QWidget* parent = nullptr);
    ~EditGuideView() override;

    // The texts that depend on settings.
    static std::string doubleTapText(const std::string& hotkeyName);
    // The edit key is named as on the Settings page (EditByVoiceCard::controlKeyName).
    static std::string draftText(const std::string& hotkeyName, const std::string& editKey);
    static std::string modelTip(const std::string& modelTitle);

private:
    void scheduleRefresh();
    void refresh();
    QWidget* build() const;

    PanelModel& m_model;
    Scheduler& m_scheduler;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CoalescedRefresh m_pendingRefresh{m_scheduler, m_alive, [this] { refresh(); }};
    std::string m_signature;
    QScrollArea* m_scroll;
};

} // namespace tamblor
