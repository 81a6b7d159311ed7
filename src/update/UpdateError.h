#pragma once

#include "support/Error.h"

#include <string>

namespace tamblor {

// A failure the self-updater finds itself. Its description is a short lower-case sentence ending
// in a full stop, shown after "Couldn't update: ". Failures of the system (network, files,
// processes, the archive reader) keep their own descriptions.
class UpdateError final : public Error {
public:
    // Why a download doesn't match what its developer signed, shown as its number.
    enum class Mismatch {
        badSignature = 1, // MANIFEST.sig doesn't verify MANIFEST with the built-in key
        missingFile = 2, // a file named in MANIFEST isn't there
        changedFile = 3, // a file's content differs from its SHA-256 in MANIFEST
        changedMode = 4, // a file's mode differs from MANIFEST
        unlistedEntry = 5, // a file or folder that MANIFEST doesn't account for
        notRegular = 6, // a symbolic link, device, FIFO or socket
        hardLink = 7,
        specialBits = 8, // setuid, setgid or sticky
        unsafeName = 9, // an absolute name, a "." or ".." part, an empty part
        duplicateEntry = 10, // the same name twice
        unaccountedData = 11, // more of the archive than the files MANIFEST lists can fill
    };

    explicit UpdateError(const std::string& message)
        : Error(message)
    {
    }
    std::string message() const { return description(); }

    static UpdateError noApp() { return UpdateError("there's no app in the download."); }
    static UpdateError cannotCheckSignature() { return UpdateError("couldn't check the download's signature."); }
    static UpdateError notSigned(Mismatch why)
    {
        return UpdateError(
            "the download isn't signed by Tamblor's developer (" + std::to_string(static_cast<int>(why)) + ").");
    }
    // The program's start and parts don't carry one build's identity (the program wouldn't start).
    static UpdateError partsOfTwoBuilds() { return UpdateError("the download's program files aren't of one build."); }
    static UpdateError wrongVersion(const std::string& found, const std::string& expected)
    {
        return UpdateError("the download is version " + found + ", not " + expected + ".");
    }
};

} // namespace tamblor
