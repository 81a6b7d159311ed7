/*
 * Holds the notes view in a top-level window and passes its frame to the application's callback.
 * open() shows the window and brings it forward; moves and resizes go through reportFrame(), which
 * stays silent until the first show() has returned and whenever the window is hidden.
 */
#include "notes/views/NotesWindow.h"

#include "notes/views/NotesWindowView.h"
#include "panel/Design.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace tamblor {

NotesWindow::NotesWindow(PanelModel& model, Inbox& inbox, Scheduler& scheduler, Setup setup, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_setup(std::move(setup))
{
    setObjectName(QStringLiteral("notesWindow"));
    setWindowTitle(m_setup.title);
    Design::apply(*this, Design::systemAppearance());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new NotesWindowView(model, inbox, scheduler);
    layout->addWidget(m_view);
    setMinimumSize(NotesWindowView::minimumWidth, NotesWindowView::minimumHeight);
    if (m_setup.savedFrame && m_setup.savedFrame->width() > 0 && m_setup.savedFrame->height() > 0) {
        setGeometry(*m_setup.savedFrame);
    } else {
        // The minimum set above must already be in place: a first size of 600 × 700 opens as 760 ×
        // 700.
        resize(m_setup.firstSize.expandedTo(minimumSize()));
    }
}

void NotesWindow::open()
{
    show();
    // Set after show(), as the move and resize events sent within the first show would otherwise
    // be reported as the user's.
    m_placed = true;
    if (m_setup.activate) {
        m_setup.activate(*this);
    } else {
        raise();
        activateWindow();
    }
}

bool NotesWindow::isVisibleAndActive() const
{
    return isVisible() && isActiveWindow();
}

void NotesWindow::closeEvent(QCloseEvent* event)
{
    // Kept for the life of the process: closing only hides it.
    event->ignore();
    hide();
}

void NotesWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    reportFrame();
}

void NotesWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    reportFrame();
}

void NotesWindow::reportFrame()
{
    if (m_placed && isVisible() && m_setup.saveFrame)
        m_setup.saveFrame(geometry());
}

} // namespace tamblor
