/*
 * Plays an update site over HTTPS with a certificate authority made for the occasion. The
 * constructor creates a temporary folder, has the certificates and key written there, and gives
 * the server's pair to a StandinServer. Published documents and files become fixed routes on it.
 * service() then returns settings that lead the site's host names to the local port and name the
 * authority's file. Publish before start(), and call service() after it, when the port is known.
 */
#include "standins/UpdateStandin.h"

#include "support/Files.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tamblor::test {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

Key newKey()
{
    // The unique_ptr takes ownership at once, so the key is freed even when a later step throws.
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "no key");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Some values are worked out from these two certificates: "hash" uses the subject's public key
    // and "keyid" the issuer's key identifier. Both certificates must already hold that data.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "bad extension");
    // The certificate gets a copy, so the extension made here still has to be freed. The -1
    // appends it.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Certificate newCertificate(EVP_PKEY* key, const std::string& commonName, long serial)
{
    Certificate certificate(X509_new(), X509_free);
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago, which allows for a clock slightly behind, until 30 * 86400 = 2592000
    // seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 30L * 86400);
    X509_set_pubkey(certificate.get(), key);
    // The name belongs to the certificate and isn't freed here. The issuer is left unset: make()
    // sets it before signing.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

void writePem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    require(file != nullptr, "can't write");
    // Writes the certificate if there is one, otherwise the key, unencrypted. The result is
    // checked only after fclose(), so a failure doesn't leave the file open.
    const bool ok = certificate ? PEM_write_X509(file, certificate) == 1
                                : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    require(ok, "can't write PEM");
}

} // namespace

TestCertificates TestCertificates::make(const std::filesystem::path& folder, const std::vector<std::string>& names)
{
    std::filesystem::create_directories(folder);
    const Key caKey = newKey();
    const Certificate ca = newCertificate(caKey.get(), "Tamblor test authority", 1);
    // Issuer and subject are the same, which makes the authority self-signed.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Needed before the server's certificate is made, whose "keyid" extension copies this
    // identifier.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the fields and extensions; a later change
    // would make it invalid.
    require(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "can't sign the authority");

    const Key serverKey = newKey();
    // at(0) throws when no names are given. The serial differs from the authority's, as both
    // certificates have the same issuer.
    const Certificate server = newCertificate(serverKey.get(), names.at(0), 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    std::string alternatives;
    for (const std::string& name : names)
        alternatives += (alternatives.empty() ? "DNS:" : ",DNS:") + name;
    addExtension(server.get(), ca.get(), NID_subject_alt_name, alternatives);
    addExtension(server.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    require(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "can't sign the server's certificate");

    // The authority's private key isn't written, so nothing more can be signed with it once this
    // function returns.
    TestCertificates files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    writePem(files.caFile, ca.get(), nullptr);
    writePem(files.certificateFile, server.get(), nullptr);
    writePem(files.keyFile, nullptr, serverKey.get());
    return files;
}

UpdateStandin::UpdateStandin(std::string domain)
    : m_domain(std::move(domain))
{
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tamblor-update-standin-XXXXXX").string();
    m_folder = ::mkdtemp(pattern.data());
    m_certificates = TestCertificates::make(m_folder, {"www." + m_domain, m_domain});
    m_server = std::make_unique<StandinServer>(
        StandinTls{m_certificates.certificateFile.string(), m_certificates.keyFile.string()});
}

UpdateStandin::~UpdateStandin()
{
    // Requests end before the folder goes. The error_code overload keeps a failed removal from
    // throwing out of the destructor.
    m_server->stop();
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
}

void UpdateStandin::publish(const std::string& document)
{
    publish(StandinReply::with(200, document));
}

void UpdateStandin::publish(StandinReply reply)
{
    m_server->route("GET", documentPath, std::move(reply));
}

void UpdateStandin::serveFile(const std::string& path, const std::filesystem::path& file)
{
    // The file is read now, so later changes on disk don't reach the answer.
    m_server->route("GET", path, StandinReply::with(200, Files::read(file)).type("application/x-xz"));
}

void UpdateStandin::start()
{
    m_server->start();
}

UpdateService UpdateStandin::service(const std::string& publicKey) const
{
    const std::string port = std::to_string(m_server->port());
    UpdateService service{m_domain, publicKey, {}};
    service.routing.connectTo = {service.webHost() + ":443:127.0.0.1:" + port, m_domain + ":443:127.0.0.1:" + port};
    service.routing.caFile = m_certificates.caFile;
    return service;
}

std::string UpdateStandin::address(const std::string& path) const
{
    return "https://www." + m_domain + path;
}

std::vector<StandinRequest> UpdateStandin::requestsFor(const std::string& path) const
{
    std::vector<StandinRequest> found;
    for (const auto& request : m_server->requests())
        if (request.path == path)
            found.push_back(request);
    return found;
}

} // namespace tamblor::test
