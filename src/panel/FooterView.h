#pragma once

#include "panel/PanelModel.h"

#include <QWidget>

#include <string>
#include <string_view>

namespace tamblor {

class PlainButton;
class TextLabel;

// The bottom of the tab column: a hairline, then the privacy line (a shield and where speech is
// transcribed) and "Quit", which asks the application to quit (nothing without one).
class FooterView final : public QWidget {
    Q_OBJECT

public:
    explicit FooterView(PanelModel& model, QWidget* parent = nullptr);

    // Where the audio goes for the engine in force ("local", "groq", "openai"; any other value
    // means the local engine, as the transcription service reads it).
    static std::string privacyLine(std::string_view engine);

    TextLabel* privacyLabel() const { return m_privacy; }
    PlainButton* quitButton() const { return m_quit; }
    // Re-reads the model.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelModel& m_model;
    TextLabel* m_privacy;
    PlainButton* m_quit;
};

} // namespace tamblor
