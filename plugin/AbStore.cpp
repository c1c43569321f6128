/*
 * Keeps two sets of parameter values in one ValueTree and converts their numbers between doubles
 * and exact, locale-independent text. User edits go through the undo manager, while reset and
 * loadRestoredTree pass a null manager and so record nothing. Slot values are read through
 * readNumber, so a property may hold a number or its text. A restored tree is parked by
 * holdRestoredTree, fetched by takeRestoredTree, and reaches the live slots when it is passed to
 * loadRestoredTree.
 */
#include "plugin/AbStore.h"

#include "plugin/ParameterTable.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace
{
// Both slot children exist from the start and are emptied rather than removed later, so slot (0)
// and slot (1) refer to real children.
juce::ValueTree freshTree()
{
    juce::ValueTree tree (StateFormat::abTag);
    tree.setProperty (AbStore::activeProperty, 0, nullptr);
    tree.appendChild (juce::ValueTree (AbStore::slotTag), nullptr);
    tree.appendChild (juce::ValueTree (AbStore::slotTag), nullptr);
    return tree;
}

bool readsBack (const std::string& text, double value)
{
    std::istringstream in (text);
    in.imbue (std::locale::classic());
    double parsed = 0.0;
    in >> parsed;
    return ! in.fail() && parsed == value;
}
} // namespace

const std::array<const char*, 3> AbStore::excludedIds { ParameterIds::isLearning, ParameterIds::hostBypass,
                                                        ParameterIds::quality };

AbStore::AbStore (juce::AudioProcessorValueTreeState& parameterTree, juce::UndoManager& undo)
    : parameters (parameterTree), undoManager (undo), slots (freshTree())
{}

//==============================================================================
int AbStore::activeSlot() const
{
    const auto value = readNumber (slots.getProperty (activeProperty));
    return value.has_value() && *value == 1.0 ? 1 : 0;
}

void AbStore::setActiveSlot (int index)
{
    slots.setProperty (activeProperty, index == 1 ? 1 : 0, &undoManager);
}

bool AbStore::isSlotEmpty (int index) const
{
    return slot (index).getNumProperties() == 0;
}

bool AbStore::isSlotParameter (const juce::String& id) const
{
    // The excluded ids name real parameters, so the lookup below would let them in on its own.
    for (auto* excluded : excludedIds)
        if (id == excluded)
            return false;
    return parameters.getParameter (id) != nullptr;
}

ParameterValueMap AbStore::captureLiveValues() const
{
    ParameterValueMap values;
    // getValue() is normalised, so it is held to 0..1 and then converted: on a linear range of 20
    // to 220, 0.5 is stored as 120.
    for (auto* parameter : parameters.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (isSlotParameter (ranged->getParameterID()))
                values[ranged->getParameterID()] = ranged->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, ranged->getValue()));
    return values;
}

void AbStore::writeSlot (int index, const ParameterValueMap& values)
{
    auto target = slot (index);
    // Emptied first, so a parameter missing from the new values does not keep its old one. An
    // empty map leaves a slot that isSlotEmpty reports as empty.
    target.removeAllProperties (&undoManager);
    for (const auto& [id, value] : values)
        target.setProperty (id, (double) value, &undoManager);
}

ParameterValueMap AbStore::readSlot (int index) const
{
    ParameterValueMap values;
    const auto source = slot (index);
    for (int i = 0; i < source.getNumProperties(); ++i)
    {
        const auto name = source.getPropertyName (i);
        // A property that does not read as a number is left out of the map. The double is clamped
        // before narrowing, because converting one outside float's range is undefined: 1e300
        // becomes the largest float.
        if (const auto value = readNumber (source.getProperty (name)))
            values[name.toString()] =
                (float) juce::jlimit<double> (-std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), *value);
    }
    return values;
}

void AbStore::reset()
{
    // Emptied in place: the undo history's actions keep referring to these same slots.
    slots.setProperty (activeProperty, 0, nullptr);
    for (int index = 0; index < 2; ++index)
        slot (index).removeAllProperties (nullptr);
}

