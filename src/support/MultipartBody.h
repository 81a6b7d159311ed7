#pragma once

#include <string>
#include <string_view>

namespace tamblor {

// A multipart/form-data body. Each text part is "--" B CRLF,
// `Content-Disposition: form-data; name="<name>"` CRLF, CRLF, value, CRLF; a file part adds
// `; filename="<file>"` and a Content-Type line; finish() appends "--" B "--" CRLF.
class MultipartBody final {
public:
    // A boundary of "corvela-" and a fresh random UUID in upper case.
    MultipartBody();
    explicit MultipartBody(std::string boundary);

    static std::string freshBoundary();

    const std::string& boundary() const { return m_boundary; }
    std::string contentType() const { return "multipart/form-data; boundary=" + m_boundary; }

    void addText(std::string_view name, std::string_view value);
    void
    addFile(std::string_view name, std::string_view fileName, std::string_view contentType, std::string_view bytes);
    // Closes the body and hands it over.
    std::string finish();

private:
    std::string m_boundary;
    std::string m_body;
};

} // namespace tamblor
