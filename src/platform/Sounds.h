#pragma once

#include <optional>
#include <string>

namespace tamblor {

// The program's own short sounds: "Tink" when a recording starts, "Pop" when it ends. Each play
// is a sound of its own, so a second Tink while the first still plays is heard too.
class Sounds {
public:
    virtual ~Sounds() = default;

    // Starts the named sound at `volume` (0 silent … 1 full) and returns once it has started:
    // none, or why nothing plays ("no sound server (…)", "Tink.wav not found"). May block while
    // the sound server answers: never call it on the main thread.
    virtual std::optional<std::string> play(const std::string& name, float volume) = 0;
};

} // namespace tamblor
