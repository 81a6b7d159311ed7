/*
 * Reads the clipboard from the program that owns it, within a deadline. read() opens the
 * connection on first use and hands over to a Transfer, whose run() asks for the list of targets,
 * lets X11ClipboardFormats pick the wanted ones and converts them one after another. Every answer
 * is awaited in waitFor(), and one that does not come ends the whole read with none. abandon()
 * ends such a wait early through a flag and a wake signal.
 */
#include "platform/linux/X11SelectionReader.h"

#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include <poll.h>

namespace tamblor {

// The order of the first two members matters: display is initialised from connection.
struct X11SelectionReader::Connection {
    X11ErrorTrap::Connection connection = X11ErrorTrap::open();
    Display* display = connection.get();
    Atom clipboard = 0;
    Atom targets = 0;
    Atom incr = 0;
    Atom property = 0;
};

// One read: a window of its own (answers meant for an earlier, abandoned read never match),
// the deadline, and the waits for the owner.
class X11SelectionReader::Transfer final {
public:
    Transfer(const Connection& connection,
        const WakeSignal& wake,
        const std::atomic<bool>& abandoned,
        Clock::time_point deadline,
        std::size_t maxSize)
        : m_c(connection)
        , m_display(connection.display)
        , m_wake(wake)
        , m_abandoned(abandoned)
        , m_deadline(deadline)
        , m_maxSize(maxSize)
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        // Needed for the PropertyNotify events that announce INCR chunks, and selected before any
        // request so that none is missed. SelectionNotify arrives without being selected.
        XSelectInput(m_display, m_window, PropertyChangeMask);
    }

    ~Transfer()
    {
        XDestroyWindow(m_display, m_window);
        X11ErrorTrap::take(m_display);
        // The connection outlives this read, so late events for the destroyed window are thrown
        // away here instead of piling up for the next one.
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    std::optional<std::vector<X11ClipboardFormats::Format>> run()
    {
        // The size limit is for clipboard contents, not for the list of targets.
        const auto offered = convert(m_c.targets, SIZE_MAX);
        if (!offered) {
            return std::nullopt;
        }
        std::vector<X11ClipboardFormats::Format> formats;
        if (!offered->data || offered->format != 32) {
            return formats; // the owner lists nothing it would give
        }
        // Format 32 comes as longs.
        std::vector<long> atoms(offered->data->size() / sizeof(long));
        // Copied rather than cast, as the string holds plain bytes and no long objects. With
        // 8-byte longs, 80 bytes make 10 atoms.
        std::memcpy(atoms.data(), offered->data->data(), atoms.size() * sizeof(long));
        std::vector<Atom> list(atoms.begin(), atoms.end());
        // Atom 0 is no valid atom and would make XGetAtomNames fail for the whole list.
        std::erase(list, Atom(0));
        std::vector<std::string> names;
        if (!list.empty()) {
            std::vector<char*> raw(list.size(), nullptr);
            if (XGetAtomNames(m_display, list.data(), static_cast<int>(list.size()), raw.data())) {
                for (char* name : raw) {
                    names.emplace_back(name);
                    XFree(name);
                }
            }
        }
        for (const auto& wanted : X11ClipboardFormats::wanted(names)) {
            const auto read = convert(XInternAtom(m_display, wanted.target.c_str(), False), m_maxSize);
            // A missing answer gives up the formats already read too, so the caller never takes a
            // partial list for a complete one. A refusal does not end up here: it comes back as a
            // Property without data.
            if (!read) {
                return std::nullopt;
            }
            std::optional<std::string> data;
            if (read->data) {
                // Decoded by the type the owner actually delivered, which may differ from the
                // target asked for.
                data = X11ClipboardFormats::decode(atomName(read->type), std::move(*read->data));
            }
            // Listed even without data, so a format that was refused or too big stays visible to
            // the caller.
            formats.push_back({wanted.type, std::move(data)});
        }
        return formats;
    }

private:
    struct Property {
        Atom type = 0;
        int format = 0;
        std::optional<std::string> data;
    };

    // Asks the owner for a target; none when it did not answer in time.
    std::optional<Property> convert(Atom target, std::size_t maxSize)
    {
        // Every request uses the same property on the same window, so the next one may start only
        // when the last has been answered and its property read.
        XConvertSelection(m_display, m_c.clipboard, target, m_c.property, m_window, CurrentTime);
        XFlush(m_display);
        XEvent event;
        const bool answered = waitFor(event, [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == m_window && e.xselection.target == target;
        });
        if (!answered) {
            return std::nullopt;
        }
        if (event.xselection.property == None) {
            return Property{}; // refused
        }
        auto property = take(maxSize);
        // take() has already deleted the INCR marker, which is the owner's signal to begin, so the
        // chunks can be awaited right away.
        if (property.type != m_c.incr) {
            return property;
        }
        return takeIncrementally(maxSize);
    }

    // Reads and deletes the property; its data is left out when bigger than maxSize.
    Property take(std::size_t maxSize)
    {
        Property property;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* bytes = nullptr;
        // Asks for zero bytes: this only yields the type and, in after, the full size, so that an
        // oversized property is never fetched.
        if (XGetWindowProperty(m_display, m_window, m_c.property, 0, 0, False, AnyPropertyType, &property.type,
                &property.format, &count, &after, &bytes)
            != Success) {
            return property;
        }
        XFree(bytes);
        bytes = nullptr;
        if (property.type == m_c.incr || after > maxSize) {
            // INCR: deleting the property asks the owner for the first chunk.
            XDeleteProperty(m_display, m_window, m_c.property);
            XFlush(m_display);
            return property;
        }
        // The length counts 4-byte units, rounded up: 10 bytes need 3. It must reach the end,
        // because the server deletes the property on reading only when nothing remains.
        const long length = static_cast<long>(std::min<unsigned long>((after + 3) / 4, LONG_MAX));
        if (XGetWindowProperty(m_display, m_window, m_c.property, 0, length, True, AnyPropertyType, &property.type,
                &property.format, &count, &after, &bytes)
            != Success) {
            return property;
        }
        // Xlib stores format 32 items as longs and format 16 items as shorts, and count is in
        // items: 3 items of format 32 fill 24 bytes where a long has 8.
        const std::size_t unit = property.format == 32 ? sizeof(long) : property.format == 16 ? sizeof(short) : 1;
        property.data = std::string(reinterpret_cast<const char*>(bytes), count * unit);
        XFree(bytes);
        return property;
    }

    // The INCR protocol: the owner writes chunks into the property, each after we deleted the
    // one before, and ends with an empty one. Too much data is read to the end and dropped.
    std::optional<Property> takeIncrementally(std::size_t maxSize)
    {
        Property whole;
        // Starts as present but empty, so a transfer that ends at once gives empty data and not a
        // refusal.
        whole.data = std::string();
        bool tooBig = false;
        while (true) {
            XEvent event;
            const bool written = waitFor(event, [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == m_window && e.xproperty.atom == m_c.property
                    && e.xproperty.state == PropertyNewValue;
            });
            if (!written) {
                return std::nullopt;
            }
            // Taken without a limit, because a chunk left out for its size would have no data and
            // pass for the end of the transfer.
            Property chunk = take(SIZE_MAX);
            if (!chunk.data || chunk.data->empty()) {
                break;
            }
            whole.type = chunk.type;
            whole.format = chunk.format;
            // Past the limit the chunks are still read and deleted, so the owner can finish, but
            // no longer kept: memory stays within maxSize plus one chunk.
            if (!tooBig) {
                whole.data->append(*chunk.data);
                tooBig = whole.data->size() > maxSize;
            }
        }
        if (tooBig) {
            whole.data.reset();
        }
        return whole;
    }

    std::string atomName(Atom atom) const
    {
        if (atom == 0) {
            return {};
        }
        char* name = XGetAtomName(m_display, atom);
        std::string result = name ? name : "";
        XFree(name);
        return result;
    }

    // Reads events until one matches; false at the deadline or when the read is abandoned.
    bool waitFor(XEvent& event, const std::function<bool(const XEvent&)>& matches)
    {
        const int fd = ConnectionNumber(m_display);
        while (true) {
            // Xlib's own queue is emptied before polling, since events already read from the
            // socket would not wake poll(). It also means that an answer already here counts even
            // when the deadline has just passed.
            while (XPending(m_display) > 0) {
                XNextEvent(m_display, &event);
                if (matches(event)) {
                    return true;
                }
            }
            // Rounded up so that a remaining 0.4 ms polls for 1 ms; rounded down it would be 0 and
            // end the wait early. The deadline is shared by all the waits of one read.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
            if (m_abandoned || left <= 0) {
                return false;
            }
            // The second descriptor lets abandon() interrupt the wait from another thread. What
            // poll() returns does not matter, as the loop checks events, flag and time again.
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(std::min<long long>(left, INT_MAX)));
        }
    }

