#pragma once

#include <filesystem>
#include <ostream>

namespace tamblor {

// Developer previews drawn offscreen into PNG files: the pill in its typical states, alone and in
// the notch under a menu bar. Each image is drawn into memory at two pixels per point and never
// shown; nothing is read from or written to the user's stores.
namespace PanelPreview {

// Whether TAMBLOR_RENDER_WEBSITE is exactly "1" (read once).
bool forWebsite();

// Writes the images into the folder (created with its parents) and prints the path of each file
// written, or "Couldn't write <path>: <reason>". Returns 0, or 1 when a file could not be written.
int render(const std::filesystem::path& folder, std::ostream& out);

// The demonstration level pattern: level k = |sin(0.9 k)| · 0.5 + 0.25.
float level(int k);

} // namespace PanelPreview
} // namespace tamblor
