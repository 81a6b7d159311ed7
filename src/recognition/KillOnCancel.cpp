#include "recognition/KillOnCancel.h"

#include "recognition/ChildProcess.h"

namespace tamblor {

KillOnCancel::KillOnCancel(ChildProcess& child, const CancellationToken& cancel)
    : m_target(std::make_shared<Target>())
{
    m_target->child = &child;
    // The callback may run after this object is gone: it holds the target, not the object.
    m_registration = cancel.onCancel([target = m_target] {
        std::lock_guard lock(target->mutex);
        if (target->child)
            target->child->killGroup();
    });
}

KillOnCancel::~KillOnCancel()
{
    release();
}

void KillOnCancel::release()
{
    std::lock_guard lock(m_target->mutex);
    m_target->child = nullptr;
}

} // namespace tamblor