void AbStore::loadRestoredTree (const juce::ValueTree& tree)
{
    // Runs before the tree is checked, so an invalid or foreign tree leaves both slots empty and A
    // active instead of the previous contents.
    reset();
    if (! tree.isValid() || ! tree.hasType (StateFormat::abTag))
        return;

    const auto active = readNumber (tree.getProperty (activeProperty));
    slots.setProperty (activeProperty, active.has_value() && *active == 1.0 ? 1 : 0, nullptr);

    // Properties other than slot parameters are dropped: a foreign or damaged tree could carry
    // any number of them, and every later save and undo fingerprint would carry them along.
    for (int index = 0; index < 2 && index < tree.getNumChildren(); ++index)
    {
        // The position counts children of any type: if the first is not a slot, A stays empty and
        // the second still goes to B.
        const auto restored = tree.getChild (index);
        if (! restored.hasType (slotTag))
            continue;
        auto target = slot (index);
        for (int i = 0; i < restored.getNumProperties(); ++i)
        {
            const auto name = restored.getPropertyName (i);
            if (! isSlotParameter (name.toString()))
                continue;
            // Stored as a double even when the restored value was text; toStorageForm turns it
            // into text again.
            if (const auto value = readNumber (restored.getProperty (name)))
                target.setProperty (name, *value, nullptr);
        }
    }
}

//==============================================================================
juce::String AbStore::formatNumber (double value)
{
    if (! std::isfinite (value))
        value = 0.0;

    std::string text;
    // Stops at the first precision that reads back exactly, so 0.1 stays "0.1" instead of gaining
    // rounding digits at 17.
    for (int precision = 15; precision <= 17; ++precision)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out.precision (precision);
        out << value;
        text = out.str();
        if (readsBack (text, value))
            break;
    }

    // 3 becomes "3.0", while 1e20 is printed as "1e+20" and is left alone.
    if (text.find_first_of (".eE") == std::string::npos)
        text += ".0";
    return juce::String (text);
}

std::optional<double> AbStore::readNumber (const juce::var& value)
{
    double number = 0.0;
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        number = (double) value;
    }
    else if (value.isString())
    {
        const auto text = value.toString().trim().toStdString();
        if (text.empty())
            return std::nullopt;
        std::istringstream in (text);
        in.imbue (std::locale::classic());
        in >> number;
        // The number must reach the end of the text, so "1.5 dB" is refused rather than read as
        // 1.5.
        if (in.fail() || in.peek() != std::char_traits<char>::eof())
            return std::nullopt;
    }
    else
    {
        return std::nullopt;
    }

    if (! std::isfinite (number))
        return std::nullopt;
    return number;
}

juce::ValueTree AbStore::toStorageForm() const
{
    juce::ValueTree storage (StateFormat::abTag);
    storage.setProperty (activeProperty, activeSlot(), nullptr);
    for (int index = 0; index < 2; ++index)
    {
        const auto source = slot (index);
        juce::ValueTree stored (slotTag);
        for (int i = 0; i < source.getNumProperties(); ++i)
        {
            const auto name = source.getPropertyName (i);
            // An unreadable value is written as "0.0" rather than dropped, so the stored slot has
            // the same properties as the live one.
            stored.setProperty (name, formatNumber (readNumber (source.getProperty (name)).value_or (0.0)), nullptr);
        }
        storage.appendChild (stored, nullptr);
    }
    return storage;
}

juce::String AbStore::fingerprintText() const
{
    // Built from the storage form, so the number 1.5 and the text "1.5" give the same fingerprint.
    return toStorageForm().toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

//==============================================================================
void AbStore::holdRestoredTree (const juce::ValueTree& tree)
{
    // The flag is raised after the tree is in place. A second call before the first tree is taken
    // replaces it.
    pending = tree;
    pendingFlag = true;
}

bool AbStore::takeRestoredTree (juce::ValueTree& tree)
{
    // Returning false leaves the caller's tree untouched. A true result may still deliver an
    // invalid tree, which loadRestoredTree treats as a request to empty the slots.
    if (! pendingFlag.load())
        return false;
    tree = pending;
    pending = {};
    pendingFlag = false;
    return true;
}
