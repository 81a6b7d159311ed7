/*
 * Gives a fixed reason for having no model, which respond() throws as an Error instead of
 * returning text.
 */
#include "platform/linux/UnavailableOnDeviceModel.h"

#include "support/Error.h"

namespace tamblor {

std::string UnavailableOnDeviceModel::unsupportedReason() const
{
    return "Apple Intelligence isn't available on Linux";
}

std::string UnavailableOnDeviceModel::respond(const std::string&, const std::string&, int)
{
    throw Error(unsupportedReason());
}

} // namespace tamblor