    const Connection& m_c;
    Display* m_display;
    const WakeSignal& m_wake;
    const std::atomic<bool>& m_abandoned;
    Clock::time_point m_deadline;
    std::size_t m_maxSize;
    Window m_window = 0;
};

X11SelectionReader::X11SelectionReader() = default;

// Defined here because Connection is a complete type only in this file, and destroying it needs
// that.
X11SelectionReader::~X11SelectionReader() = default;

bool X11SelectionReader::open()
{
    // A failed attempt is remembered as well: the Connection stays with a null display, and later
    // calls return false without trying again.
    if (m_connection) {
        return m_connection->display != nullptr;
    }
    m_connection = std::make_unique<Connection>();
    Display* display = m_connection->display;
    if (!display) {
        return false;
    }
    m_connection->clipboard = XInternAtom(display, "CLIPBOARD", False);
    m_connection->targets = XInternAtom(display, "TARGETS", False);
    m_connection->incr = XInternAtom(display, "INCR", False);
    m_connection->property = XInternAtom(display, "TAMBLOR_SELECTION", False);
    return true;
}

std::optional<std::vector<X11ClipboardFormats::Format>> X11SelectionReader::read(Clock::time_point deadline,
    std::size_t maxSize)
{
    if (m_abandoned || !open()) {
        return std::nullopt;
    }
    // With no owner the clipboard is empty, which is an answer: an empty list, unlike the none of
    // a failed read.
    if (XGetSelectionOwner(m_connection->display, m_connection->clipboard) == None) {
        return std::vector<X11ClipboardFormats::Format>{};
    }
    Transfer transfer(*m_connection, m_wake, m_abandoned, deadline, maxSize);
    return transfer.run();
}

void X11SelectionReader::abandon()
{
    // Set before the wake signal, so a wait that wakes up finds it. read() checks it too, so a
    // read started afterwards returns none at once.
    m_abandoned = true;
    m_wake.notify();
}

} // namespace tamblor
