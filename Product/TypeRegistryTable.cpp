#include "Product/TypeRegistryTable.h"

#include "Audio/FilterDesign/CAudioFilterBypassGen.h"
#include "Audio/FilterDesign/CAudioFilterFIRLPGen.h"
#include "Audio/FilterDesign/CAudioFilterGenArray.h"
#include "Audio/FilterDesign/CAudioFilterGenArrayItem.h"
#include "Audio/FilterDesign/CAudioFilterHBFGen.h"
#include "Audio/FilterDesign/CAudioFilterLPHP1Gen.h"
#include "Audio/FilterDesign/CAudioFilterMagnusGen.h"
#include "Audio/FilterDesign/CAudioFilterRBJGen.h"
#include "Audio/FilterDesign/CAudioFilterSerialGen.h"
#include "Audio/FilterDesign/CAudioFilterSerialGenItem.h"
#include "Audio/Kernels/CQWELTContextObject.h"
#include "Audio/Modules/CModAbs.h"
#include "Audio/Modules/CModAlphaComp.h"
#include "Audio/Modules/CModAlphaEnv.h"
#include "Audio/Modules/CModAlphaTR.h"
#include "Audio/Modules/CModAlphaTRDamper.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDenorm.h"
#include "Audio/Modules/CModFilterFIR.h"
#include "Audio/Modules/CModFilterIIR.h"
#include "Audio/Modules/CModGain.h"
#include "Audio/Modules/CModGlissEnv.h"
#include "Audio/Modules/CModGlissEnvRls.h"
#include "Audio/Modules/CModGlissEnvSus.h"
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Audio/Params/CAudioEnv.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Presets/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/Values/Converters/CAudioParamConverterBW.h"
#include "Audio/Values/Converters/CAudioParamConverterEnum.h"
#include "Audio/Values/Converters/CAudioParamConverterFreq.h"
#include "Audio/Values/Converters/CAudioParamConverterGain.h"
#include "Audio/Values/Converters/CAudioParamConverterPercent.h"
#include "Audio/Presets/CAudioParamConverterPreset.h"
#include "Audio/Values/Converters/CAudioParamConverterRatio.h"
#include "Audio/Values/Converters/CAudioParamConverterReal.h"
#include "Audio/Values/Converters/CAudioParamConverterText.h"
#include "Audio/Values/Converters/CAudioParamConverterTime.h"
#include "Audio/ParamFilters/CAudioParamFilterPWDef.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
// The rate changers of the oversampling chain.
#include "Audio/Modules/CModDecimatorDef.h"
#include "Audio/Modules/CModInterpolatorDef.h"
// The routing and level modules.
#include "Audio/Modules/CModLevelerDef.h"
#include "Audio/Modules/CModMSCoderDef.h"
#include "Audio/Modules/CModMaxDef.h"
#include "Audio/Modules/CModMeterDef.h"
#include "Audio/Modules/CModNodeDef.h"
#include "Audio/Modules/CModOutputDef.h"
#include "Audio/Modules/CModProcessSwitchDef.h"
#include "Audio/Modules/CModRMSDef.h"
#include "Audio/Modules/CModResamplerDef.h"
#include "Audio/Modules/CModRouterDef.h"
#include "Audio/Modules/CModSignalMixDef.h"
#include "Audio/Viz/CAudioVizCollector.h"
// The host wrapper's controller table.
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/VST/CAudioExtParam.h"
#include "Audio/VST/CAudioExtParamList.h"
#include "Core/Objects/CAttrDoubler.h"
#include "Core/Objects/CObject.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Events/CStdEventBridge.h"
#include "Core/Events/CTimer.h"
#include "Core/Objects/CTypeRegistry.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Meters/CRuler.h"
#include "UI/Meters/CScrollerBar.h"
#include "UI/Behaviour/CViewColorSlot.h"
#include "UI/Behaviour/CViewCommand.h"
#include "UI/Behaviour/CViewState.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Behaviour/CGlobalSettings.h"
#include "UI/Behaviour/CStateSwitch.h"
#include "UI/Behaviour/CStyle.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CColorSwatch.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGlobalTexture.h"
#include "UI/Controls/CGradient.h"
#include "UI/Controls/CGroupLabel.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CSelectorGroupMinimal.h"
#include "UI/Controls/CSelectorPalette.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CSelectorSharedAttr.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CURLOpener.h"
#include "UI/Controls/CWinConfirmation.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"
// The editor's side of the parameters.
#include "UI/Params/CDynListPresets.h"
#include "UI/Params/CDynListValueList.h"
#include "UI/Params/CDynListWhatsNew.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamConverter.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CValueListAudio.h"
#include "UI/Presets/CPluginControl.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Surface/CControlSurface.h"
#include "UI/Surface/CControlSurfaceLayer.h"
#include "UI/Text/CTextView.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "Other/Graphics/CBrushSetObject.h"
#include "Other/Graphics/CFontObject.h"
#include "Other/Graphics/CImageSetObject.h"
#include "Other/Graphics/CPaletteObject.h"
// The parameter interface's audio side and connectors.
#include "Other/Interface/CAudioInterfaceBase.h"
#include "Other/Interface/CAudioInterfaceClient.h"
#include "Other/Interface/CParamInterfaceBaseConnectorUni.h"
#include "Other/Interface/CParamInterfaceClientConnectorUni.h"
#include "Other/Interface/CVizExchange.h"

