#pragma once

#include "standins/StandinServer.h"
#include "update/UpdateService.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tamblor::test {

// A certificate authority and a server certificate for some host names, made at test time in a
// folder of their own (PEM files).
struct TestCertificates {
    std::filesystem::path caFile;
    std::filesystem::path certificateFile;
    std::filesystem::path keyFile;

    static TestCertificates make(const std::filesystem::path& folder, const std::vector<std::string>& names);
};

// The update service on 127.0.0.1: an HTTPS stand-in whose certificate names the service's web
// host and bare domain. service() gives the update settings that reach it: the names are sent to
// the stand-in's port and its authority is trusted, so the scheme and host rules run as written.
class UpdateStandin final {
public:
    explicit UpdateStandin(std::string domain = "example.invalid");
    ~UpdateStandin();
    UpdateStandin(const UpdateStandin&) = delete;
    UpdateStandin& operator=(const UpdateStandin&) = delete;

    static constexpr const char* documentPath = "/api/version.json";

    // Serves the version document (status 200) or another answer there. Call before start().
    void publish(const std::string& document);
    void publish(StandinReply reply);
    // Serves a file's bytes at `path` ("/downloads/Tamblor-1.1.tar.xz").
    void serveFile(const std::string& path, const std::filesystem::path& file);
    void start();

    // The update settings that lead here, with `publicKey` as the signing key.
    UpdateService service(const std::string& publicKey = {}) const;
    // "https://www.<domain>" + path.
    std::string address(const std::string& path) const;
    const std::string& domain() const { return m_domain; }
    StandinServer& server() { return *m_server; }
    // The requests for one path.
    std::vector<StandinRequest> requestsFor(const std::string& path) const;

private:
    std::string m_domain;
    std::filesystem::path m_folder;
    TestCertificates m_certificates;
    std::unique_ptr<StandinServer> m_server;
};

} // namespace tamblor::test
