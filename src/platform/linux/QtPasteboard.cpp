/*
 * Reads, writes and counts changes of the X11 clipboard. The count is the heart of it: our own
 * writes raise it directly with m_writing set, so the signal Qt sends during the write is ignored,
 * while other applications' changes reach it through onChanged(). m_holdsOwnWrite remembers that
 * the last content was ours, so that losing the clipboard is counted once. read() takes our own
 * content straight from Qt and hands everything else to a queue, keeping the main thread free.
 */
#include "platform/linux/QtPasteboard.h"

#include "platform/linux/X11ClipboardFormats.h"
#include "platform/linux/X11SelectionReader.h"
#include "support/SerialQueue.h"
#include "support/MainThread.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace tamblor {
namespace {

constexpr const char* gnomeCopiedFiles = "x-special/gnome-copied-files";
constexpr int ownershipRecheckMs = 100;

// Both spellings count as one type, so writeItems() keeps only the first text it meets under
// either.
bool isPlainText(const std::string& type)
{
    return type == Pasteboard::plainTextType || type == "text/plain";
}

QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

} // namespace

// Timers started with `context` are dropped when it is destroyed, so a pending check can't run on
// a destroyed pasteboard.
struct QtPasteboard::Connection {
    QMetaObject::Connection changed;
    QObject context; // owns the delayed ownership checks
};

QtPasteboard::QtPasteboard(Scheduler& scheduler, std::int64_t firstCount)
    : m_changeCount(firstCount)
    , m_connection(std::make_unique<Connection>())
    , m_reader(std::make_shared<X11SelectionReader>())
    , m_readQueue(std::make_unique<SerialQueue>(&scheduler, "tamblor.clipboard"))
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_connection->changed = QObject::connect(clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
        // Qt also signals the X11 mouse selection here, which must not move the count.
        if (mode == QClipboard::Clipboard)
            onChanged();
    });
}

QtPasteboard::~QtPasteboard()
{
    QObject::disconnect(m_connection->changed);
    // A read in progress ends at once (it gives none); the thread is joined.
    m_reader->abandon();
    m_readQueue->shutdown();
}

void QtPasteboard::onChanged()
{
    // Our own writes count once, in writeItems()/clear(); Qt signals them inside the write.
    if (m_writing)
        return;
    // Without a write of ours on the clipboard, or with ownership already lost, the change is
    // certainly someone else's and counts at once.
    if (!m_holdsOwnWrite || !clipboard()->ownsClipboard()) {
        m_holdsOwnWrite = false;
        ++m_changeCount;
        return;
    }
    // While our write is on the clipboard Qt also signals the earlier owner quitting, which
    // changes nothing. But it may also signal another application taking the clipboard before
    // it has noticed losing it: look again once the X events have been handled.
    QTimer::singleShot(ownershipRecheckMs, &m_connection->context, [this] {
        // Both conditions are tested again after the delay. Several checks may be pending, or a
        // later signal may already have counted the loss; the first to clear the flag counts it
        // and the others do nothing. If we have written again meanwhile, we own the clipboard and
        // nothing is counted.
        if (m_holdsOwnWrite && !clipboard()->ownsClipboard()) {
            m_holdsOwnWrite = false;
            ++m_changeCount;
        }
    });
}

Task<std::optional<PasteboardContents>> QtPasteboard::read()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (clipboard()->ownsClipboard()) {
        co_return ownContents();
    }
    // The deadline is fixed before the job is queued, so time spent waiting behind an earlier read
    // uses up the limit too. The job holds its own reference to the reader and doesn't touch this
    // object from the queue's thread.
    const auto deadline = X11SelectionReader::Clock::now() + readLimit;
    // A named job: g++ 12 destroys a temporary lambda inside a co_await expression twice.
    auto job = [reader = m_reader, deadline]() -> std::optional<PasteboardContents> {
        const auto formats = reader->read(deadline, maxTypeSize);
        if (!formats) {
            return std::nullopt;
        }
        return X11ClipboardFormats::contents(*formats, maxTypeSize);
    };
    std::optional<PasteboardContents> contents = co_await m_readQueue->run(std::move(job));
    co_return contents;
}

PasteboardContents QtPasteboard::ownContents() const
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::vector<X11ClipboardFormats::Format> formats;
    if (const QMimeData* data = clipboard()->mimeData(QClipboard::Clipboard)) {
        for (const QString& format : data->formats()) {
            const std::string type = format.toStdString();
            if (!X11ClipboardFormats::isSelectionTarget(type)) {
                formats.push_back({type, data->data(format).toStdString()});
            }
        }
    }
    return X11ClipboardFormats::contents(formats, maxTypeSize);
}

// With m_holdsOwnWrite false, the next change signal counts immediately instead of going through
// the delayed check.
void QtPasteboard::clear()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_writing = true;
    clipboard()->clear(QClipboard::Clipboard);
    m_writing = false;
    m_holdsOwnWrite = false;
    ++m_changeCount;
}

// The clipboard holds a single set of formats, so all items are merged into one. URIs from every
// item are joined; for any other type the first item that has it wins. Qt takes ownership of
// `data` in setMimeData().
void QtPasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    auto* data = new QMimeData;
    std::vector<std::string> uris;
    for (const PasteboardItem& item : items) {
        for (const auto& [type, bytes] : item) {
            if (type == uriListType) {
                const std::vector<std::string> lines = X11ClipboardFormats::uriLines(bytes);
                uris.insert(uris.end(), lines.begin(), lines.end());
            } else if (isPlainText(type)) {
                if (!data->hasText())
                    data->setText(QString::fromStdString(bytes));
            } else if (type != gnomeCopiedFiles && !data->hasFormat(QString::fromStdString(type))) {
                data->setData(QString::fromStdString(type), QByteArray::fromStdString(bytes));
            }
        }
    }
    // The joined URIs are written in two forms. For URIs A and B the list is "A\r\nB\r\n" and the
    // GNOME form is "copy\nA\nB". An incoming GNOME entry is skipped above because it would
    // describe only its own item's files.
    if (!uris.empty()) {
        std::string list;
        std::string copied = "copy";
        for (const std::string& uri : uris) {
            list += uri + "\r\n";
            copied += "\n" + uri;
        }
        data->setData(QString::fromLatin1(uriListType), QByteArray::fromStdString(list));
        data->setData(QString::fromLatin1(gnomeCopiedFiles), QByteArray::fromStdString(copied));
    }
    m_writing = true;
    clipboard()->setMimeData(data, QClipboard::Clipboard);
    m_writing = false;
    m_holdsOwnWrite = true;
    ++m_changeCount;
}

} // namespace tamblor
