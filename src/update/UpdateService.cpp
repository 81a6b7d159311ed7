/*
 * Fills an UpdateService from two build settings, with its routing left empty.
 */
#include "update/UpdateService.h"

namespace tamblor {

UpdateService UpdateService::builtIn()
{
    return UpdateService{TAMBLOR_UPDATE_DOMAIN, TAMBLOR_UPDATE_PUBLIC_KEY, {}};
}

} // namespace tamblor
