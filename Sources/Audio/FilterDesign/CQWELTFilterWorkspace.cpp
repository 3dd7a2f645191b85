#include "Audio/FilterDesign/CQWELTFilterWorkspace.h"

#include "Audio/Kernels/QWELTContext.h"

namespace brv {

CQWELTFilterWorkspace* CQWELTFilterWorkspace::of(QWELTContext* context)
{
    if (context == nullptr)
        return nullptr;
    CQWELTContextWorkspace* found = context->findWorkspace(QWELTContext::kFilterWorkspaceKey);
    if (found == nullptr) {
        CQWELTFilterWorkspace* made = new CQWELTFilterWorkspace(context);
        if (made == nullptr)
            return nullptr;
        found = context->insertWorkspace(QWELTContext::kFilterWorkspaceKey, made);
    }
    // Only this class enters workspaces under the filter key; the checked cast keeps a
    // stranger there from being taken for one.
    return dynamic_cast<CQWELTFilterWorkspace*>(found);
}

const QWELTFilterKernels* CQWELTFilterWorkspace::kernelSet(QWELTContext* context, int32_t key,
                                                           const QWELTFilterKernels& kernels)
{
    CQWELTFilterWorkspace* workspace = of(context);
    if (workspace == nullptr)
        return nullptr;
    auto* node = workspace->kinds.findOrInsert(key, kernels);
    return node != nullptr ? &node->value : nullptr;
}

} // namespace brv
