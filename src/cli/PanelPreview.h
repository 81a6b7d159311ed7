#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

class QWidget;

namespace tamblor {

// Developer previews drawn offscreen into PNG files: every panel page in the light and the dark
// appearance, the Notes window, and the pill in its typical states, alone and in the notch under a
// menu bar. Each image is drawn into memory at two pixels per point and never shown, filled with
// demonstration data in memory: the user's history, inbox, dictionary and keyring are never read or
// written, and nothing goes to the network (the OpenRouter catalogue comes from its cache file).
namespace PanelPreview {

// Whether TAMBLOR_RENDER_WEBSITE is exactly "1" (read once).
bool forWebsite();
// Whether a value of TAMBLOR_RENDER_WEBSITE asks for website mode: exactly "1" (null: unset).
bool isWebsiteValue(const char* value);

// Writes the images into the folder (created with its parents) and prints the path of each file
// written, or "Couldn't write <path>: <reason>". Returns 0, or 1 when a file could not be written.
// Website mode draws every page twice (popover height, then full length) and the Notes window on
// its note's original and on two of its outputs.
int render(const std::filesystem::path& folder, std::ostream& out);
// `inspect` sees each panel page and Notes window as it is drawn, laid out at its size, with the
// name of its file (the pills are drawn without widgets).
using Inspect = std::function<void(const std::string& file, QWidget& view)>;
int render(const std::filesystem::path& folder, std::ostream& out, bool website, const Inspect& inspect = {});

// Shows the panel in the real popover beside a small window, self-sizing (fixed false) or at the
// fixed panel size, lets it settle for 0.6 s and prints one line of the sizes the popover, the
// panel and its window settled on. Needs a display.
void probePopover(bool fixed, std::ostream& out);

// The demonstration level pattern: level k = |sin(0.9 k)| · 0.5 + 0.25.
float level(int k);

} // namespace PanelPreview
} // namespace tamblor
