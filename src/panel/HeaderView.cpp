/*
 * Builds the header row and maps the model's status to a text and a dot colour. The constructor
 * creates the widgets, wires the switch to the model and the application, follows the settings and
 * status slices, then refreshes once. Each refresh reads one state and pushes it into the label,
 * the dot, the switch and its tooltip. The dot's role lives in the dot widget itself, which
 * resolves it to a colour only when it paints.
 */
#include "panel/HeaderView.h"

#include "panel/PanelActions.h"
#include "panel/kit/SymbolView.h"
#include "panel/kit/Switch.h"
#include "panel/kit/TextLabel.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tamblor {

namespace {

// The 34 × 34 pt tile with the brand gradient and the white "waveform" symbol.
class LogoTile final : public QWidget {
public:
    explicit LogoTile(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("logoTile"));
        setFixedSize(34, 34);
        auto* symbol = new SymbolView("waveform", 15, QFont::DemiBold, Design::Role::white, this);
        // The symbol is outside any layout, so it must take its own size before the centring below
        // reads it. A symbol 20 wide would land at x = (34 - 20) / 2 = 7.
        symbol->adjustSize();
        symbol->move((width() - symbol->width()) / 2, (height() - symbol->height()) / 2);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        // The shadow takes its purple from the light palette in both appearances, so it need not
        // change when the root's palette does.
        shadow->setColor(Design::withOpacity(Design::colors(Design::Appearance::light).purple, 0.25));
        shadow->setBlurRadius(8); // Qt's blur radius is about twice a shadow radius
        shadow->setOffset(0, 2);
        // The widget takes ownership of the effect, and a widget holds one effect at a time:
        // setting another deletes this one.
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF area = rect();
        path.addRoundedRect(area, 9, 9);
        painter.fillPath(path, Design::brand(area));
    }
};

// The 7 × 7 pt status dot.
class StatusDot final : public QWidget {
public:
    explicit StatusDot(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("statusDot"));
        setFixedSize(7, 7);
    }

    // Read at paint time only, so whoever changes it must also call update() for the new colour to
    // show.
    Design::Role role = Design::Role::green;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The role is resolved against this widget's palette on each paint, so the dot follows the
        // panel's light or dark look without storing a colour.
        painter.setBrush(Design::color(*this, role));
        painter.drawEllipse(QRectF(rect()));
    }
};

} // namespace

HeaderView::HeaderView(PanelModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("headerView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 12);
    row->setSpacing(11);
    row->addWidget(new LogoTile(this), 0, Qt::AlignVCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->setContentsMargins(0, 0, 0, 0);
    auto* name = new TextLabel(QStringLiteral("Tamblor"), 14, QFont::DemiBold, Design::Role::primary, this);
    name->setObjectName(QStringLiteral("productName"));
    titles->addWidget(name);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(5);
    statusLine->setContentsMargins(0, 0, 0, 0);
    // Kept as a plain QWidget pointer because StatusDot is local to this source file and the
    // header cannot name it.
    m_dot = new StatusDot(this);
    statusLine->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = new TextLabel({}, 11, QFont::Normal, Design::Role::secondary, this);
    m_status->setObjectName(QStringLiteral("statusText"));
    m_status->setWrapsAnywhere(true);
    statusLine->addWidget(m_status, 1, Qt::AlignVCenter);
    titles->addLayout(statusLine);
    row->addLayout(titles, 1);

    m_switch = new Switch(this);
    m_switch->setObjectName(QStringLiteral("enabledSwitch"));
    // The first function reads the shown value from the model, the second only sends a request.
    // The model is not written here: the new value comes back through a settings notice and
    // refresh().
    m_switch->bind([this] { return m_model->enabled; },
        [this](bool on) {
            if (PanelActions* actions = m_model.actions())
                actions->settings.setEnabled(on);
        });
    row->addWidget(m_switch, 0, Qt::AlignVCenter);

    m_model.follow(this, {PanelSlice::settings, PanelSlice::status}, [this] { refresh(); });
    // follow() reports later notices only; this call gives the empty status label and the tooltip
    // their first values. It must come after all the child widgets exist.
    refresh();
}

std::string HeaderView::statusText(PanelModel::Status status, const std::string& hotkeyName)
{
    // There is no default case, so a compiler can warn when a new status is added without a text.
    // The return after the switch only serves values outside the enum.
    switch (status) {
    case PanelModel::Status::ready:
        return "Ready · hold " + hotkeyName + " to dictate";
    case PanelModel::Status::off:
        return "Off";
    case PanelModel::Status::listening:
        return "Listening…";
    case PanelModel::Status::handsFree:
        return "Listening hands-free…";
    case PanelModel::Status::transcribing:
        return "Transcribing…";
    case PanelModel::Status::waitingForKeyboard:
        return "Waiting for keyboard…";
    case PanelModel::Status::needsSetup:
        return "Needs setup";
    }
    return {};
}

Design::Role HeaderView::statusColor(PanelModel::Status status)
{
    switch (status) {
    case PanelModel::Status::ready:
        return Design::Role::green;
    case PanelModel::Status::off:
        return Design::Role::gray;
    case PanelModel::Status::listening:
        return Design::Role::red;
    case PanelModel::Status::handsFree:
        return Design::Role::cyan;
    // These three share orange, so only the status text tells them apart.
    case PanelModel::Status::transcribing:
    case PanelModel::Status::waitingForKeyboard:
    case PanelModel::Status::needsSetup:
        return Design::Role::orange;
    }
    return Design::Role::gray;
}

Design::Role HeaderView::dotRole() const
{
    // The cast holds because the constructor is the only place that sets m_dot, and it stores a
    // StatusDot there.
    return static_cast<StatusDot*>(m_dot)->role;
}

void HeaderView::refresh()
{
    const PanelModel::State& state = m_model.state();
    // Device, model and key names are outside text: the label shows them as plain text.
    m_status->setText(QString::fromStdString(statusText(state.status, state.hotkeyName)));
    auto* dot = static_cast<StatusDot*>(m_dot);
    // Repaints only on a real change of role. Going from transcribing to needsSetup, for instance,
    // keeps orange and skips the update, while the text above still changes.
    if (dot->role != statusColor(state.status)) {
        dot->role = statusColor(state.status);
        dot->update();
    }
    m_switch->refresh();
    // The tooltip names what a click would do, not the present state, so it is the opposite of the
    // value shown.
    m_switch->setToolTip(state.enabled ? QStringLiteral("Turn dictation off") : QStringLiteral("Turn dictation on"));
}

} // namespace tamblor
