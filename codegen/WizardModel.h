// The state of every control of Genrix's wizard, kept apart from any window:
// {checked or item index, enabled, visible, caption, items, text, hint} per
// control. The wizard's rules (Newfrom.h) change it, the windows show it and
// write the user's input back into it, the generator reads it.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ui/HexEditRules.h"

enum class TControlKind {
    Check,  // check box: Index 0 or 1
    Radio,  // radio group: Index is the chosen item (-1 none)
    Combo,  // drop-down list: Index is the chosen item (-1 none); Text for editable lists
    Number, // number box (THexEdit): Text holds the digits in the box's base
    Edit,   // single-line text edit: Text
    Label,  // caption only
};

struct TWizardControl {
    std::string Name;
    TControlKind Kind = TControlKind::Label;
    int Page = 0;
    std::string Caption;
    std::vector<std::string> Items;
    int Index = 0;
    std::string Text;
    bool Enabled = true;
    bool Visible = true;
    bool Grey = false;   // font shown grey
    bool Editable = false;
    std::string Hint;
    THexEditRules Rules; // number boxes
};

class TWizardModel {
public:
    TWizardControl& Add(TWizardControl control);

    // Look-up by name without regard to case; an unknown name is a programming
    // error and throws std::out_of_range naming it.
    TWizardControl& operator[](const std::string& name);
    const TWizardControl& operator[](const std::string& name) const;
    bool Has(const std::string& name) const;

    bool Checked(const std::string& name) const { return (*this)[name].Index != 0; }
    void SetChecked(const std::string& name, bool on) { (*this)[name].Index = on ? 1 : 0; }
    int Index(const std::string& name) const { return (*this)[name].Index; }
    void SetIndex(const std::string& name, int index);
    bool Enabled(const std::string& name) const { return (*this)[name].Enabled; }
    void SetEnabled(const std::string& name, bool on) { (*this)[name].Enabled = on; }
    bool Visible(const std::string& name) const { return (*this)[name].Visible; }
    void SetVisible(const std::string& name, bool on) { (*this)[name].Visible = on; }
    // Enabled, with the font black when enabled and grey when not.
    void SetEnabledColoured(const std::string& name, bool on);
    const std::string& Caption(const std::string& name) const { return (*this)[name].Caption; }
    void SetCaption(const std::string& name, const std::string& caption) { (*this)[name].Caption = caption; }
    const std::string& Text(const std::string& name) const { return (*this)[name].Text; }
    void SetText(const std::string& name, const std::string& text) { (*this)[name].Text = text; }
    // Text of the chosen item ("" when none).
    std::string ItemText(const std::string& name) const;

    // Number boxes: the value read from the box's text; writing clamps it and
    // rewrites the text.
    int Value(const std::string& name) const;
    void SetValue(const std::string& name, int value);

    // Controls in creation order.
    const std::vector<TWizardControl>& Controls() const { return FControls; }
    std::vector<TWizardControl>& Controls() { return FControls; }

private:
    // Position in FControls of the control named name (any case); throws
    // std::out_of_range naming it when there is none.
    size_t PositionOf(const std::string& name) const;

    std::vector<TWizardControl> FControls;
    std::map<std::string, size_t> FIndex; // upper-cased name -> position
};
