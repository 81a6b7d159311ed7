#include "support/MultipartBody.h"

#include <QUuid>

namespace tamblor {

MultipartBody::MultipartBody()
    : MultipartBody(freshBoundary())
{
}

MultipartBody::MultipartBody(std::string boundary)
    : m_boundary(std::move(boundary))
{
}

std::string MultipartBody::freshBoundary()
{
    const QByteArray uuid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    return "corvela-" + uuid.toStdString();
}

void MultipartBody::addText(std::string_view name, std::string_view value)
{
    m_body.append("--").append(m_boundary).append("\r\n");
    m_body.append("Content-Disposition: form-data; name=\"").append(name).append("\"\r\n\r\n");
    m_body.append(value).append("\r\n");
}

void MultipartBody::addFile(std::string_view name,
    std::string_view fileName,
    std::string_view contentType,
    std::string_view bytes)
{
    m_body.append("--").append(m_boundary).append("\r\n");
    m_body.append("Content-Disposition: form-data; name=\"").append(name);
    m_body.append("\"; filename=\"").append(fileName).append("\"\r\n");
    m_body.append("Content-Type: ").append(contentType).append("\r\n\r\n");
    m_body.append(bytes).append("\r\n");
}

std::string MultipartBody::finish()
{
    m_body.append("--").append(m_boundary).append("--\r\n");
    return std::move(m_body);
}

} // namespace tamblor
