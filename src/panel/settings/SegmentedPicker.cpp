/*
 * Builds a row of checkable buttons and keeps their checked state equal to a value held elsewhere.
 * m_options and m_segments run in parallel: index i is the same choice in both. A click goes to
 * choose, which hands a new id to the change callback; refresh then sets every segment from the
 * value callback, so the display follows the owner's answer and not the click.
 */
#include "panel/settings/SegmentedPicker.h"

#include "panel/Design.h"
#include "panel/kit/QtStrings.h"
#include "panel/settings/SettingBinding.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace tamblor {

SegmentedPicker::SegmentedPicker(std::vector<Option> options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        auto* segment = new QPushButton(literalTitle(QString::fromStdString(m_options[i].title)));
        segment->setObjectName(QString::fromStdString(m_options[i].id));
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setFont(Design::font(11));
        // Equal shares of the row whatever the titles need: five styles must fit the 360-point panel.
        segment->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        segment->setMinimumWidth(0);
        connect(segment, &QPushButton::clicked, this, [this, i] { choose(int(i)); });
        row->addWidget(segment);
        m_segments.push_back(segment);
    }
}

void SegmentedPicker::bind(std::function<std::string()> value, std::function<void(const std::string&)> change)
{
    m_value = std::move(value);
    m_change = std::move(change);
    refresh();
}

void SegmentedPicker::refresh()
{
    const std::string value = m_value ? m_value() : current();
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        // setChecked emits toggled, which the blocker holds back. A value that matches no id
        // leaves every segment unchecked.
        const QSignalBlocker quiet(m_segments[i]);
        m_segments[i]->setChecked(m_options[i].id == value);
    }
}

std::string SegmentedPicker::current() const
{
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i]->isChecked())
            return m_options[i].id;
    }
    return {};
}

QPushButton* SegmentedPicker::segment(const std::string& id) const
{
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        if (m_options[i].id == id)
            return m_segments[i];
    }
    return nullptr;
}

void SegmentedPicker::choose(int index)
{
    const std::string id = m_options[std::size_t(index)].id;
    // The change callback may lead to this picker being deleted, so the guard is tested before
    // members are used again. The refresh is needed even when the id is the current one: the click
    // has just unchecked that segment, and this checks it again.
    QPointer<SegmentedPicker> guard(this);
    if (m_value && m_value() != id && m_change)
        m_change(id);
    if (guard)
        refresh();
}

} // namespace tamblor
