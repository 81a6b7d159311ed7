/*
 * Presents a chip flow to assistive technology as a container of push buttons that have no QObject
 * of their own. Qt reaches the container through the installed factory, and the container asks the
 * flow for a chip's interface by index. Such an interface stores just a guarded pointer to the
 * flow and that index, so text, geometry and focus are read from the flow at the time of each
 * call.
 */
#include "panel/kit/ChipFlowAccessible.h"

#include "panel/kit/ChipFlow.h"

#include <QPointer>
#include <QWindow>

namespace tamblor {

namespace {

class ChipAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ChipAccessible(ChipFlow* flow, int index)
        : m_flow(flow)
        , m_index(index)
    {
    }

    int index() const { return m_index; }
    const ChipFlow* flow() const { return m_flow; }

    // QPointer turns null when the flow is destroyed, and an index past the last chip fails too.
    // The methods that read chip data test this first, since texts()[m_index] needs an index
    // within range.
    bool isValid() const override { return m_flow && m_index < m_flow->count(); }
    QObject* object() const override { return nullptr; }
    // Null as well while the top-level widget has no native window yet.
    QWindow* window() const override { return m_flow ? m_flow->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_flow.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name)
            return QStringLiteral("Remove ") + m_flow->texts()[m_index];
        if (kind == QAccessible::Description)
            return ChipFlow::tr("Remove");
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // The target is the chip's remove button, not the whole chip. removeRect() is in the
        // flow's coordinates, while accessibility rectangles are in screen coordinates.
        const QRect remove = m_flow->removeRect(m_index);
        return {m_flow->mapToGlobal(remove.topLeft()), remove.size()};
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.focused = m_flow->focusedChip() == m_index;
        if (!m_flow->isVisible())
            state.invisible = true;
        // Any overlap with the visible region counts as on screen, so a half-scrolled button is
        // not marked. A hidden flow has an empty visible region and thus reports both invisible
        // and offscreen.
        if (!m_flow->visibleRegion().intersects(m_flow->removeRect(m_index)))
            state.offscreen = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The action interface is a second base class at its own address, so the pointer must be
        // cast to that base before it becomes void*.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        if (name == setFocusAction()) {
            m_flow->focusChip(m_index);
            return;
        }
        if (name != pressAction())
            return;
        // Pressed after this call returns, as Qt's own buttons are: removing the chip drops this
        // interface. Only the chip that was asked for is removed.
        const QPointer<ChipFlow> flow = m_flow;
        const int index = m_index;
        const QString text = m_flow->texts()[index];
        // The flow is the context object, so Qt drops the queued call if the flow dies first. The
        // lambda checks the text again: with chips a, b, c and a press on index 1, if b has gone
        // by then, index 1 reads c, the texts differ and nothing is removed. The count is compared
        // first to keep the lookup within range.
        QMetaObject::invokeMethod(
            flow.data(),
            [flow, index, text] {
                if (flow && index < flow->count() && flow->texts()[index] == text)
                    flow->clickRemove(index);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<ChipFlow> m_flow;
    int m_index;
};

// Qt passes an object's class name and then its base class names until a factory answers, so null
// here lets other factories and Qt's own take their turn. Qt takes ownership of the returned
// interface.
QAccessibleInterface* chipFlowFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String(ChipFlow::staticMetaObject.className())) {
        if (auto* flow = qobject_cast<ChipFlow*>(object))
            return new ChipFlowAccessible(flow);
    }
    return nullptr;
}

} // namespace

ChipFlowAccessible::ChipFlowAccessible(ChipFlow* flow)
    : QAccessibleWidget(flow)
{
}

void ChipFlowAccessible::install()
{
    // A local static is initialised once, so repeated calls don't register the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(chipFlowFactory);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface* ChipFlowAccessible::makeChip(ChipFlow* flow, int index)
{
    return new ChipAccessible(flow, index);
}

ChipFlow* ChipFlowAccessible::flow() const
{
    // Valid because the constructor accepts nothing but a ChipFlow.
    return static_cast<ChipFlow*>(widget());
}

int ChipFlowAccessible::childCount() const
{
    return flow()->count();
}

QAccessibleInterface* ChipFlowAccessible::child(int index) const
{
    // The index goes through unchecked, including what removeButtonAt() and focusedChip() return,
    // so accessibleChip() decides what an index without a chip yields.
    return flow()->accessibleChip(index);
}

int ChipFlowAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* chip = dynamic_cast<const ChipAccessible*>(child);
    // A null or foreign interface fails the cast; a chip of another flow or one past the end is
    // also answered with -1.
    return chip && chip->flow() == flow() && chip->isValid() ? chip->index() : -1;
}

QAccessibleInterface* ChipFlowAccessible::childAt(int x, int y) const
{
    return child(flow()->removeButtonAt(flow()->mapFromGlobal(QPoint(x, y))));
}

QAccessibleInterface* ChipFlowAccessible::focusChild() const
{
    return child(flow()->focusedChip());
}

} // namespace tamblor
