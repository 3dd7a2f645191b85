/*
 * Idle plans wait in one stack per order, threaded through the plans' own next pointers. Lending
 * pops the head and returning pushes it, so a lent plan is on no list and the workspace keeps no
 * record of it.
 */
#include "Audio/FFT/CQWELTRealDFTWorkspace.h"

#include "Audio/FFT/QWELTRealDFTPlan.h"
#include "Audio/Kernels/QWELTContext.h"

namespace brv {

CQWELTRealDFTWorkspace::~CQWELTRealDFTWorkspace()
{
    for (auto* node : free) {
        while (QWELTRealDFTPlan* plan = node->value) {
            // The head moves on first, because next cannot be read once the plan is destroyed.
            node->value = plan->next;
            QWELTRealDFTPlan::destroy(plan);
        }
    }
    free.clear();
}

CQWELTRealDFTWorkspace* CQWELTRealDFTWorkspace::obtain(QWELTContext* context)
{
    if (context == nullptr)
        return nullptr;
    if (CQWELTContextWorkspace* found = context->findWorkspace(QWELTContext::kRealDftWorkspaceKey))
        return dynamic_cast<CQWELTRealDFTWorkspace*>(found);
    auto* made = new CQWELTRealDFTWorkspace(context);
    if (made == nullptr)
        return nullptr;
    return dynamic_cast<CQWELTRealDFTWorkspace*>(context->insertWorkspace(QWELTContext::kRealDftWorkspaceKey, made));
}

QWELTRealDFTPlan* CQWELTRealDFTWorkspace::take(int32_t order)
{
    // The entry is made here, where allocating is allowed, so that giving back never needs to.
    auto* node = free.findOrInsert(order, nullptr);
    if (node == nullptr)
        return nullptr;
    // With A then B waiting, A is lent and B becomes the head.
    if (QWELTRealDFTPlan* plan = node->value) {
        node->value = plan->next;
        plan->next = nullptr;
        return plan;
    }
    auto* plan = new QWELTRealDFTPlan();
    if (plan == nullptr)
        return nullptr;
    if (!plan->init(context, order)) {
        // The failed plan was never linked; the order's entry stays, with an empty list.
        QWELTRealDFTPlan::destroy(plan);
        return nullptr;
    }
    return plan;
}

void CQWELTRealDFTWorkspace::giveBack(QWELTRealDFTPlan* plan)
{
    if (plan == nullptr)
        return;
    // The list is chosen by the plan's own order, so that must not change while it is lent.
    auto* node = free.find(plan->order);
    if (node == free.end()) {
        // Not one of ours: it cannot wait here, so it goes.
        QWELTRealDFTPlan::destroy(plan);
        return;
    }
    // Return a plan once per take: pushing the current head again would link it to itself.
    plan->next = node->value;
    node->value = plan;
}

int32_t CQWELTRealDFTWorkspace::freeCount(int32_t order) const
{
    auto* node = free.find(order);
    int32_t n = 0;
    for (const QWELTRealDFTPlan* p = node != free.end() ? node->value : nullptr; p != nullptr; p = p->next)
        ++n;
    return n;
}

} // namespace brv
