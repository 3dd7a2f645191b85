/*
 * Applies attributes and swaps objects in the interface tree according to the integer values of
 * parameters. While its children are initialised, the switch walks its own subtree for
 * "ui:state-data" objects and turns each into a state, which is a condition with a tag and
 * attribute sets, or into part of the default state if it has no condition. Each condition is tied
 * to a bridge through a ui-param child, whose registration fills the map that the tests read. When
 * such a parameter changes, all states are tested again and the ones that hold are applied in the
 * order they were registered, or the default state when none holds.
 */
#include "UI/Behaviour/CStateSwitch.h"

#include "Core/Base/CDebugLog.h"
#include "Core/Base/CStringList.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

namespace brv {

namespace {

const char* const kNoMemory = "@brvstr_CStateSwitch_NoMemory Out of memory.";

// Names that "state-attrs" may not list: apart from "full-name", they are the ones registerState
// reads from the state-data object to describe the state, so they are not values to hand on to
// receivers.
bool isReservedName(const CString& name)
{
    static const char* const reserved[] = {"full-name", "if", "state-attrs", "state-tag", "state-target"};
    for (const char* word : reserved)
        if (name == CString(word))
            return true;
    return false;
}

bool startsWith(const CString& text, char c)
{
    return !text.isEmpty() && text.unitAt(0) == static_cast<unsigned char>(c);
}

/// The names of "state-attrs": blank runs separate, and a text ending in a blank gives one
/// last empty name, as documents written for the switch have always had it (the empty name
/// is then refused silently where the set is applied).
void splitStateAttrs(const CString& text, CStringList& names)
{
    text.split(names, ' ', true);
    // A text "a b " therefore gives three names: a, b and an empty one.
    if (!text.isEmpty() && text.unitAt(text.length() - 1) == ' ')
        names.append(CString::emptyString);
}

} // namespace

CObject* CStateSwitch::create(CTypeHandlers* handlers)
{
    return withTypeHandlers(new CStateSwitch(), handlers);
}

// The switch owns its targets and its conditional states. The default state is a member and never
// enters the list, so it must not be deleted here.
CStateSwitch::~CStateSwitch()
{
    for (int i = targets.count() - 1; i >= 0; --i)
        delete targets[i];
    for (int i = states.count() - 1; i >= 0; --i)
        delete states[i];
}

// The state joins the owning list before its condition is parsed, so a parse that fails later
// still leaves it to the destructor. Callers treat null as out of memory.
CStateSwitchState* CStateSwitch::addState()
{
    return appendOwned(states, new CStateSwitchState());
}

CTarget<CObject*>* CStateSwitch::addTarget()
{
    return appendOwned(targets, new CTarget<CObject*>());
}

CErrorChain* CStateSwitch::initChilds()
{
    // The base step comes first so that the children it makes are there when registerState walks
    // the tree.
    if (CErrorChain* error = CObject::initChilds())
        return BRV_PASS(error, fullName);

    // "target" is a blank-separated list of paths, and each path gets its own reference.
    // replaceTargets later swaps all of them to the same tag.
    CStringList paths;
    getAttrString(CString("target")).split(paths, ' ', true);
    for (int i = 0; i < paths.count(); ++i) {
        CTarget<CObject*>* target = addTarget();
        if (target == nullptr)
            return BRV_ERROR(fullName, kNoMemory);
        target->init(this, paths[i], CString::emptyString, nullptr, CString::emptyString);
        target->logIfMissing = true;
    }
    // This has to be set before the states are registered, because buildExpression uses it for
    // conditions that name no bridge.
    defaultBridge = getAttrString(CString("bridge"));

    if (CErrorChain* error = registerState(this))
        return BRV_PASS(error, fullName);
    // Forced, because the first result must be applied even while the state number is still below
    // 3, where an ordinary update does nothing.
    if (CErrorChain* error = updateStates(true))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Walks depth first and handles an object before its children, so states are numbered in document
// order. That order later decides which state is applied last.
CErrorChain* CStateSwitch::registerState(CObject* object)
{
    if (object->typeTag == CString("ui:state-data")) {
        const CString condition(object->getAttrString(CString("if")));
        const CString tag(object->getAttrString(CString("state-tag")));
        const CString stateTarget(object->getAttrString(CString("state-target")));
        CStringList names;
        splitStateAttrs(object->getAttrString(CString("state-attrs")), names);
        // Either one is enough: a state may only swap targets, only set attributes, or do both.
        if (names.count() == 0 && tag.isEmpty())
            return BRV_ERROR(fullName,
                             "@brvstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and state-tag are "
                             "empty in %1",
                             object->fullName);

        // The values are gathered before any state is added, so a reserved name is refused without
        // leaving an unfinished state in the list.
        CAttrMap values;
        for (int i = 0; i < names.count(); ++i) {
            if (isReservedName(names[i]))
                return BRV_ERROR(fullName,
                                 "@brvstr_CStateSwitch_registerState_ReservedStateName Reserved attribute name "
                                 "specified in state-attrs in %1",
                                 object->fullName);
            CAttrMap::Node* entry = values.findOrInsertString(names[i]);
            if (entry == nullptr)
                return BRV_ERROR(fullName, kNoMemory);
            entry->value.setText(CString(object->getAttrString(names[i])));
        }

        // Objects without "if" all add to the one default state, while each object with "if" gets
        // a state of its own, even when two conditions read the same.
        CStateSwitchState* state = &defaultState;
        if (!condition.isEmpty()) {
            state = addState();
            if (state == nullptr)
                return BRV_ERROR(fullName, kNoMemory);
            if (CErrorChain* error = buildExpression(condition, state))
                return BRV_PASS(error, fullName);
        }
        // An empty tag does not clear one that an earlier object gave to the default state.
        if (!tag.isEmpty())
            state->tag = tag;

        // Only the default state can meet an existing set here. Its values are then merged, a
        // later object replacing the value of a name already present. The key is the whole
        // "state-target" text, so "a b" and "b a" are separate sets.
        CStringMap<CAttrMap>::Node* set = state->attrSets.findOrInsert(stateTarget);
        if (set == nullptr)
            return BRV_ERROR(fullName, kNoMemory);
        for (CAttrMap::Node* entry : values) {
            CAttrMap::Node* into = set->value.findOrInsertString(entry->key);
            if (into == nullptr)
                return BRV_ERROR(fullName, kNoMemory);
            into->value.assign(entry->value);
        }
    }

    // The count is read at every step: children made meanwhile are visited too.
    for (int i = 0; i < object->children.count(); ++i)
        if (CErrorChain* error = registerState(object->children[i]))
            return BRV_PASS(error, fullName);
    return nullptr;
}

// Splits at '|' first and at '&' second, so '&' binds tighter. For example, "a=1 2&b[1]!=0|c=!3"
// gives two groups: the first has a with the values 1 and 2, and b, element 1, negated with the
// value 0; the second has c negated with the value 3. There are no parentheses.
CErrorChain* CStateSwitch::buildExpression(const CString& text, CStateSwitchState* state)
{
    CStringList groupTexts;
    text.split(groupTexts, '|', true);
    if (groupTexts.count() == 0)
        return BRV_ERROR(fullName,
                         "@brvstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be "
                         "empty: '%1'",
                         text);

    for (int g = 0; g < groupTexts.count(); ++g) {
        CStateSwitchGroup* group = state->addGroup();
        if (group == nullptr)
            return BRV_ERROR(fullName, kNoMemory);
        CStringList conditionTexts;
        groupTexts[g].split(conditionTexts, '&', true);
        if (conditionTexts.count() == 0)
            return BRV_ERROR(fullName,
                             "@brvstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'",
                             groupTexts[g]);

        for (int c = 0; c < conditionTexts.count(); ++c) {
            const CString& conditionText = conditionTexts[c];
            CStateSwitchCondition* condition = group->addCondition();
            if (condition == nullptr)
                return BRV_ERROR(fullName, kNoMemory);

            CStringList sides;
            conditionText.split(sides, '=', true);
            CString bridge;
            CString valueText;
            if (sides.count() == 1) {
                if (defaultBridge.isEmpty())
                    return BRV_ERROR(fullName, "@brvstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name "
                                               "is not set.");
                // The default runs through the same suffix steps as a written name, so a "bridge"
                // of "x[2]" makes the condition "5" mean "x[2]=5".
                bridge = defaultBridge;
                valueText = sides[0].trim();
            } else if (sides.count() == 2) {
                bridge = sides[0].trim();
                valueText = sides[1].trim();
            } else {
                return BRV_ERROR(fullName,
                                 "@brvstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.");
            }

            // In "b[1]!=0" the split at '=' leaves "b[1]!" on this side. The '!' must be taken off
            // before the brackets are read, since that step keeps only the text before '[' and
            // would lose the negation.
            if (!bridge.isEmpty() && bridge.unitAt(bridge.length() - 1) == '!') {
                condition->isNegated = 1;
                bridge = bridge.mid(0, bridge.length() - 1).trim();
            }
            // For "b[12]" the brackets are at 1 and 4, so two characters from position 2 are read
            // and the element is 12. Text that is no integer gives element 0, and a '[' without a
            // ']' stays part of the name.
            const int32_t open = bridge.find('[', 0);
            const int32_t close = open >= 0 ? bridge.find(']', open + 1) : -1;
            if (close >= 0) {
                bool ok = false;
                const int32_t element = bridge.mid(open + 1, close - open - 1).toInt(&ok);
                condition->element = ok ? element : 0;
                bridge = bridge.mid(0, open).trim();
            }
            // "b!=1" and "b=!1" mean the same. Writing both signs still negates once, because the
            // flag is set and not toggled.
            if (startsWith(valueText, '!')) {
                condition->isNegated = 1;
                valueText = valueText.mid(1, -1).trim();
            }
            condition->bridgeName = bridge;

            CStringList valueTexts;
            valueText.split(valueTexts, ' ', true);
            if (valueTexts.count() == 0)
                return BRV_ERROR(fullName,
                                 "@brvstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: '%1'",
                                 conditionText);
            // One leading '!' was removed above, so any found here is a second one, as in "!!1",
            // or stands inside the list, as in "1 !2".
            for (int v = 0; v < valueTexts.count(); ++v) {
                if (startsWith(valueTexts[v], '!'))
                    return BRV_ERROR(fullName,
                                     "@brvstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only allowed "
                                     "before the list of values: '%1'",
                                     valueText);
                bool ok = false;
                const int32_t number = valueTexts[v].toInt(&ok);
                if (!ok)
                    return BRV_ERROR(fullName,
                                     "@brvstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'",
                                     valueTexts[v]);
                if (condition->values.append(number) == nullptr)
                    return BRV_ERROR(fullName, kNoMemory);
            }
            // Binding looks the bridge up by name, so it has to follow the steps that strip '!'
            // and the element from it.
            if (CErrorChain* error = bindCondition(*condition))
                return BRV_PASS(error, fullName);
        }
    }
    return nullptr;
}

// Conditions that give the same bridge by its full name share one ui-param, whichever elements
// they test, because the first binding enters it in the map.
CErrorChain* CStateSwitch::bindCondition(const CStateSwitchCondition& condition)
{
    if (uiParams.find(condition.bridgeName) != uiParams.end())
        return nullptr;
    CParamBridge* bridge = nullptr;
    if (CErrorChain* error = findObjectChecked(&bridge, condition.bridgeName))
        return BRV_PASS(error, fullName);

    CAttrMap attributes;
    attributes.findOrInsertValue("bridge").setText(bridge->fullName);
    attributes.findOrInsertValue("element").setText(CString("{*/^ element}"));
    attributes.findOrInsertValue("group-selector").setText(getAttrString(CString("group-selector")));
    // The new ui-param registers with the switch while it initialises, which enters it.
    CObject* made = nullptr;
    if (CErrorChain* error =
            createChild(&made, CString("ui:ui-param"), CString("ui-param-dynamic"), true, &attributes, nullptr))
        return BRV_PASS(error, fullName);
    return nullptr;
}

// Entries are keyed by the bridge's full name, and a later ui-param on the same bridge takes over
// the entry. One without a bridge cannot be looked up by a condition and is passed over.
void CStateSwitch::onUIParamRegistered(CUIParam* uiParam)
{
    if (uiParam->bridge == nullptr)
        return;
    uiParams.findOrInsert(uiParam->bridge->fullName)->value = uiParam;
}

// Which parameter or element changed does not matter: every state is tested again.
CErrorChain* CStateSwitch::onUIParamChanged(CUIParam*, int32_t, int32_t)
{
    if (CErrorChain* error = updateStates(false))
        return BRV_PASS(error, fullName);
    return nullptr;
}

bool CStateSwitch::conditionHolds(const CStateSwitchCondition& condition)
{
    CStringMap<CUIParam*>::Node* entry = uiParams.find(condition.bridgeName);
    if (entry == uiParams.end() || entry->value == nullptr) {
        // A condition that reached its bridge by another path than the bridge's full name
        // has a ui-param, but not under its text.
        CString line("No UIParam for ");
        line.append(condition.bridgeName);
        if (!fullName.isEmpty())
            line.append(" // ").append(fullName);
        debugLog(line);
        // Counting as met leaves the decision to the other conditions of the group. This applies
        // to a negated condition as well, since holds() is not asked.
        return true;
    }
    return condition.holds(entry->value->getValue(condition.element, -1).v[0]);
}

// True as soon as one group has all its conditions met. After a failed condition the rest of that
// group is not evaluated, so a missing ui-param there is not logged. A state without groups never
// holds.
bool CStateSwitch::stateHolds(const CStateSwitchState& state)
{
    for (const CStateSwitchGroup* group : state.groups) {
        bool holds = true;
        for (const CStateSwitchCondition* condition : group->conditions)
            holds = holds && conditionHolds(*condition);
        if (holds)
            return true;
    }
    return false;
}

CErrorChain* CStateSwitch::updateStates(bool force)
{
    if (!force && state < 3)
        return nullptr;

    // Every state is tested before any is applied: applying may change what the tests read.
    CSmallArray<CStateSwitchState*, 8> satisfied;
    for (CStateSwitchState* candidate : states)
        if (stateHolds(*candidate) && satisfied.append(candidate) == nullptr)
            return BRV_ERROR(fullName, kNoMemory);

    // The default state is a fallback and not a base layer: it is applied only when nothing else
    // holds. Nothing undoes what a former state set, so an attribute keeps its value until another
    // applied state sets it.
    if (satisfied.isEmpty()) {
        if (CErrorChain* error = applyState(&defaultState))
            return BRV_PASS(error, fullName);
        return nullptr;
    }
    // Where two satisfied states set the same attribute of an object, the one registered later
    // wins.
    for (CStateSwitchState* chosen : satisfied)
        if (CErrorChain* error = applyState(chosen))
            return BRV_PASS(error, fullName);
    return nullptr;
}

CErrorChain* CStateSwitch::applyState(CStateSwitchState* chosen)
{
    // The swap comes before the attributes, so that paths leading to a replaced target find the
    // new object and its values are not lost with the old one.
    if (!chosen->tag.isEmpty())
        if (CErrorChain* error = replaceTargets(chosen->tag))
            return BRV_PASS(error, fullName);

    // The paths are looked up at each application, not kept, since a swap may have replaced the
    // objects they name. A key "a b" sends the same set to both a and b.
    for (CStringMap<CAttrMap>::Node* set : chosen->attrSets) {
        CStringList paths;
        set->key.split(paths, ' ', true);
        for (int i = 0; i < paths.count(); ++i) {
            CObject* receiver = nullptr;
            if (CErrorChain* error = findObjectChecked(&receiver, paths[i]))
                return BRV_PASS(error, fullName);
            if (CErrorChain* error = receiver->setAttributes(set->value, true))
                return BRV_PASS(error, fullName);
        }
    }
    return nullptr;
}

CErrorChain* CStateSwitch::replaceTargets(const CString& tag)
{
    // Repeated updates that choose the same tag keep the existing objects and whatever they hold.
    if (tag == currentTag)
        return nullptr;

    // Everything that can be checked is checked before the first target is destroyed, so a
    // tag without a template leaves every target in place and its reference valid. A path
    // that names nothing (the reference logs it) has no parent and name to build under and
    // is left alone.
    CSmallArray<CObject*, 4> found;
    for (CTarget<CObject*>* target : targets) {
        CObject* object = target->getChecked();
        if (object != nullptr && object->parent == nullptr)
            object = nullptr;
        // A skipped target is entered as null, which keeps found[i] in step with targets[i] for
        // the second pass.
        if (found.append(object) == nullptr)
            return BRV_ERROR(fullName, kNoMemory);
        if (object != nullptr && !hasTemplate(object->parent, tag))
            return BRV_ERROR(fullName, "@brvstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.",
                             tag);
    }

    for (int i = 0; i < targets.count(); ++i) {
        // Here the entry is only a mark. The object it points to may already be gone, so it is not
        // dereferenced and the reference is asked again.
        if (found[i] == nullptr)
            continue;
        // An earlier swap may have taken this target with it (a target inside another).
        CObject* object = targets[i]->find();
        if (object == nullptr || object->parent == nullptr)
            continue;
        // Parent and name are taken before the object is destroyed, because the replacement is
        // built under both.
        CObject* parent = object->parent;
        const CString name(object->getAttrString(CString("name")));
        destroyObject(object);

        CObject* created = nullptr;
        if (CErrorChain* error = parent->createChild(&created, tag, name, true, nullptr, nullptr))
            return BRV_PASS(error, fullName);
        // The reference is pointed at the full name of the new object, so the next swap finds it.
        targets[i]->init(this, created->fullName, CString::emptyString, nullptr, CString::emptyString);
        targets[i]->logIfMissing = true;
    }
    // Set only after every swap has succeeded; after a failure the next update with this tag does
    // not stop at the early return but tries again.
    currentTag = tag;
    return nullptr;
}

} // namespace brv
