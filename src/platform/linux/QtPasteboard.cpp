#include "platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace tamblor {
namespace {

constexpr const char* gnomeCopiedFiles = "x-special/gnome-copied-files";
constexpr int ownershipRecheckMs = 100;

bool isPlainText(const std::string& type)
{
    return type == Pasteboard::plainTextType || type == "text/plain";
}

// X11's own targets (TARGETS, TIMESTAMP, MULTIPLE, SAVE_TARGETS...) that Qt passes through as
// formats: not content.
bool isSelectionTarget(const QString& format)
{
    return !format.contains(QLatin1Char('/')) && std::all_of(format.begin(), format.end(), [](QChar c) {
        return c.isUpper() || c.isDigit() || c == QLatin1Char('_');
    });
}

QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

std::vector<std::string> uriLines(const std::string& list)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.front() != '#')
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace

struct QtPasteboard::Connection {
    QMetaObject::Connection changed;
    QObject context; // owns the delayed ownership checks
};

QtPasteboard::QtPasteboard()
    : m_connection(std::make_unique<Connection>())
{
    m_connection->changed = QObject::connect(clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            onChanged();
    });
}

QtPasteboard::~QtPasteboard()
{
    QObject::disconnect(m_connection->changed);
}

void QtPasteboard::onChanged()
{
    // Our own writes count once, in writeItems()/clear(); Qt signals them inside the write.
    if (m_writing)
        return;
    if (!m_holdsOwnWrite || !clipboard()->ownsClipboard()) {
        m_holdsOwnWrite = false;
        ++m_changeCount;
        return;
    }
    // While our write is on the clipboard Qt also signals the earlier owner quitting, which
    // changes nothing. But it may also signal another application taking the clipboard before
    // it has noticed losing it: look again once the X events have been handled.
    QTimer::singleShot(ownershipRecheckMs, &m_connection->context, [this] {
        if (m_holdsOwnWrite && !clipboard()->ownsClipboard()) {
            m_holdsOwnWrite = false;
            ++m_changeCount;
        }
    });
}

const QMimeData* QtPasteboard::current() const
{
    return clipboard()->mimeData(QClipboard::Clipboard);
}

std::vector<std::string> QtPasteboard::types()
{
    std::vector<std::string> all;
    if (const QMimeData* data = current()) {
        for (const QString& format : data->formats()) {
            if (!isSelectionTarget(format))
                all.push_back(format.toStdString());
        }
    }
    return all;
}

std::optional<std::string> QtPasteboard::string()
{
    const QMimeData* data = current();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text().toStdString();
}

std::vector<std::string> QtPasteboard::fileUrls()
{
    std::vector<std::string> urls;
    if (const QMimeData* data = current()) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile())
                urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
        }
    }
    return urls;
}

std::vector<PasteboardItem> QtPasteboard::items()
{
    const QMimeData* data = current();
    if (!data)
        return {};
    // A file copy lists one item per file.
    const std::vector<std::string> files = fileUrls();
    if (!files.empty()) {
        std::vector<PasteboardItem> perFile;
        for (const std::string& url : files)
            perFile.push_back({{uriListType, url + "\r\n"}});
        return perFile;
    }
    PasteboardItem item;
    for (const QString& format : data->formats()) {
        if (isSelectionTarget(format))
            continue;
        const QByteArray bytes = data->data(format);
        if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) > maxTypeSize)
            continue;
        item[format.toStdString()] = bytes.toStdString();
    }
    if (item.empty())
        return {};
    return {std::move(item)};
}

void QtPasteboard::clear()
{
    m_writing = true;
    clipboard()->clear(QClipboard::Clipboard);
    m_writing = false;
    m_holdsOwnWrite = false;
    ++m_changeCount;
}

void QtPasteboard::writeItems(const std::vector<PasteboardItem>& items)
{
    auto* data = new QMimeData;
    std::vector<std::string> uris;
    for (const PasteboardItem& item : items) {
        for (const auto& [type, bytes] : item) {
            if (type == uriListType) {
                const std::vector<std::string> lines = uriLines(bytes);
                uris.insert(uris.end(), lines.begin(), lines.end());
            } else if (isPlainText(type)) {
                if (!data->hasText())
                    data->setText(QString::fromStdString(bytes));
            } else if (type != gnomeCopiedFiles && !data->hasFormat(QString::fromStdString(type))) {
                data->setData(QString::fromStdString(type), QByteArray::fromStdString(bytes));
            }
        }
    }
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
