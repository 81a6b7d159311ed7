#include "pill/PillWindow.h"

#include "pill/Bars.h"
#include "pill/NotchShape.h"
#include "pill/PillSurface.h"

#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <chrono>
#include <cmath>

namespace tamblor {

namespace {

constexpr auto frameInterval = std::chrono::milliseconds(16);
constexpr auto thinkingInterval = std::chrono::milliseconds(33);

} // namespace

PillWindow::PillWindow(PillModel& model, Scheduler& scheduler, Icons& icons, Screens& screens)
    : QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint)
    , m_model(model)
    , m_scheduler(scheduler)
    , m_screens(screens)
    , m_view(model, icons)
    , m_epoch(scheduler.now())
    , m_self(std::make_shared<PillWindow*>(this))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Tamblor"));
    resize(260, 40);
    m_animator.settle(m_model, now());
    m_layout = m_view.layout(size(), m_animator.motion(now()));
    m_observer = m_model.observe([this] { modelChanged(); });
}

PillWindow::~PillWindow()
{
    m_model.unobserve(m_observer);
    m_scheduler.cancelTimer(m_frameTimer);
    *m_self = nullptr;
}

double PillWindow::now() const
{
    return std::chrono::duration<double>(m_scheduler.now() - m_epoch).count();
}

void PillWindow::setContentSize(PillModel::Size size)
{
    const QSize pixels(int(std::lround(size.width)), int(std::lround(size.height)));
    if (this->size() == pixels)
        return;
    resize(pixels);
    refresh();
}

PillModel::Size PillWindow::contentSize() const
{
    return {double(width()), double(height())};
}

void PillWindow::placeAt(QPoint topLeft, bool animate)
{
    if (!animate || !isVisible() || pos() == topLeft) {
        m_gliding = false;
        move(topLeft);
        return;
    }
    const double t = now();
    m_glideX.settle(pos().x());
    m_glideY.settle(pos().y());
    m_glideX.retarget(topLeft.x(), t, glideSeconds);
    m_glideY.retarget(topLeft.y(), t, glideSeconds);
    m_gliding = true;
    scheduleFrame();
}

void PillWindow::present(bool opaque)
{
    m_opaque = opaque;
    refresh();
    if (!opaque)
        clearMask();
    show();
    raise();
    scheduleFrame();
}

void PillWindow::orderOut()
{
    hide();
}

void PillWindow::hideEvent(QHideEvent* event)
{
    m_scheduler.cancelTimer(m_frameTimer);
    m_frameTimer = 0;
    m_gliding = false;
    m_wasMoving = false;
    m_animator.settle(m_model, now());
    m_from = {};
    QWidget::hideEvent(event);
}

void PillWindow::modelChanged()
{
    // Setters arrive in bursts (a new phase resets several fields): take them in one go.
    if (m_refreshPosted)
        return;
    m_refreshPosted = true;
    std::weak_ptr<PillWindow*> self = m_self;
    m_scheduler.post([self] {
        const auto alive = self.lock();
        if (alive && *alive) {
            (*alive)->m_refreshPosted = false;
            (*alive)->refresh();
        }
    });
}

void PillWindow::refresh()
{
    const double t = now();
    if (!isVisible()) {
        m_animator.settle(m_model, t);
        m_from = {};
    } else if (m_animator.follow(m_model, t)) {
        m_from = m_layout;
    }
    m_layout = m_view.layout(size(), m_animator.motion(t));
    // What is drawn now is part way through a change: whenever the next frame comes, even after
    // the change is over, it draws the whole window settled.
    if (m_animator.running(t) || m_gliding)
        m_wasMoving = true;
    updateMask();
    updateBlur();
    update();
    scheduleFrame();
    const QString spoken = QString::fromStdString(spokenText(m_model));
    if (accessibleDescription() != spoken)
        setAccessibleDescription(spoken);
}

std::string PillWindow::spokenText(const PillModel& model)
{
    struct Words {
        const PillModel& model;
        std::string operator()(const PillModel::Hidden&) const { return {}; }
        std::string operator()(const PillModel::Listening&) const
        {
            if (model.isMuted())
                return "Muted";
            if (model.liveWords().empty())
                return "Listening";
            std::string words;
            for (const std::string& word : model.liveWords())
                words += (words.empty() ? "" : " ") + word;
            return words;
        }
        std::string operator()(const PillModel::Message& message) const { return message.text; }
        std::string operator()(const PillModel::Notice& notice) const { return notice.text; }
        std::string operator()(const PillModel::Compare& compare) const { return compare.title; }
        std::string operator()(const PillModel::Transcribing& transcribing) const
        {
            if (!transcribing.waitingForKey.empty())
                return "Waiting for " + transcribing.waitingForKey;
            return transcribing.waitingForKeyboard ? "Waiting for keyboard" : "Transcribing";
        }
    };
    return std::visit(Words{model}, model.phase());
}

