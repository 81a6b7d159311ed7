#pragma once

struct _XDisplay;

namespace tamblor::testing {

// An X client that takes the CLIPBOARD and then never answers anyone who asks for it, as a hung
// application would: it reads none of its events. Destroying it closes its connection, which
// gives the clipboard up.
class SilentClipboardOwner final {
public:
    SilentClipboardOwner();
    ~SilentClipboardOwner();
    SilentClipboardOwner(const SilentClipboardOwner&) = delete;
    SilentClipboardOwner& operator=(const SilentClipboardOwner&) = delete;

    bool ownsClipboard() const;

private:
    _XDisplay* m_display;
    unsigned long m_window = 0;
};

} // namespace tamblor::testing
