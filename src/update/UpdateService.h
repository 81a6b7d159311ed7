#pragma once

#include "support/HttpClient.h"

#include <string>

namespace tamblor {

// Where updates come from and who signs them: build settings (TAMBLOR_UPDATE_DOMAIN and
// TAMBLOR_UPDATE_PUBLIC_KEY, set when the program is configured), never read from the
// environment or the settings file. The update service's web host is the domain's "www"
// subdomain; both are reached over HTTPS only. A build without a domain has no update service:
// it checks nothing and offers nothing.
struct UpdateService {
    // The service's apex domain, e.g. "example.org"; empty when the build has none.
    std::string domain;
    // The Ed25519 public key that signs every release's MANIFEST: the base64 text of its
    // SubjectPublicKeyInfo (the body of a PEM "PUBLIC KEY"). Empty when none is set: then every
    // install fails, as no signature can be checked.
    std::string publicKey;
    // Tests send the service's names to a stand-in on this machine; the program leaves it empty.
    HttpRouting routing;

    // The values the program was built with.
    static UpdateService builtIn();

    // Whether there is a service to ask at all.
    bool isSetUp() const { return !domain.empty(); }

    std::string webHost() const { return "www." + domain; }
    // "https://" + web host + "/api/version.json": the version document.
    std::string endpoint() const { return "https://" + webHost() + "/api/version.json"; }
    // "https://" + web host + "/download": the page for a manual download.
    std::string downloadPage() const { return "https://" + webHost() + "/download"; }
};

} // namespace tamblor
