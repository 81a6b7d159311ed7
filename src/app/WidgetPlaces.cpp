/*
 * Writes a text file listing where the named, visible widgets inside the program's windows are on
 * screen, one tab-separated line each. follow() attaches a Follower to a window when the
 * environment variable names a file; each update request of that window then queues writePlaces,
 * which goes through all visible top-level windows again and replaces the file. Without the
 * variable no filter is installed and nothing is written.
 */
#include "app/WidgetPlaces.h"

#include "notes/views/NoteTextView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

namespace tamblor::WidgetPlaces {

namespace {

const QString& placesFile()
{
    // Read once, at the first call; a later change of the variable isn't noticed.
    static const QString file = qEnvironmentVariable("TAMBLOR_DEBUG_WIDGET_PLACES");
    return file;
}

QString shownText(const QWidget& widget)
{
    if (!widget.accessibleName().isEmpty())
        return widget.accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    // Text typed into a field that masks its input is left out.
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget))
        return field->echoMode() == QLineEdit::Normal ? field->text() : QString();
    if (const auto* editor = qobject_cast<const QPlainTextEdit*>(&widget))
        return editor->toPlainText();
    if (const auto* note = qobject_cast<const NoteTextView*>(&widget))
        return note->text();
    return {};
}

QByteArray linesOf(const QWidget& window)
{
    QByteArray lines;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty() || !widget->isVisible())
            continue;
        const QRect place(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        // "-" means the widget can't be checked, as opposed to 1 or 0.
        QString checked = QStringLiteral("-");
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && button->isCheckable())
            checked = button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        QString text = shownText(*widget);
        // Tabs and newlines separate fields and lines, so they can't stay in the text.
        text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
        // A focused, uncheckable button named "ok" with the text "Save", 80 by 24 at 10, 20, gives
        // the fields ok, 10, 20, 80, 24, -, Save, 1.
        lines += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                     .arg(widget->objectName())
                     .arg(place.x())
                     .arg(place.y())
                     .arg(place.width())
                     .arg(place.height())
                     .arg(checked, text, widget->hasFocus() ? QStringLiteral("1") : QStringLiteral("0"))
                     .toUtf8();
    }
    return lines;
}

// Every window of the program on screen, so that one window's repaint doesn't hide another's.
void writePlaces()
{
    QByteArray lines;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            lines += linesOf(*window);
    }
    // QSaveFile replaces the old file only at commit, so a reader never meets a half-written list.
    QSaveFile out(placesFile());
    if (out.open(QIODevice::WriteOnly)) {
        out.write(lines);
        out.commit();
    }
}

class Follower final : public QObject {
public:
    explicit Follower(QWidget& window)
        : QObject(&window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Written once the repaint is done, with the places it laid out.
        if (watched == parent() && event->type() == QEvent::UpdateRequest)
            QTimer::singleShot(0, this, [] { writePlaces(); });
        // The event is only watched: false lets the window handle it.
        return false;
    }
};

} // namespace

void follow(QWidget& window)
{
    // The window is the Follower's parent and deletes it.
    if (!placesFile().isEmpty())
        new Follower(window);
}

} // namespace tamblor::WidgetPlaces