void PillWindow::scheduleFrame()
{
    if (m_frameTimer || !isVisible())
        return;
    const double t = now();
    const bool moving = m_animator.running(t) || m_gliding;
    const bool thinking = std::holds_alternative<PillModel::Transcribing>(m_model.phase());
    // A change that ended since the last frame still gets the frame that shows it settled (and
    // drops the earlier phase's shape): a late timer may find the animation already over.
    if (!moving && !thinking && !m_wasMoving)
        return;
    std::weak_ptr<PillWindow*> self = m_self;
    m_frameTimer = m_scheduler.schedule(moving || m_wasMoving ? frameInterval : thinkingInterval, [self] {
        const auto alive = self.lock();
        if (alive && *alive)
            (*alive)->frame();
    });
}

void PillWindow::frame()
{
    m_frameTimer = 0;
    const double t = now();
    if (m_gliding) {
        move(int(std::lround(m_glideX.at(t))), int(std::lround(m_glideY.at(t))));
        m_gliding = m_glideX.running(t) || m_glideY.running(t);
    }
    const bool moving = m_animator.running(t) || m_gliding;
    m_layout = m_view.layout(size(), m_animator.motion(t));
    const bool reshaped = updateMask();
    // The frame that ends a change is drawn whole too: the one before showed it part way.
    const bool whole = moving || m_wasMoving || reshaped;
    m_wasMoving = moving;
    if (whole) {
        update();
    } else {
        // Only the thinking bars move: repaint just them.
        QRectF bars;
        for (const PillLayout::Item& item :
            m_layout.groups.empty() ? std::vector<PillLayout::Item>{} : m_layout.groups.front().items) {
            if (const auto* capsule = std::get_if<PillLayout::Capsule>(&item))
                bars |= capsule->rect;
        }
        update(bars.toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    scheduleFrame();
}

bool PillWindow::updateMask()
{
    if (!m_opaque)
        return false;
    // The union of every shape drawn: a region per shape, since one path of overlapping shapes
    // would be filled even-odd and leave their common part out.
    QRegion region;
    const auto add = [&region](const QPainterPath& shape) { region |= QRegion(shape.toFillPolygon().toPolygon()); };
    const bool changing = m_animator.phaseProgress(now()) < 1;
    for (const PillLayout* layout : {&m_layout, changing ? &m_from : nullptr}) {
        if (!layout)
            continue;
        if (layout->surface && layout->surface->look != "none")
            add(PillSurface::shapePath(layout->surface->rect, layout->surface->shape));
        if (layout->backdrop && layout->backdrop->opacity > 0)
            add(NotchShape{layout->backdrop->radius}.path(layout->backdrop->rect));
    }
    // An empty region would lift the mask and show the whole window: keep one corner pixel.
    if (region.isEmpty())
        region = QRegion(0, 0, 1, 1);
    if (region == mask())
        return false;
    // Painting is clipped to the mask: what it newly takes in holds nothing current until the
    // whole window is drawn again.
    setMask(region);
    update();
    return true;
}

std::optional<std::vector<WindowRect>> PillWindow::wantedBlur() const
{
    if (std::holds_alternative<PillModel::Hidden>(m_model.phase()))
        return m_blur;
    const std::string& look = m_model.look();
    // Glass is drawn only where translucent windows are blended (and never in the notch).
    if (!m_model.hasGlassEffects || m_model.notch() || (look != "glass" && look != "clear"))
        return std::nullopt;
    // The shape the surface settles on: a change in progress glides towards it.
    const PillLayout settled = m_view.layout(size(), PillMotion::settled(m_model, now()));
    if (!settled.surface)
        return std::nullopt;
    const double ratio = devicePixelRatioF();
    const QPainterPath shape = QTransform::fromScale(ratio, ratio)
                                   .map(PillSurface::shapePath(settled.surface->rect, settled.surface->shape));
    const QRegion region(shape.toFillPolygon().toPolygon());
    std::vector<WindowRect> rects;
    // A shape that fills the window is the whole window: no list needed.
    if (region == QRegion(QRect(QPoint(0, 0), size() * ratio)))
        return rects;
    for (const QRect& rect : region)
        rects.push_back({rect.x(), rect.y(), rect.width(), rect.height()});
    return rects;
}

void PillWindow::updateBlur()
{
    std::optional<std::vector<WindowRect>> wanted = wantedBlur();
    if (wanted == m_blur)
        return;
    const auto window = std::uint64_t(winId());
    if (wanted)
        m_screens.blurBehind(window, *wanted);
    else
        m_screens.stopBlurBehind(window);
    m_blur = std::move(wanted);
}

void PillWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const double progress = m_animator.phaseProgress(now());
    if (progress < 1)
        m_view.paintChange(painter, m_from, m_layout, progress, m_opaque);
    else
        m_view.paint(painter, m_layout, m_opaque);
}

} // namespace tamblor
