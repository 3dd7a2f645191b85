// The rate changers' definitions in the product's shared document.
#include <gtest/gtest.h>

#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModDecimatorDef.h"
#include "Audio/Modules/CModInterpolator.h"
#include "Audio/Modules/CModInterpolatorDef.h"
#include "Core/App/CApplication.h"
#include "Core/Objects/CObject.h"
#include "Product/ProductApplication.h"
#include "Support/TestSupport.h"

using namespace brv;

namespace {

// Def and Process are given explicitly, since neither can be deduced from the arguments; a failed
// lookup returns from this helper alone, so the caller still checks its other path and destroys
// root.
template <class Def, class Process>
void expectDefinitionMakes(CObject* root, const char* path)
{
    SCOPED_TRACE(path);
    Def* def = nullptr;
    CErrorChain* error = root->findObjectChecked(&def, CString(path));
    // The message is evaluated only on failure, so takeLines never gets a null error here.
    ASSERT_EQ(error, nullptr) << pwtest::takeLines(error).front();
    CAudioProcessBase* process = def->newProcess();
    EXPECT_NE(dynamic_cast<Process*>(process), nullptr);
    // A new process starts with equal input and output rates, even though its kind exists to
    // change the rate.
    EXPECT_EQ(process->sampleRate, 44100.0);
    EXPECT_EQ(process->outputRate, 44100.0);
    // The caller owns what newProcess returns; def is left alone.
    delete process;
}

} // namespace

TEST(RateChangerDefinitions, TheSharedDocumentHoldsOneOfEach)
{
    CApplication& application = producttest::productApplication();
    CObject* root = nullptr;
    ASSERT_EQ(application.initRootObject(&root, CString::emptyString), nullptr);
    expectDefinitionMakes<CModInterpolatorDef, CModInterpolator>(root, "shared::audio.modUpsamplerInterpolator");
    expectDefinitionMakes<CModDecimatorDef, CModDecimator>(root, "shared::audio.modDownsamplerDecimator");
    // Destroyed last, because both lookups search this tree.
    destroyObject(root);
}
