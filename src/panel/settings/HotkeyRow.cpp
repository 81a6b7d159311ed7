/*
 * Lays out the hotkey row once, with the widgets for its resting and capturing states side by
 * side, and then switches between them by visibility. A click changes no widget directly: it asks
 * the shell to begin or end a capture, or patches the stored hotkey. The result comes back through
 * the model, and refresh() draws it. The row doesn't subscribe to the model itself, so its owner
 * has to call refresh() after a change.
 */
#include "panel/settings/HotkeyRow.h"

#include "input/Hotkey.h"
#include "panel/PanelActions.h"
#include "panel/PanelModel.h"
#include "panel/kit/KeyCap.h"
#include "panel/kit/PlainButton.h"
#include "panel/kit/RowIcon.h"
#include "panel/kit/SmallButton.h"
#include "panel/kit/TextLabel.h"
#include "panel/settings/SettingBinding.h"
#include "panel/settings/SettingsParts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tamblor {

namespace {

// Parses the stored form of the default key to get its display name. If parsing fails, the stored
// text itself is shown, so the link never lacks a key name.
QString defaultKeyName()
{
    const auto key = Hotkey::parse(HotkeyRow::defaultKeyText);
    return QString::fromStdString(key ? key->displayName() : std::string(HotkeyRow::defaultKeyText));
}

} // namespace

QString HotkeyRow::defaultHint()
{
    return tr("Press a right-hand Alt or Super key, an F-key, or a combo like Ctrl+Alt+Space. Esc cancels.");
}

// The widgets are created in the initializer list and only arranged in the body. The back link's
// text is composed here once, since the default key is a compile-time constant.
HotkeyRow::HotkeyRow(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_keyCap(new KeyCap({}))
    , m_change(smallButton(tr("Change"), QStringLiteral("panelBeginHotkeyCapture")))
    , m_prompt(new TextLabel(tr("Press a key…"), 12, QFont::Medium, Design::Role::accent))
    , m_cancel(smallButton(tr("Cancel"), QStringLiteral("endHotkeyCapture")))
    , m_second(new QWidget)
    , m_hint(new TextLabel({}, 11, QFont::Normal, Design::Role::secondary))
    , m_back(SettingsParts::link(tr("Back to %1 (default)").arg(defaultKeyName()), QStringLiteral("hotkey")))
{
    setObjectName(QStringLiteral("hotkeyRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 9, 12, 9);
    column->setSpacing(6);

    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    line->addWidget(new RowIcon("keyboard", Design::Role::gray), 0, Qt::AlignVCenter);
    auto* title = new TextLabel(tr("Hotkey"), 13);
    title->setObjectName(QStringLiteral("rowTitle"));
    line->addWidget(title, 0, Qt::AlignVCenter);
    line->addStretch(1);
    m_keyCap->setObjectName(QStringLiteral("hotkeyKeyCap"));
    m_prompt->setObjectName(QStringLiteral("hotkeyPrompt"));
    line->addWidget(m_keyCap, 0, Qt::AlignVCenter);
    line->addWidget(m_change, 0, Qt::AlignVCenter);
    line->addWidget(m_prompt, 0, Qt::AlignVCenter);
    line->addWidget(m_cancel, 0, Qt::AlignVCenter);
    column->addLayout(line);

    auto* second = new QHBoxLayout(m_second);
    // Indents the second line by the icon's width plus the first line's spacing of 10, so that the
    // hint and the link start under the title. Change the two together.
    second->setContentsMargins(RowIcon::side + 10, 0, 0, 0);
    second->setSpacing(4);
    m_hint->setObjectName(QStringLiteral("hotkeyHint"));
    m_hint->setWordWrap(true);
    second->addWidget(m_hint, 1);
    second->addWidget(m_back, 0, Qt::AlignLeft);
    second->addStretch(0);
    column->addWidget(m_second);

    connect(m_change, &QPushButton::clicked, this,
        [this] { SettingBinding::act(m_model, [](PanelActions& shell) { shell.keyCapture.begin(); }); });
    // Cancelling ends the capture with no key, the empty optional.
    connect(m_cancel, &QPushButton::clicked, this,
        [this] { SettingBinding::act(m_model, [](PanelActions& shell) { shell.keyCapture.end(std::nullopt); }); });
    // Writes the stored form of the key, not the display name that the link shows.
    connect(m_back, &QAbstractButton::clicked, this,
        [this] { SettingBinding::patch(m_model, {"hotkey"}, defaultKeyText); });
    refresh();
}

// Derives every visibility from two model flags, capturing and default key. Resting on the default
// key shows the cap and "Change" alone; resting on another key adds the back link; capturing shows
// the prompt, "Cancel" and the hint, whatever the key is.
void HotkeyRow::refresh()
{
    const PanelModel::State& s = m_model.state();
    const bool capturing = s.capturingHotkey;
    m_keyCap->setLabel(QString::fromStdString(s.hotkeyName));
    m_keyCap->setVisible(!capturing);
    m_change->setVisible(!capturing);
    m_prompt->setVisible(capturing);
    m_cancel->setVisible(capturing);
    // The second line: the capture's hint, else the way back to the default; X11 has no fn key,
    // so there is never a line about its other use.
    if (capturing)
        m_hint->setText(s.hotkeyCaptureHint ? QString::fromStdString(*s.hotkeyCaptureHint) : defaultHint());
    // The hint keeps its old text after a capture, which doesn't matter because it is hidden then
    // and set anew before it shows again.
    m_hint->setVisible(capturing);
    m_back->setVisible(!capturing && !s.hotkeyIsDefault);
    // The container is hidden too when it has nothing to show, so that the column leaves no gap
    // for an empty second line.
    m_second->setVisible(capturing || !s.hotkeyIsDefault);
}

} // namespace tamblor