namespace punchwright {

using brv::CAttrDoubler;
using brv::CAudioEnv;
using brv::CAudioParamAllocDef;
using brv::CAudioParamCollector;
using brv::CAudioParamConverterBW;
using brv::CAudioParamConverterEnum;
using brv::CAudioParamConverterFreq;
using brv::CAudioParamConverterGain;
using brv::CAudioParamConverterPercent;
using brv::CAudioParamConverterPreset;
using brv::CAudioParamConverterRatio;
using brv::CAudioParamConverterReal;
using brv::CAudioParamConverterText;
using brv::CAudioParamConverterTime;
using brv::CAudioParamDef;
using brv::CAudioParamFilterPWDef;
using brv::CAudioParamRegistry;
using brv::CAudioParamRemapDef;
using brv::CAudioParamScopeDef;
using brv::CAudioProcessBypassStateDef;
using brv::CAudioProcessDef;
using brv::CAudioProcessLinkDef;
using brv::CModDecimatorDef;
using brv::CModInterpolatorDef;
using brv::CModLevelerDef;
using brv::CModMSCoderDef;
using brv::CModMaxDef;
using brv::CModMeterDef;
using brv::CModNodeDef;
using brv::CModOutputDef;
using brv::CModProcessSwitchDef;
using brv::CModRMSDef;
using brv::CModRouterDef;
using brv::CModSignalMixDef;
using brv::CAudioVizCollector;
using brv::CModAbsDef;
using brv::CModAlphaCompDef;
using brv::CModAlphaEnvDef;
using brv::CModAlphaTRDef;
using brv::CModAlphaTRDamperDef;
using brv::CModBypassDef;
using brv::CModDenormDef;
using brv::CModGainDef;
using brv::CModGlissEnvDef;
using brv::CModGlissEnvRlsDef;
using brv::CModGlissEnvSusDef;
using brv::CModLatencyUniformerDef;
using brv::CObject;
using brv::CQWELTContextObject;
using brv::CSharedAttribute;
using brv::CStdEventBridge;
using brv::CTimer;
using brv::CWindowCloser;
using brv::CWindowOpener;
using brv::CWindowSharedData;
using brv::CGlobalSettings;
using brv::CStyle;
using brv::CTextView;
using brv::CView;
using brv::CWindowRenderer;
using brv::CBrushSetObject;
using brv::CFontObject;
using brv::CImageSetObject;
using brv::CPaletteObject;

// The plain-object rows ("core:object", "ui:param-data", "ui:state-data", "ui:textview-p")
// serve documents as holders, data records and text blocks.
const brv::CTypeRegistryRow kTypeRegistry[] = {
    {"audio:audio-env", &CAudioEnv::create, &CObject::buildHandlerMap},
    {"audio:cctable", &brv::CAudioCCTable::create, &CObject::buildHandlerMap},
    {"audio:cvt-bw", &CAudioParamConverterBW::create, &CObject::buildHandlerMap},
    {"audio:cvt-enum", &CAudioParamConverterEnum::create, &CAudioParamConverterEnum::buildHandlerMap},
    {"audio:cvt-freq", &CAudioParamConverterFreq::create, &CObject::buildHandlerMap},
    {"audio:cvt-gain", &CAudioParamConverterGain::create, &CObject::buildHandlerMap},
    {"audio:cvt-percent", &CAudioParamConverterPercent::create, &CObject::buildHandlerMap},
    {"audio:cvt-preset", &CAudioParamConverterPreset::create, &CObject::buildHandlerMap},
    {"audio:cvt-ratio", &CAudioParamConverterRatio::create, &CObject::buildHandlerMap},
    {"audio:cvt-real", &CAudioParamConverterReal::create, &CObject::buildHandlerMap},
    {"audio:cvt-text", &CAudioParamConverterText::create, &CObject::buildHandlerMap},
    {"audio:cvt-time", &CAudioParamConverterTime::create, &CObject::buildHandlerMap},
    {"audio:ext-param", &brv::CAudioExtParam::create, &CObject::buildHandlerMap},
    {"audio:ext-param-list", &brv::CAudioExtParamList::create, &CObject::buildHandlerMap},
    {"audio:fltgen-array", &brv::CAudioFilterGenArray::create, &CObject::buildHandlerMap},
    {"audio:fltgen-array-item", &brv::CAudioFilterGenArrayItem::create, &CObject::buildHandlerMap},
    {"audio:fltgen-bypass", &brv::CAudioFilterBypassGen::create, &CObject::buildHandlerMap},
    {"audio:fltgen-firlp", &brv::CAudioFilterFIRLPGen::create, &CObject::buildHandlerMap},
    {"audio:fltgen-hbf", &brv::CAudioFilterHBFGen::create, &CObject::buildHandlerMap},
    {"audio:fltgen-lphp1", &brv::CAudioFilterLPHP1Gen::create, &CObject::buildHandlerMap},
    {"audio:fltgen-magnus", &brv::CAudioFilterMagnusGen::create, &CObject::buildHandlerMap},
    {"audio:fltgen-rbj", &brv::CAudioFilterRBJGen::create, &CObject::buildHandlerMap},
    {"audio:fltgen-serial", &brv::CAudioFilterSerialGen::create, &CObject::buildHandlerMap},
    {"audio:fltgen-serial-item", &brv::CAudioFilterSerialGenItem::create, &CObject::buildHandlerMap},
    {"audio:interface-base", &brv::CAudioInterfaceBase::create, &brv::CAudioInterfaceBase::buildHandlerMap},
    {"audio:interface-client", &brv::CAudioInterfaceClient::create, &brv::CAudioInterfaceClient::buildHandlerMap},
    {"audio:modAbs", &CModAbsDef::create, &CObject::buildHandlerMap},
    {"audio:modAlphaComp", &CModAlphaCompDef::create, &CObject::buildHandlerMap},
    {"audio:modAlphaEnv", &CModAlphaEnvDef::create, &CObject::buildHandlerMap},
    {"audio:modAlphaTR", &CModAlphaTRDef::create, &CObject::buildHandlerMap},
    {"audio:modAlphaTRDamper", &CModAlphaTRDamperDef::create, &CObject::buildHandlerMap},
    {"audio:modBypass", &CModBypassDef::create, &CObject::buildHandlerMap},
    {"audio:modDecimator", &CModDecimatorDef::create, &CObject::buildHandlerMap},
    {"audio:modDenorm", &CModDenormDef::create, &CObject::buildHandlerMap},
    {"audio:modFilterFIR", &brv::CModFilterFIRDef::create, &CObject::buildHandlerMap},
    {"audio:modFilterIIR", &brv::CModFilterIIRDef::create, &CObject::buildHandlerMap},
    {"audio:modGain", &CModGainDef::create, &CObject::buildHandlerMap},
    {"audio:modGlissEnv", &CModGlissEnvDef::create, &CObject::buildHandlerMap},
    {"audio:modGlissEnvRls", &CModGlissEnvRlsDef::create, &CObject::buildHandlerMap},
    {"audio:modGlissEnvSus", &CModGlissEnvSusDef::create, &CObject::buildHandlerMap},
    {"audio:modInterpolator", &CModInterpolatorDef::create, &CObject::buildHandlerMap},
    {"audio:modLatencyUniformer", &CModLatencyUniformerDef::create, &CObject::buildHandlerMap},
    {"audio:modLeveler", &CModLevelerDef::create, &CObject::buildHandlerMap},
    {"audio:modMSCoder", &CModMSCoderDef::create, &CObject::buildHandlerMap},
    {"audio:modMax", &CModMaxDef::create, &CObject::buildHandlerMap},
    {"audio:modMeter", &CModMeterDef::create, &CObject::buildHandlerMap},
    {"audio:modNode", &CModNodeDef::create, &CObject::buildHandlerMap},
    {"audio:modOutput", &CModOutputDef::create, &CObject::buildHandlerMap},
    {"audio:modProcessSwitch", &CModProcessSwitchDef::create, &CObject::buildHandlerMap},
    {"audio:modRMS", &CModRMSDef::create, &CObject::buildHandlerMap},
    {"audio:modResampler", &brv::CModResamplerDef::create, &CObject::buildHandlerMap},
    {"audio:modRouter", &CModRouterDef::create, &CObject::buildHandlerMap},
    {"audio:modSignalMix", &CModSignalMixDef::create, &CObject::buildHandlerMap},
    {"audio:param", &CAudioParamDef::create, &CObject::buildHandlerMap},
    {"audio:param-alloc", &CAudioParamAllocDef::create, &CObject::buildHandlerMap},
    {"audio:param-collector", &CAudioParamCollector::create, &CObject::buildHandlerMap},
    {"audio:param-filter-pw", &CAudioParamFilterPWDef::create, &CObject::buildHandlerMap},
    {"audio:param-registry", &CAudioParamRegistry::create, &CObject::buildHandlerMap},
    {"audio:param-remap", &CAudioParamRemapDef::create, &CObject::buildHandlerMap},
    {"audio:param-scope", &CAudioParamScopeDef::create, &CObject::buildHandlerMap},
    {"audio:process-bypass-state", &CAudioProcessBypassStateDef::create, &CObject::buildHandlerMap},
    {"audio:process-def", &CAudioProcessDef::create, &CObject::buildHandlerMap},
    {"audio:process-link", &CAudioProcessLinkDef::create, &CObject::buildHandlerMap},
    {"audio:qwelt-context", &CQWELTContextObject::create, &CObject::buildHandlerMap},
    {"audio:viz-collector", &CAudioVizCollector::create, &CObject::buildHandlerMap},
    {"brushset", &CBrushSetObject::create, &CBrushSetObject::buildHandlerMap},
    {"core:attr-doubler", &CAttrDoubler::create, &CAttrDoubler::buildHandlerMap},
    {"core:object", &CObject::create, &CObject::buildHandlerMap},
    {"core:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::buildHandlerMap},
    {"core:timer", &CTimer::create, &CTimer::buildHandlerMap},
    {"font", &CFontObject::create, &CObject::buildHandlerMap},
    {"imageset", &CImageSetObject::create, &CImageSetObject::buildHandlerMap},
    {"other:param-interface-base-connector-uni", &brv::CParamInterfaceBaseConnectorUni::create,
     &CObject::buildHandlerMap},
    {"other:param-interface-client-connector-uni", &brv::CParamInterfaceClientConnectorUni::create,
     &brv::CParamInterfaceClientConnector::buildHandlerMap},
    {"palette", &CPaletteObject::create, &CPaletteObject::buildHandlerMap},
    {"ui:button-ab", &brv::CButtonAB::create, &brv::CButtonAB::buildHandlerMap},
    {"ui:button-base", &brv::CButton::create, &brv::CButton::buildHandlerMap},
    {"ui:color-swatch", &brv::CColorSwatch::create, &CObject::buildHandlerMap},
    {"ui:control-array", &brv::CControlArray::create, &brv::CControlArray::buildHandlerMap},
    {"ui:control-surface", &brv::CControlSurface::create, &brv::CControlSurface::buildHandlerMap},
    {"ui:control-surface-layer", &brv::CControlSurfaceLayer::create, &brv::CControlSurfaceLayer::buildHandlerMap},
    {"ui:dynlist-presets", &brv::CDynListPresets::create, &brv::CDynListPresets::buildHandlerMap},
    {"ui:dynlist-value-list", &brv::CDynListValueList::create, &brv::CDynListValueList::buildHandlerMap},
    {"ui:dynlist-whats-new", &brv::CDynListWhatsNew::create, &CObject::buildHandlerMap},
    {"ui:frame", &brv::CFrame::create, &CView::buildHandlerMap},
    {"ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::buildHandlerMap},
    {"ui:group-label", &brv::CGroupLabel::create, &brv::CGroupLabel::buildHandlerMap},
    {"ui:history", &brv::CHistory::create, &brv::CHistory::buildHandlerMap},
    {"ui:knob", &brv::CKnob::create, &brv::CKnob::buildHandlerMap},
    {"ui:knob-labels", &brv::CKnobLabels::create, &brv::CKnobLabels::buildHandlerMap},
    {"ui:knob-multichange-item", &CView::create, &CView::buildHandlerMap},
    {"ui:last-check-date", &brv::CLastCheckDate::create, &brv::CLastCheckDate::buildHandlerMap},
    {"ui:level-meter", &brv::CLevelMeter::create, &brv::CLevelMeter::buildHandlerMap},
    {"ui:level-meter-base", &brv::CLevelMeterBase::create, &brv::CLevelMeterBase::buildHandlerMap},
    {"ui:level-meter-listener", &brv::CLevelMeterListener::create, &brv::CLevelMeterListener::buildHandlerMap},
    {"ui:min-max", &brv::CMinMax::create, &brv::CMinMax::buildHandlerMap},
    {"ui:overlay-global-light", &brv::CGlobalTexture::create, &CView::buildHandlerMap},
    {"ui:overlay-gradient", &brv::CGradient::create, &CView::buildHandlerMap},
    {"ui:param-bridge", &brv::CParamBridge::create, &brv::CParamBridge::buildHandlerMap},
    {"ui:param-data", &CObject::create, &CObject::buildHandlerMap},
    {"ui:param-group-controller", &brv::CParamGroupController::create, &brv::CParamGroupController::buildHandlerMap},
    {"ui:param-group-selector", &brv::CParamGroupSelector::create, &brv::CParamGroupSelector::buildHandlerMap},
    {"ui:picture", &brv::CPicture::create, &CView::buildHandlerMap},
    {"ui:plugin-control", &brv::CPluginControl::create, &brv::CPluginControl::buildHandlerMap},
    {"ui:preset-manager", &brv::CPresetManager::create, &brv::CPresetManager::buildHandlerMap},
    {"ui:readout", &brv::CReadOut::create, &brv::CReadOut::buildHandlerMap},
    {"ui:ruler", &brv::CRuler::create, &brv::CRuler::buildHandlerMap},
    {"ui:scroller-bar", &brv::CScrollerBar::create, &brv::CScrollerBar::buildHandlerMap},
    {"ui:selector-group", &brv::CSelectorGroup::create, &brv::CSelectorGroup::buildHandlerMap},
    {"ui:selector-group-minimal", &brv::CSelectorGroupMinimal::create, &brv::CSelectorGroupMinimal::buildHandlerMap},
    {"ui:selector-palette", &brv::CSelectorPalette::create, &brv::CSelectorPalette::buildHandlerMap},
    {"ui:selector-scale", &brv::CSelectorScale::create, &brv::CSelectorScale::buildHandlerMap},
    {"ui:selector-shared-attr", &brv::CSelectorSharedAttr::create, &brv::CSelectorSharedAttr::buildHandlerMap},
    {"ui:shadow", &brv::CFrame::create, &CView::buildHandlerMap},
    {"ui:state-data", &CObject::create, &CObject::buildHandlerMap},
    {"ui:state-switch", &brv::CStateSwitch::create, &CObject::buildHandlerMap},
    {"ui:style", &CStyle::create, &CStyle::buildHandlerMap},
    {"ui:textview", &CTextView::create, &CTextView::buildHandlerMap},
    {"ui:textview-p", &CObject::create, &CObject::buildHandlerMap},
    {"ui:ui-event-bridge", &CStdEventBridge::create, &CObject::buildHandlerMap},
    {"ui:ui-param", &brv::CUIParam::create, &brv::CUIParam::buildHandlerMap},
    {"ui:ui-param-controller", &brv::CUIParamController::create, &brv::CUIParamController::buildHandlerMap},
    {"ui:ui-param-converter", &brv::CUIParamConverter::create, &CObject::buildHandlerMap},
    {"ui:url-opener", &brv::CURLOpener::create, &brv::CURLOpener::buildHandlerMap},
    {"ui:value-list", &brv::CValueListAudio::create, &brv::CValueListAudio::buildHandlerMap},
    {"ui:value-list-manual", &brv::CValueList::create, &brv::CValueList::buildHandlerMap},
    {"ui:view", &CView::create, &CView::buildHandlerMap},
    {"ui:view-color-slot", &brv::CViewColorSlot::create, &CObject::buildHandlerMap},
    {"ui:view-command", &brv::CViewCommand::create, &CObject::buildHandlerMap},
    {"ui:view-state", &brv::CViewState::create, &CObject::buildHandlerMap},
    {"ui:viz-exchange", &brv::CVizExchange::create, &brv::CVizExchange::buildHandlerMap},
    {"ui:win-confirmation", &brv::CWinConfirmation::create, &brv::CWinConfirmation::buildHandlerMap},
    {"ui:win-error-message", &brv::CWinErrorMessage::create, &brv::CWinErrorMessage::buildHandlerMap},
    {"ui:window-closer", &CWindowCloser::create, &CWindowCloser::buildHandlerMap},
    {"ui:window-drag", &brv::CWinDrag::create, &CView::buildHandlerMap},
    {"ui:window-opener", &CWindowOpener::create, &CWindowOpener::buildHandlerMap},
    {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::buildHandlerMap},
    {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::buildHandlerMap},
    {"", nullptr, nullptr},
};

} // namespace punchwright
