#include "codegen/WizardModel.h"

namespace {

std::string Upper(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

TWizardControl& TWizardModel::Add(TWizardControl control)
{
    std::string key = Upper(control.Name);
    if (FIndex.count(key))
        throw std::logic_error("Wizard control defined twice: " + control.Name);
    FIndex[key] = FControls.size();
    FControls.push_back(std::move(control));
    return FControls.back();
}

size_t TWizardModel::PositionOf(const std::string& name) const
{
    auto it = FIndex.find(Upper(name));
    if (it == FIndex.end())
        throw std::out_of_range("No wizard control named " + name);
    return it->second;
}

TWizardControl& TWizardModel::operator[](const std::string& name) { return FControls[PositionOf(name)]; }

const TWizardControl& TWizardModel::operator[](const std::string& name) const { return FControls[PositionOf(name)]; }

bool TWizardModel::Has(const std::string& name) const { return FIndex.count(Upper(name)) != 0; }

void TWizardModel::SetIndex(const std::string& name, int index)
{
    TWizardControl& c = (*this)[name];
    c.Index = index;
    if (c.Kind == TControlKind::Combo && index >= 0 && index < static_cast<int>(c.Items.size()))
        c.Text = c.Items[static_cast<size_t>(index)];
}

void TWizardModel::SetEnabledColoured(const std::string& name, bool on)
{
    TWizardControl& c = (*this)[name];
    c.Enabled = on;
    c.Grey = !on;
}

std::string TWizardModel::ItemText(const std::string& name) const
{
    const TWizardControl& c = (*this)[name];
    if (c.Index < 0 || c.Index >= static_cast<int>(c.Items.size()))
        return {};
    return c.Items[static_cast<size_t>(c.Index)];
}

int TWizardModel::Value(const std::string& name) const
{
    const TWizardControl& c = (*this)[name];
    return c.Rules.TextToValue(c.Text);
}

void TWizardModel::SetValue(const std::string& name, int value)
{
    TWizardControl& c = (*this)[name];
    c.Text = c.Rules.ValueToText(c.Rules.ClampValue(value));
}
