#pragma once

#include "panel/PanelModel.h"
#include "recognition/SpeechModel.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tamblor {

class ModelDownloader;
class PlainButton;
class RowIcon;
class TextLabel;

// One speech model: its title, a subtitle for its state and the one control that fits it
// (Download or Try Again, a progress bar with a stop button, a spinner while the file is checked,
// or a green tick with Remove). Compact on the Home page's setup card, full on the Settings page.
// Downloads start and stop through the program's downloader; the view itself changes nothing.
class SpeechModelRowView final : public QWidget {
    Q_OBJECT

public:
    enum class Control { progress, checking, download, tryAgain, installed, builtIn };
    // Finds the catalogue entry of a row's id (SpeechModel::named unless a test gives its own).
    using Lookup = std::function<std::optional<SpeechModel>(const std::string& id)>;

    SpeechModelRowView(PanelModel& model,
        PanelModel::SpeechModelRow row,
        bool compact,
        ModelDownloader* downloader,
        Lookup lookup = {},
        QWidget* parent = nullptr);

    static QString subtitle(const PanelModel::SpeechModelRow& row);
    static Control control(const PanelModel::SpeechModelRow& row);
    // The fraction as a whole percentage, rounded toward zero: 0.999 gives "99%".
    static QString percent(double fraction);

    // Shows a newer state of the same model.
    void setRow(PanelModel::SpeechModelRow row);
    const PanelModel::SpeechModelRow& row() const { return m_row; }
    bool compact() const { return m_compact; }

    void download();
    void stop();

private:
    void rebuildControl();

    PanelModel& m_model;
    PanelModel::SpeechModelRow m_row;
    bool m_compact;
    ModelDownloader* m_downloader;
    Lookup m_lookup;
    RowIcon* m_icon = nullptr;
    TextLabel* m_title;
    TextLabel* m_subtitle;
    QWidget* m_control;
};

} // namespace tamblor
