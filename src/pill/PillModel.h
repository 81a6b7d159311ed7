#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tamblor {

// How a recording was started: the key held down, or a double tap (ended by another tap).
enum class RecordingMode { hold, handsFree };

// The notch the pill sits in: horizontal centre in global screen points, width, and the screen's
// top inset as its height.
struct NotchGeometry {
    double centerX = 0;
    double width = 0;
    double height = 0;

    bool operator==(const NotchGeometry&) const = default;
};

// The pill's observable state: what it shows and the recording details its views draw. One
// instance, owned by the pill window controller; the dictation controller and the shell write the
// fields they own. Main thread only. Every setter that changes a value tells the observers.
class PillModel final {
public:
    struct Listening {
        RecordingMode mode = RecordingMode::hold;
        bool operator==(const Listening&) const = default;
    };
    struct Message {
        std::string text;
        bool isError = false;
        bool operator==(const Message&) const = default;
    };
    struct Notice {
        std::string text;
        std::string icon; // symbol name, drawn green
        bool operator==(const Notice&) const = default;
    };
    struct Compare {
        std::string title;
        std::string icon;
        std::string before;
        std::string after;
        bool operator==(const Compare&) const = default;
    };
    struct Hidden {
        bool operator==(const Hidden&) const = default;
    };
    struct Transcribing {
        // The text is ready and waits for another window to let go of the keyboard.
        bool waitingForKeyboard = false;
        // The text is ready and waits for the release of this key of the program's own, held down
        // ("Right Alt"); empty when it doesn't.
        std::string waitingForKey;
        bool operator==(const Transcribing&) const = default;
    };
    // Two phases are equal when their case and every value are equal.
    using Phase = std::variant<Hidden, Listening, Message, Notice, Compare, Transcribing>;

    static constexpr std::size_t levelCount = 14;
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    PillModel() = default;
    PillModel(const PillModel&) = delete;
    PillModel& operator=(const PillModel&) = delete;

    // Observers run after every change, on the main thread. Returns an id for unobserve().
    int observe(std::function<void()> onChange);
    void unobserve(int id);

    const Phase& phase() const { return m_phase; }
    void setPhase(Phase phase);

    // The last 14 input levels (0…1), oldest first.
    const std::array<float, levelCount>& levels() const { return m_levels; }
    // Drops the oldest level and appends this one.
    void push(float level);
    void resetLevels();
    // A fresh recording starts with a clean pill: no levels, time, mute, send mark, copied
    // items or live words from the last one.
    void resetForRecording();

    double elapsed() const { return m_elapsed; }
    void setElapsed(double seconds);
    double limit() const { return m_limit; }
    void setLimit(double seconds);
    bool isNote() const { return m_isNote; }
    void setIsNote(bool value);
    bool isAppending() const { return m_isAppending; }
    void setIsAppending(bool value);
    bool isEdit() const { return m_isEdit; }
    void setIsEdit(bool value);
    const std::optional<std::string>& detail() const { return m_detail; }
    void setDetail(std::optional<std::string> value);
    bool isMuted() const { return m_isMuted; }
    void setIsMuted(bool value);
    bool sendArmed() const { return m_sendArmed; }
    void setSendArmed(bool value);
    int copiedCount() const { return m_copiedCount; }
    void setCopiedCount(int value);
    const std::vector<std::string>& liveWords() const { return m_liveWords; }
    void setLiveWords(std::vector<std::string> words);
    // Every live word known so far; liveWords catches up with it word by word. Not observed.
    std::vector<std::string> liveTarget;
    const std::string& look() const { return m_look; }
    void setLook(std::string look);
    const std::optional<NotchGeometry>& notch() const { return m_notch; }
    void setNotch(std::optional<NotchGeometry> notch);
    Size notchShape() const { return m_notchShape; }
    void setNotchShape(Size size);

    // Whether the pill can be drawn as glass: a compositing manager blends its window with what
    // lies beneath. The window controller sets it at every show; without it "glass" and "clear"
    // draw the classic surface.
    bool hasGlassEffects = false;

    // Listening (either mode), not muted, with live words: the wide live-words layout.
    bool showsLive() const;
    // The "clear" look on a desktop with glass effects and not in the notch: text in the primary
    // label colour instead of white.
    bool isClear() const;
    // "glass" or "clear" on a desktop with glass effects and not in the notch: the newest live word
    // as a coloured chip.
    bool usesChip() const;

    static bool isListening(const Phase& phase) { return std::holds_alternative<Listening>(phase); }

private:
    template <typename T>
    void assign(T& field, T value);
    void changed();

    Phase m_phase = Hidden{};
    std::array<float, levelCount> m_levels{};
    double m_elapsed = 0;
    double m_limit = 300;
    bool m_isNote = false;
    bool m_isAppending = false;
    bool m_isEdit = false;
    std::optional<std::string> m_detail;
    bool m_isMuted = false;
    bool m_sendArmed = false;
    int m_copiedCount = 0;
    std::vector<std::string> m_liveWords;
    std::string m_look = "classic";
    std::optional<NotchGeometry> m_notch;
    Size m_notchShape;
    std::vector<std::pair<int, std::function<void()>>> m_observers;
    int m_nextObserver = 1;
};

} // namespace tamblor
